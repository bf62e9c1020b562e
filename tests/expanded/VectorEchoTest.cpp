// The vector echo (type 45): line times in ms and in tempo-locked powers of two of a
// quarter note, the three routings, lines of up to 16 seconds, the limit on what it
// writes, and hostile input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "modules/fx/expanded/VectorEcho.h"
#include "tests/expanded/SlotTestSupport.h"

using namespace slot_test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// LEFT, RIGHT, FEEDBACK %, TONE Hz, BANDWIDTH oct, LEFT OFFSET, RIGHT OFFSET.
ExpandedFxParameters echoParameters(int mode, double left, double right, double feedback, double tone = 1000.0,
                                    double bandwidth = 6.75, double leftOffset = 1.0, double rightOffset = 1.0)
{
    return engineParameters(FxType::VectorEcho, mode,
                            {left, right, feedback, tone, bandwidth, leftOffset, rightOffset});
}

// First frame whose magnitude exceeds `threshold`, or -1.
std::int64_t onset(const std::vector<float>& x, float threshold, std::size_t from = 0)
{
    for (std::size_t n = from; n < x.size(); ++n)
        if (std::fabs(x[n]) > threshold)
            return static_cast<std::int64_t>(n);
    return -1;
}

TEST(VectorEcho, ImpulsesReturnAfterEachRoutingsLineTimes)
{
    // Stereo: each side after its own time. Bounce: left after LEFT, then the right
    // line carries it on for RIGHT. Serial: both outputs after LEFT + RIGHT. Nothing
    // sounds before (the lines read silence until they have been written that far),
    // and with 16-second lines at 8 kHz the echo reaches into its own tails.
    struct Case
    {
        int mode;
        double rate, left, right, leftOffset;
        double firstLeftMs, firstRightMs;
    };
    const Case cases[] = {
        {0, 48000.0, 250.0, 375.0, 1.0, 250.0, 375.0}, {0, 44100.0, 10.0, 20.0, 2.0, 20.0, 20.0},
        {2, 48000.0, 100.0, 50.0, 1.0, 100.0, 150.0},  {4, 48000.0, 100.0, 50.0, 1.0, 150.0, 150.0},
        {0, 8000.0, 4000.0, 1.0, 4.0, 16000.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rate " << c.rate << " left " << c.left);
        auto slot = makeSlot(c.rate, FxType::VectorEcho,
                             echoParameters(c.mode, c.left, c.right, 0.0, 1000.0, 6.75, c.leftOffset));
        const auto length =
            static_cast<std::size_t>(c.rate * (std::max(c.firstLeftMs, c.firstRightMs) / 1000.0 + 0.05));
        const Stereo out = run(*slot, impulse(length), impulse(length));
        const auto expected = [&](double ms) { return static_cast<std::int64_t>(std::lround(ms * c.rate / 1000.0)); };
        // The control law's round trip leaves the time a hair off the whole frame.
        EXPECT_NEAR(static_cast<double>(onset(out.left, 1e-3f)), static_cast<double>(expected(c.firstLeftMs)), 1.0);
        EXPECT_NEAR(static_cast<double>(onset(out.right, 1e-3f)), static_cast<double>(expected(c.firstRightMs)), 1.0);
        EXPECT_EQ(slot->historyWriteIndex(), 0);  // the echo keeps its own position
    }
}

TEST(VectorEcho, ClockTimesArePowersOfTwoOfTheBeat)
{
    // 0.3 quarter notes play as 0.25 and 0.4 as 0.5; below 20 BPM a beat is 3000 ms,
    // above 400 BPM the tempo is 400, and a tempo that is not a number counts as 120.
    struct Case
    {
        double tempo, left, right, leftMs, rightMs;
    };
    const Case cases[] = {
        {120.0, 0.3, 0.4, 125.0, 250.0},
        {10.0, 0.0078125, 0.1, 3000.0 / 128.0, 3000.0 / 8.0},
        {1000.0, 1.0, 2.9, 150.0, 600.0},
        {std::nan(""), 1.0, 0.7, 500.0, 250.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << " left " << c.left << " right " << c.right);
        ExpandedFxParameters p = echoParameters(1, c.left, c.right, 0.0);
        p.tempo = c.tempo;
        auto slot = makeSlot(48000.0, FxType::VectorEcho, p);
        const auto length = static_cast<std::size_t>(48.0 * std::max(c.leftMs, c.rightMs)) + 500;
        const Stereo out = run(*slot, impulse(length), impulse(length));
        // The offsets' round trip through the control law can put a time a hair past
        // the whole frame, which then sounds one frame later.
        EXPECT_NEAR(static_cast<double>(onset(out.left, 1e-3f)), 48.0 * c.leftMs, 1.0);
        EXPECT_NEAR(static_cast<double>(onset(out.right, 1e-3f)), 48.0 * c.rightMs, 1.0);
    }

    // The same rules on the echo itself, where the tempo is not limited on the way in.
    orvane::VectorEcho echo;
    echo.prepare(48000.0, nullptr, nullptr, 0);
    std::array<float, orvane::VectorEcho::kControlCount> controls{};
    controls = {1.0f, 0.3f, 0.0f, 1000.0f, 6.75f, 1.0f, 1.0f};
    echo.set(controls, 3, 10.0);
    EXPECT_DOUBLE_EQ(echo.delaySamples(0), 144000.0);
    EXPECT_DOUBLE_EQ(echo.delaySamples(1), 36000.0);
    echo.set(controls, 3, 1000.0);
    EXPECT_DOUBLE_EQ(echo.delaySamples(0), 7200.0);
    echo.set(controls, 3, std::nan(""));
    EXPECT_DOUBLE_EQ(echo.delaySamples(0), 24000.0);
}

TEST(VectorEcho, SerialRoutingSendsOneSignalToBothSidesAndRepeatsTheSecondLine)
{
    const double rate = 48000.0;
    Stereo in = noisePair(9600, 5);
    in.left.resize(24000, 0.0f);
    in.right.resize(24000, 0.0f);
    auto slot = makeSlot(rate, FxType::VectorEcho, echoParameters(4, 100.0, 70.0, 50.0));
    const Stereo out = run(*slot, in.left, in.right);
    EXPECT_EQ(out.left, out.right);
    EXPECT_EQ(energy(out.left, 0, 8159), 0.0);  // nothing before LEFT + RIGHT
    EXPECT_GT(energy(out.left, 8160, 24000), 10.0);

    // An impulse comes out after LEFT + RIGHT (170 ms), then every RIGHT (240, 310 ms,
    // ...); a first line that fed back would add one at 2 LEFT + RIGHT (270 ms).
    auto pulse = makeSlot(rate, FxType::VectorEcho, echoParameters(4, 100.0, 70.0, 50.0));
    const Stereo ir = run(*pulse, impulse(16000), impulse(16000));
    EXPECT_NEAR(static_cast<double>(onset(ir.left, 1e-3f)), 8160.0, 1.0);
    // Each later pulse lands on the band-pass's slowly decaying tail: find its step.
    const auto step = [&](std::size_t from) {
        for (std::size_t n = from; n < ir.left.size(); ++n)
            if (std::fabs(ir.left[n] - ir.left[n - 1]) > 0.1f)
                return static_cast<double>(n);
        return -1.0;
    };
    EXPECT_NEAR(step(8500), 11520.0, 1.0);
    EXPECT_NEAR(step(11800), 14880.0, 1.0);
}

TEST(VectorEcho, FullFeedbackOnTheBandCentreStaysWithinTheLimit)
{
    // At 44.1 kHz the band-pass has unity gain at TONE, so a held 1 kHz sine whose
    // periods fit 250 ms would grow by about four times a second at FEEDBACK 100 %.
    // What the echo writes is limited, so neither its lines nor its outputs leave
    // [-32, 32] in a minute, and the band-pass keeps ringing (it is not flushed out).
    const double rate = 44100.0;
    const auto historyLength = static_cast<std::int32_t>(std::floor(rate * 6.9)) + 8;
    std::vector<float> rows[2] = {std::vector<float>(static_cast<std::size_t>(historyLength)),
                                  std::vector<float>(static_cast<std::size_t>(historyLength))};
    orvane::VectorEcho echo;
    echo.prepare(rate, rows[0].data(), rows[1].data(), historyLength);
    std::array<float, orvane::VectorEcho::kControlCount> controls{};
    controls = {250.0f, 250.0f, 100.0f, 1000.0f, 0.75f, 1.0f, 1.0f};
    echo.set(controls, 0, 120.0);
    double phase = 0.0;
    float loudest = 0.0f;
    float lastSecond = 0.0f;
    const int frames = static_cast<int>(60.0 * rate);
    for (int n = 0; n < frames; ++n) {
        float l = static_cast<float>(std::sin(2.0 * kPi * phase));
        float r = l;
        phase += 1000.0 / rate;
        phase -= std::floor(phase);
        echo.process(l, r);
        const float lines = std::max(std::fabs(echo.read(0)), std::fabs(echo.read(1)));
        ASSERT_LE(lines, 32.0f) << "frame " << n;
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "frame " << n;
        loudest = std::max({loudest, std::fabs(l), std::fabs(r)});
        if (n >= frames - static_cast<int>(rate))
            lastSecond = std::max(lastSecond, std::fabs(l));
    }
    EXPECT_GT(lastSecond, 16.0f);
    EXPECT_LT(loudest, 48.0f);  // a band-passed line of at most 32

    // Through the slot, the frame is limited as well.
    auto slot = makeSlot(rate, FxType::VectorEcho, echoParameters(0, 250.0, 250.0, 100.0, 1000.0, 0.75));
    const std::vector<float> tone = [&] {
        std::vector<float> x(static_cast<std::size_t>(20.0 * rate));
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] = static_cast<float>(std::sin(2.0 * kPi * 1000.0 * static_cast<double>(n) / rate));
        return x;
    }();
    const Stereo out = run(*slot, tone, tone);
    for (std::size_t n = 0; n < out.left.size(); ++n)
        ASSERT_TRUE(std::fabs(out.left[n]) <= 32.0f && std::fabs(out.right[n]) <= 32.0f) << n;
}

TEST(VectorEcho, HostileControlsModulationAndInputStayBoundedAndRecover)
{
    // Non-finite or huge controls, modulation and input for a second, then a clean
    // record: the outputs never leave [-32, 32] and the echo plays again.
    for (int mode = 0; mode < 6; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        auto slot = makeSlot(48000.0, FxType::VectorEcho, hostileRecord(FxType::VectorEcho, mode));
        ASSERT_EQ(playHostile(*slot, 48000), -1);
        // 10 ms, or a 32nd note (15.625 ms at 120 BPM) in the clock modes.
        const bool clock = mode % 2 == 1;
        const double time = clock ? 0.03125 : 10.0;
        const double frames = clock ? 750.0 : 480.0;
        slot->setParameters(FxType::VectorEcho, echoParameters(mode, time, time, 0.0));
        std::vector<float> in(50000, 0.0f);
        in[48100] = 1.0f;
        const Stereo out = run(*slot, in, in);
        // A second of silence clears the short lines; the impulse comes back after
        // LEFT (or LEFT + RIGHT in series) and nothing else sounds around it.
        EXPECT_NEAR(static_cast<double>(onset(out.left, 1e-3f, 48000)), 48100.0 + (mode >= 4 ? 2.0 : 1.0) * frames,
                    1.0);
    }
}

}  // namespace
