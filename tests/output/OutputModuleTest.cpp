// The Output module through the host: fault mute and fade-in with the guard pin,
// the plain path, the full path against a reference of its stages, the soft
// limiter, the preset crossfade and non-finite settings.

#include "modules/fx/DaxelOutputPins.h"
#include "tests/output/OutputRig.h"

#include <cmath>
#include <limits>

namespace {
using namespace output_rig;
using gmpi_host::Module;

constexpr int kInL = 0, kInR = 1, kEnhanced = 2, kWarmth = 3, kWidth = 4, kTrim = 5;
constexpr int kOutL = 6, kOutR = 7, kPreset = 8, kMuted = 9;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kPi = 3.14159265358979323846;

struct Settings
{
    float enhanced = 1.0f;
    float warmth = 0.0f;
    float width = 1.0f;
    float trimDb = 0.0f;
};

std::unique_ptr<Module> makeOutput(const Settings& s, float sampleRate = kRate)
{
    auto m = make(ov25::DaxelOutputPins::kModuleId, sampleRate);
    m->setFloat(kEnhanced, s.enhanced);
    m->setFloat(kWarmth, s.warmth);
    m->setFloat(kWidth, s.width);
    m->setFloat(kTrim, s.trimDb);
    return m;
}

std::vector<float> sine(std::size_t length, double hz, double amplitude, double phase = 0.0)
{
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate + phase));
    return x;
}

// Runs a stereo signal; returns {left, right}.
std::vector<std::vector<float>> play(Module& m, const std::vector<float>& left, const std::vector<float>& right,
                                     const std::vector<Scheduled>& events = {})
{
    return run(m, {kInL, kInR}, {left, right}, {kOutL, kOutR}, left.size(), events);
}

// The full path's stages, written out plainly: width, 8 Hz DC blocker, trim and
// soft limiter, for WARMTH 0 and settings that do not move (the module starts
// its smoothed settings at their targets).
std::vector<std::vector<float>> referenceFullPath(const std::vector<float>& left, const std::vector<float>& right,
                                                  double width, float trimDb)
{
    const double pole = std::exp(-2.0 * kPi * 8.0 / kRate);
    const double gain = static_cast<float>(std::pow(10.0, trimDb / 20.0));
    double lastIn[2] = {0.0, 0.0}, lastOut[2] = {0.0, 0.0};
    std::vector<std::vector<float>> out(2, std::vector<float>(left.size()));
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double mid = (double(left[i]) + right[i]) / 2.0;
        const double side = (double(left[i]) - right[i]) / 2.0 * width;
        double y[2] = {mid + side, mid - side};
        for (int c = 0; c < 2; ++c) {
            const double x = y[c];
            y[c] = x - lastIn[c] + pole * lastOut[c];
            lastIn[c] = x;
            lastOut[c] = y[c];
            y[c] *= gain;
        }
        const double peak = std::max(std::fabs(y[0]), std::fabs(y[1]));
        if (peak > 0.95) {
            const double e = peak - 0.95;
            const double scale = (0.95 + 0.05 * e / (e + 0.05)) / peak;
            y[0] *= scale;
            y[1] *= scale;
        }
        out[0][i] = static_cast<float>(y[0]);
        out[1][i] = static_cast<float>(y[1]);
    }
    return out;
}

TEST(Output, FaultMutesThenFadesInLinearlyWithTheGuardPin)
{
    struct Row
    {
        float enhanced;
        float fault;
    };
    const Row rows[] = {{0.0f, kNaN}, {1.0f, kNaN}, {0.0f, kInf}, {1.0f, -kInf}, {0.0f, 20.0f}, {1.0f, -20.0f}};
    constexpr std::size_t n = 1000;  // mid-block
    constexpr std::size_t length = 3000;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "enhanced " << row.enhanced << ", fault " << row.fault);
        auto m = makeOutput({row.enhanced, 0.0f, 1.0f, 0.0f});
        // The plain path shows the fade's gain directly on a constant; the full
        // path gets a tone its DC blocker lets through.
        std::vector<float> in = row.enhanced < 0.5f ? std::vector<float>(length, 0.5f) : sine(length, 1000.0, 0.5);
        std::vector<float> inR = in;
        in[n] = row.fault;
        const auto out = play(*m, in, inR);

        EXPECT_NE(out[0][n - 1], 0.0f);
        for (std::size_t i = n; i <= n + 960; ++i) {
            ASSERT_EQ(out[0][i], 0.0f) << i;
            ASSERT_EQ(out[1][i], 0.0f) << i;
        }
        EXPECT_NE(out[0][n + 961], 0.0f);

        // The guard pin rises at the fault and falls at the first sample back at
        // full level.
        const auto guard = updatesOf(*m, kMuted);
        ASSERT_EQ(guard.size(), 2u);
        EXPECT_EQ(guard[0].time, static_cast<std::int64_t>(n));
        EXPECT_EQ(guard[0].asInt(), 1);
        EXPECT_EQ(guard[1].asInt(), 0);
        const auto fall = static_cast<std::size_t>(guard[1].time);
        // 240 steps of 1/240 at 48 kHz; the float sum of the rounded step may fall
        // a hair short of 1 after 240 additions and take one more.
        EXPECT_GE(fall, n + 960 + 240);
        EXPECT_LE(fall, n + 960 + 241);

        if (row.enhanced < 0.5f) {
            // Linear rise: gain k/240 at the k-th sample of the fade. Each step adds
            // at most half an ulp of 1 (6e-8) of rounding: 241 steps stay below
            // 1.5e-5 in gain, 7.5e-6 at this level.
            for (std::size_t k = 1; n + 960 + k < fall; ++k)
                ASSERT_NEAR(out[0][n + 960 + k], 0.5 * static_cast<double>(k) / 240.0, 1e-5) << k;
            EXPECT_LT(out[0][fall - 1], 0.5f);
            for (std::size_t i = fall; i < length; ++i)
                ASSERT_EQ(out[0][i], 0.5f) << i;
        }
    }
}

TEST(Output, EveryFurtherFaultRestartsTheMute)
{
    auto m = makeOutput({0.0f, 0.0f, 1.0f, 0.0f});
    std::vector<float> in(4000, 0.25f);
    in[500] = kNaN;
    in[1200] = 17.0f;  // during the mute
    const auto out = play(*m, in, in);
    for (std::size_t i = 500; i <= 1200 + 960; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
    EXPECT_GT(out[0][1200 + 961], 0.0f);
    const auto guard = updatesOf(*m, kMuted);
    ASSERT_EQ(guard.size(), 2u);
    EXPECT_EQ(guard[0].time, 500);
    EXPECT_GE(guard[1].time, 1200 + 960 + 240);
}

TEST(Output, RunawayResultOnTheFullPathMutes)
{
    // 12 at +6 dB of trim is 23.9 after the trim: above 16, so the result is
    // caught before the limiter although the input itself is no fault.
    auto m = makeOutput({1.0f, 0.0f, 1.0f, 6.0f});
    std::vector<float> in(1200, 0.0f);
    in[300] = 12.0f;
    const auto out = play(*m, in, in);
    for (std::size_t i = 300; i < 1200; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
    const auto guard = updatesOf(*m, kMuted);
    ASSERT_EQ(guard.size(), 1u);
    EXPECT_EQ(guard[0].time, 300);
    EXPECT_EQ(guard[0].asInt(), 1);
}

TEST(Output, PlainPathPassesTheInputUnchanged)
{
    auto m = makeOutput({0.0f, 1.0f, 0.0f, -18.0f});  // the other settings have no say
    std::vector<float> left = sine(2000, 440.0, 0.7), right = sine(2000, 97.0, 3.0, 1.0);
    left[100] = 15.99f;
    right[101] = -15.99f;
    right[102] = 1e-30f;
    const auto out = play(*m, left, right);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(out[0][i], left[i]) << i;
        ASSERT_EQ(out[1][i], right[i]) << i;
    }
    EXPECT_TRUE(updatesOf(*m, kMuted).empty());
    EXPECT_TRUE(m->outputStreaming(kOutL));
    EXPECT_TRUE(m->outputStreaming(kOutR));
    EXPECT_TRUE(m->latencyReports.empty());
}

TEST(Output, FullPathMatchesItsStagesWithoutWarmth)
{
    struct Row
    {
        float width;
        float trimDb;
    };
    const Row rows[] = {{1.0f, 0.0f}, {0.0f, -18.0f}, {2.0f, 6.0f}, {1.5f, -2.5f}, {0.3f, 3.0f}};
    const auto left = sine(4000, 220.0, 1.2), right = sine(4000, 331.0, 0.9, 0.5);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "width " << row.width << ", trim " << row.trimDb);
        auto m = makeOutput({1.0f, 0.0f, row.width, row.trimDb});
        const auto out = play(*m, left, right);
        const auto expected = referenceFullPath(left, right, row.width, row.trimDb);
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Same double-precision operations in the same order, one rounding
            // to float at the end: the two agree to within that rounding.
            ASSERT_NEAR(out[0][i], expected[0][i], 1e-7) << i;
            ASSERT_NEAR(out[1][i], expected[1][i], 1e-7) << i;
            ASSERT_LT(std::fabs(out[0][i]), 1.0f);
            ASSERT_LT(std::fabs(out[1][i]), 1.0f);
        }
        if (row.width == 0.0f) {
            EXPECT_EQ(out[0], out[1]);
        }
    }
}

TEST(Output, SoftLimiterValues)
{
    // A step into a cleared DC blocker comes out unchanged at its first sample,
    // so the first output shows the limiter's curve alone.
    struct Row
    {
        float left, right;
        double expectLeft, expectRight;
    };
    const double atTwo = 0.95 + 0.05 * 1.05 / 1.1;  // 0.99773
    const Row rows[] = {
        {0.5f, 0.5f, 0.5, 0.5},
        {0.95f, -0.95f, 0.95, -0.95},
        {1.0f, 1.0f, 0.975, 0.975},
        {2.0f, -2.0f, atTwo, -atTwo},
        {2.0f, 1.0f, atTwo, atTwo / 2.0},  // linked: both channels by the louder one's factor
        {15.5f, 0.0f, 0.95 + 0.05 * 14.55 / 14.6, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.left << " " << row.right);
        auto m = makeOutput({1.0f, 0.0f, 1.0f, 0.0f});
        const auto out = play(*m, {row.left}, {row.right});
        // Float rounding of the result: half an ulp near 1 is 6e-8.
        EXPECT_NEAR(out[0][0], row.expectLeft, 1e-7);
        EXPECT_NEAR(out[1][0], row.expectRight, 1e-7);
    }

    // Driven hard with warmth and trim, the full path never reaches 1.0.
    // At WARMTH 0.5 and WIDTH 2 the stage reaches about 10 before the limiter,
    // well short of the runaway level 16.
    auto m = makeOutput({1.0f, 0.5f, 2.0f, 6.0f});
    const auto out = play(*m, sine(4800, 60.0, 5.0), sine(4800, 83.0, 5.0));
    float highest = 0.0f;
    for (std::size_t i = 0; i < out[0].size(); ++i)
        highest = std::max({highest, std::fabs(out[0][i]), std::fabs(out[1][i])});
    EXPECT_LT(highest, 1.0f);
    EXPECT_GT(highest, 0.95f);
}

TEST(Output, WarmthBlendsTheDrivenTanh)
{
    // A slow tone: the anti-aliased tanh is the tanh of the segment's midpoint to
    // second order in the step (step 0.026 at drive 4: error about 2e-5), and the
    // curve tables are accurate to far better, so 1e-4 separates a right blend
    // from a wrong drive or weight.
    const auto in = sine(2400, 100.0, 0.5);
    const double pole = std::exp(-2.0 * kPi * 8.0 / kRate);
    for (const float w : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(w);
        auto m = makeOutput({1.0f, w, 1.0f, 0.0f});
        const auto out = play(*m, in, in);
        double lastIn = 0.0, lastOut = 0.0, lastDriven = 0.0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const double y = in[i] - lastIn + pole * lastOut;
            lastIn = in[i];
            lastOut = y;
            const double driven = (1.0 + 3.0 * w) * y;
            const double t = i == 0 ? std::tanh(driven) : std::tanh((driven + lastDriven) / 2.0);
            lastDriven = driven;
            const double expected = y * (1.0 - w) + t * w / (1.0 + 1.2 * w);
            ASSERT_NEAR(out[0][i], expected, 1e-4) << i;
        }
    }
}

TEST(Output, NonFiniteSettingsActAsTheControlDefaults)
{
    struct Row
    {
        int pin;
        float defaultValue;
    };
    const Row rows[] = {{kWarmth, 0.3f}, {kWidth, 1.0f}, {kTrim, -2.5f}, {kEnhanced, 1.0f}};
    const auto left = sine(3000, 150.0, 0.8), right = sine(3000, 210.0, 0.6);
    for (const Row& row : rows) {
        for (const float bad : {kNaN, kInf, -kInf}) {
            SCOPED_TRACE(testing::Message() << "pin " << row.pin << " = " << bad);
            Settings settings{1.0f, 0.6f, 1.4f, 2.0f};
            auto reference = makeOutput(settings);
            auto m = makeOutput(settings);
            reference->setFloat(row.pin, row.defaultValue);
            m->setFloat(row.pin, bad);
            // A second change later on, after the smoothed settings are primed.
            const std::vector<Scheduled> later = {
                {1000, [&](Module& mm, int offset) { mm.setFloat(row.pin, bad, offset); }}};
            const std::vector<Scheduled> laterReference = {
                {1000, [&](Module& mm, int offset) { mm.setFloat(row.pin, row.defaultValue, offset); }}};
            const auto expected = play(*reference, left, right, laterReference);
            const auto out = play(*m, left, right, later);
            EXPECT_EQ(out, expected);
            EXPECT_TRUE(updatesOf(*m, kMuted).empty());
        }
    }
}

TEST(Output, TrimChangesAreSmoothed)
{
    // A step of TRIM from 0 to -18 dB moves the gain with a 12 ms time constant:
    // after one time constant about 63% of the way to 0.1259, after ten there.
    auto m = makeOutput({1.0f, 0.0f, 1.0f, 0.0f});
    auto fixed = makeOutput({1.0f, 0.0f, 1.0f, 0.0f});
    const auto in = sine(48000 / 10 + 1000, 1000.0, 0.5);
    const std::vector<Scheduled> change = {{1000, [](Module& mm, int offset) { mm.setFloat(kTrim, -18.0f, offset); }}};
    const auto out = play(*m, in, in, change);
    const auto ref = play(*fixed, in, in);
    const auto gainAt = [&](std::size_t at) {
        // Ratio of the peaks over one period of the 1 kHz tone (48 samples).
        float a = 0.0f, b = 0.0f;
        for (std::size_t i = at; i < at + 48; ++i) {
            a = std::max(a, std::fabs(out[0][i]));
            b = std::max(b, std::fabs(ref[0][i]));
        }
        return a / b;
    };
    const double target = std::pow(10.0, -18.0 / 20.0);  // 0.1259
    EXPECT_NEAR(gainAt(1000 - 48), 1.0, 1e-6);
    // At 576 samples (one 12 ms time constant), give or take the 48-sample window.
    EXPECT_NEAR(gainAt(1000 + 576 - 24), target + (1.0 - target) * std::exp(-1.0), 0.03);
    EXPECT_NEAR(gainAt(in.size() - 48), target, 1e-3);
}

TEST(Output, PresetChangeWhileSoundingCrossfadesFromTheLastOutput)
{
    struct Row
    {
        const char* what;
        float enhanced;
        bool changeEngine;  // otherwise the preset number changes
    };
    const Row rows[] = {{"preset, plain path", 0.0f, false}, {"engine switch", 0.0f, true}};
    constexpr std::size_t change = 2000 + 17;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto m = makeOutput({row.enhanced, 0.0f, 1.0f, 0.0f});
        // 0.4 before the change, -0.2 from it on.
        std::vector<float> in(3000, 0.4f);
        std::fill(in.begin() + change, in.end(), -0.2f);
        const std::vector<Scheduled> events = {{static_cast<std::int64_t>(change), [&](Module& mm, int offset) {
                                                    if (row.changeEngine)
                                                        mm.setFloat(kEnhanced, 0.2f, offset);  // still plain
                                                    else
                                                        mm.setInt(kPreset, 7, offset);
                                                }}};
        const auto out = play(*m, in, in, events);
        EXPECT_EQ(out[0][change - 1], 0.4f);
        // A straight line from the held 0.4 to the live -0.2 over 480 samples
        // (10 ms); single-precision weights, so a few ulps.
        for (std::size_t j = 0; j <= 480; ++j) {
            const double x = static_cast<double>(j) / 480.0;
            ASSERT_NEAR(out[0][change + j], 0.4 * (1.0 - x) - 0.2 * x, 1e-6) << j;
        }
        for (std::size_t i = change + 480; i < in.size(); ++i)
            ASSERT_EQ(out[0][i], -0.2f) << i;
    }
}

TEST(Output, PresetChangeOnTheFullPathStartsAtTheHeldValue)
{
    auto m = makeOutput({1.0f, 0.5f, 1.0f, 0.0f});
    const auto before = sine(3000, 500.0, 0.6);
    const auto after = sine(3000, 1300.0, 0.3, 2.0);
    constexpr std::size_t change = 2000;
    std::vector<float> in(before.begin(), before.begin() + change);
    in.insert(in.end(), after.begin() + change, after.end());
    auto plain = makeOutput({1.0f, 0.5f, 1.0f, 0.0f});  // the same signal without a change
    const auto out = play(*m, in, in, {{change, [](Module& mm, int offset) { mm.setInt(kPreset, 3, offset); }}});
    const auto live = play(*plain, in, in);
    EXPECT_EQ(out[0][change], out[0][change - 1]);  // x = 0 at the first sample
    EXPECT_NE(out[0][change + 1], live[0][change + 1]);
    // The change clears the saturators, so the live signal differs slightly at
    // first; by the end of the fade the two runs are one.
    EXPECT_NEAR(out[0][change + 480], live[0][change + 480], 1e-3);
}

TEST(Output, PresetChangeDuringSilenceDoesNotCrossfade)
{
    auto m = makeOutput({0.0f, 0.0f, 1.0f, 0.0f});
    std::vector<float> in(1000, 0.0f);
    std::fill(in.begin() + 500, in.end(), 0.3f);
    const auto out = play(*m, in, in, {{500, [](Module& mm, int offset) { mm.setInt(kPreset, 12, offset); }}});
    for (std::size_t i = 500; i < in.size(); ++i)
        ASSERT_EQ(out[0][i], 0.3f) << i;

    // After a sound has died away to a peak at most 1e-5 (0.999 per sample), the
    // same holds.
    auto decayed = makeOutput({0.0f, 0.0f, 1.0f, 0.0f});
    std::vector<float> burst(13000, 0.0f);
    burst[0] = 1.0f;
    std::fill(burst.begin() + 12000, burst.end(), 0.3f);  // 0.999^12000 = 6e-6
    const auto quiet =
        play(*decayed, burst, burst, {{12000, [](Module& mm, int offset) { mm.setInt(kPreset, 2, offset); }}});
    EXPECT_EQ(quiet[0][12000], 0.3f);
}

TEST(Output, PresetChangeEndsAFaultMuteAtOnce)
{
    auto m = makeOutput({0.0f, 0.0f, 1.0f, 0.0f});
    std::vector<float> in(2000, 0.5f);
    in[300] = kNaN;
    const auto out = play(*m, in, in, {{400, [](Module& mm, int offset) { mm.setInt(kPreset, 4, offset); }}});
    EXPECT_EQ(out[0][399], 0.0f);
    // Open at once, no fade-in; the crossfade runs from the muted output (0)
    // because the peak of the sound before the fault is still held.
    EXPECT_EQ(out[0][400], 0.0f);
    EXPECT_NEAR(out[0][401], 0.5 / 480.0, 1e-6);
    EXPECT_EQ(out[0][400 + 480], 0.5f);
    const auto guard = updatesOf(*m, kMuted);
    ASSERT_EQ(guard.size(), 2u);
    EXPECT_EQ(guard[1].time, 400);
    EXPECT_EQ(guard[1].asInt(), 0);
}

TEST(Output, AFaultRestartsTheDcBlockerAndCancelsTheCrossfade)
{
    // Full path on a constant 0.5: the DC blocker has drained it to almost 0 by
    // the fault; cleared there, it lets the step through again after the mute,
    // so the first sample of the fade-in is 0.5 x 1/240.
    auto full = makeOutput({1.0f, 0.0f, 1.0f, 0.0f});
    std::vector<float> dc(8000, 0.5f);
    dc[6000] = kNaN;
    const auto outFull = play(*full, dc, dc);
    EXPECT_LT(std::fabs(outFull[0][5999]), 1e-3f);
    EXPECT_NEAR(outFull[0][6961], 0.5 / 240.0, 1e-6);

    // Plain path: a fault ten samples into a crossfade ends it; after the mute
    // the fade-in scales the live input alone.
    auto plain = makeOutput({0.0f, 0.0f, 1.0f, 0.0f});
    std::vector<float> in(3000, 0.4f);
    std::fill(in.begin() + 1000, in.end(), -0.2f);
    in[1010] = kNaN;
    const auto out = play(*plain, in, in, {{1000, [](Module& mm, int offset) { mm.setInt(kPreset, 9, offset); }}});
    EXPECT_NEAR(out[0][1005], 0.4 * (1.0 - 5.0 / 480.0) - 0.2 * 5.0 / 480.0, 1e-6);
    EXPECT_NEAR(out[0][1010 + 961], -0.2 / 240.0, 1e-7);
}

TEST(Output, LengthsFollowTheSampleRateAndSurviveABadOne)
{
    struct Row
    {
        float hostRate;
        std::size_t muted;  // samples of zeros from the fault on, fault included
    };
    const Row rows[] = {
        {44100.0f, 1 + 882},                    // ceil(0.02 x 44100)
        {96000.0f, 1 + 1920}, {0.0f, 1 + 160},  // limited to 8 kHz
        {kNaN, 1 + 960},                        // taken as 48 kHz
        {1e30f, 1 + 15360},                     // limited to 768 kHz
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hostRate);
        auto m = makeOutput({0.0f, 0.0f, 1.0f, 0.0f}, row.hostRate);
        std::vector<float> in(row.muted + 400, 0.5f);
        in[100] = kNaN;
        const auto out = play(*m, in, in);
        for (std::size_t i = 100; i < 100 + row.muted; ++i)
            ASSERT_EQ(out[0][i], 0.0f) << i;
        EXPECT_GT(out[0][100 + row.muted], 0.0f);
    }
}

}  // namespace
