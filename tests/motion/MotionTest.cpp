// The Motion module through the host: blend weights, routes, trim, the slow
// LFO's time base, the random walk's note reset and the mod-wheel outputs.

#include "modules/voice/DaxelMotion.h"
#include "tests/motion/MotionRig.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace {
using namespace motion_rig;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Pins.
constexpr int kBlendPins[] = {0, 1, 2, 3};
constexpr int kCutoffPin = 4;     // destination 2, plus wheel brightness
constexpr int kResonancePin = 5;  // destination 3
constexpr int kFmPin = 7;         // destination 5, plus wheel FM colour
constexpr int kDimensionPin = 9;  // destination 7
constexpr int kEnablePin = 10;
constexpr int kTrimPin = 11;
constexpr int kVibratoPin = 12;
constexpr int kSaturationPin = 13;
constexpr int kMidiPin = 14;
constexpr int kWheelPin = 15;
constexpr int kTempoPin = 17;
constexpr int kEngineOnPin = 18;

// Block parameters.
constexpr int kEnable = 12;
constexpr int kBlendX = 21;
constexpr int kBlendY = 22;
constexpr int kBlendSmoothing = 23;
constexpr int kBlendDepth = 24;
constexpr int kLfoShape = 25;
constexpr int kLfoPeriod = 26;
constexpr int kLfoFade = 27;
constexpr int kLfoDepth = 28;
constexpr int kLfoPhase = 29;
constexpr int kRandomInterval = 30;
constexpr int kRandomDepth = 32;
constexpr int kFreeRun = 34;
constexpr int kTempoSync = 35;
constexpr int kAmount = 36;
constexpr int kOutputTrim = 39;
constexpr int kRoute1 = 40;
constexpr int kWheelVibrato = 123;
constexpr int kWheelBrightness = 124;
constexpr int kWheelSaturation = 126;
constexpr int kWheelFm = 128;
constexpr int kWheelResponse = 130;
constexpr int kWheelDriveOn = 135;

constexpr std::int64_t kSecond = 48000;
// Long enough for every 12 ms and 10 ms smoother to settle to the last bit of a
// float (40 time constants: e^-40 is 4e-18).
constexpr std::int64_t kSettle = kSecond / 2;

std::vector<int> allOutputs()
{
    std::vector<int> pins;
    for (int p = 0; p < 14; ++p)
        pins.push_back(p);
    return pins;
}

struct Motion
{
    std::unique_ptr<gmpi_host::Module> m =
        make(ov25::DaxelMotionPins::kModuleId, ov25::DaxelOwner::Motion, ov25::motionPin);

    Motion()
    {
        m->setFloat(kEngineOnPin, 1.0f);
        m->setFloat(kTempoPin, 120.0f);
    }
    void set(int k, float value, int offset = 0) { m->setFloat(parameterPin(ov25::motionPin, k), value, offset); }
    void route(int n, float source, float destination, float amount)
    {
        set(kRoute1 + 3 * (n - 1), source);
        set(kRoute1 + 3 * (n - 1) + 1, destination);
        set(kRoute1 + 3 * (n - 1) + 2, amount);
    }
    void silenceRoutes()
    {
        for (int n = 1; n <= 4; ++n)
            set(kRoute1 + 3 * (n - 1) + 2, 0.0f);
    }
};

Scheduled midiAt(std::int64_t time, std::vector<std::uint8_t> bytes)
{
    return {time, [bytes](gmpi_host::Module& m, int offset) { m.sendMidi(kMidiPin, bytes, offset); }};
}

TEST(Motion, PinsAreTheContractWithThePatch)
{
    Motion motion;
    auto& m = *motion.m;
    ASSERT_EQ(m.pinCount(), 66);
    for (int p = 0; p < 14; ++p) {
        EXPECT_EQ(m.pin(p)->datatype, gmpi::PinDatatype::Audio) << p;
        EXPECT_EQ(m.pin(p)->direction, gmpi::PinDirection::Out) << p;
    }
    EXPECT_EQ(m.pin(kMidiPin)->datatype, gmpi::PinDatatype::Midi);
    EXPECT_EQ(m.pin(kWheelPin)->datatype, gmpi::PinDatatype::Audio);
    EXPECT_EQ(m.pin(16)->datatype, gmpi::PinDatatype::Audio);
    EXPECT_EQ(m.pin(kTempoPin)->datatype, gmpi::PinDatatype::Float32);
    EXPECT_EQ(m.pin(kEngineOnPin)->datatype, gmpi::PinDatatype::Float32);
    for (int p = 19; p < 66; ++p)
        EXPECT_EQ(m.pin(p)->datatype, gmpi::PinDatatype::Float32) << p;
}

TEST(Motion, NeverSleepsAndEveryOutputStreams)
{
    Motion motion;
    motion.set(kEnable, 0.0f);
    motion.m->setFloat(kEngineOnPin, 0.0f);
    run(*motion.m, 20 * kBlock, {});
    EXPECT_FALSE(motion.m->asleep());
    EXPECT_EQ(motion.m->processCalls(), 20);
    for (int p = 0; p < 14; ++p)
        EXPECT_TRUE(motion.m->outputStreaming(p)) << p;
}

// Corner weights of the X/Y blend: at the centre every weight is 1; at a corner
// that corner gets 1 + depth and the others 1 - depth; the weights are
// normalised so that their squares always sum to 4.
TEST(Motion, BlendTable)
{
    struct Row
    {
        float x, y, depth;
        std::array<double, 4> weights;  // corners (0,0), (1,0), (0,1), (1,1)
    };
    const double r2 = std::sqrt(2.0);
    const Row rows[] = {
        {50, 50, 100, {1, 1, 1, 1}},        {100, 0, 100, {0, 2, 0, 0}},
        {0, 0, 100, {2, 0, 0, 0}},          {100, 100, 100, {0, 0, 0, 2}},
        {0, 100, 50, {0.5, 0.5, 1.5, 0.5}}, {50, 0, 100, {r2, r2, 0, 0}},  // half way along an edge
        {100, 0, 0, {1, 1, 1, 1}},                                         // no depth
        {130, -20, 100, {0, 2, 0, 0}},                                     // the position is limited to the square
        {kNaN, kNaN, 100, {1, 1, 1, 1}},                                   // block defaults: the centre
        {100, 0, kNaN, {1, 1, 1, 1}},                                      // block default depth 0
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << " " << row.y << " " << row.depth);
        Motion motion;
        motion.silenceRoutes();
        motion.set(kEnable, 1.0f);
        motion.set(kBlendX, row.x);
        motion.set(kBlendY, row.y);
        motion.set(kBlendDepth, row.depth);
        motion.set(kBlendSmoothing, 0.0f);  // 10 ms
        const auto w = settle(*motion.m, kSettle, {0, 1, 2, 3});
        // Float rounding of values up to 2 (ulp 2.4e-7) and a settled ramp.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(w[i], row.weights[i], 1e-6) << "corner " << i;
    }

    // Constant power across the square at full depth.
    for (float x : {0.0f, 12.5f, 37.0f, 80.0f})
        for (float y : {0.0f, 25.0f, 66.0f, 100.0f}) {
            Motion motion;
            motion.silenceRoutes();
            motion.set(kEnable, 1.0f);
            motion.set(kBlendX, x);
            motion.set(kBlendY, y);
            motion.set(kBlendDepth, 100.0f);
            motion.set(kBlendSmoothing, 0.0f);
            const auto w = settle(*motion.m, kSettle, {0, 1, 2, 3});
            double power = 0.0;
            for (float v : w)
                power += static_cast<double>(v) * v;
            EXPECT_NEAR(power, 4.0, 4e-6) << x << " " << y;
        }
}

// A negative "BLEND SMOOTHING" smooths as 0 does (10 ms): below it the time
// constant would reach 0 or turn negative, and the blend position would leave
// the square (at -100 it drifts away from its target by e^0.84 a second) or
// jump to a value that is not a number for good.
TEST(Motion, NegativeBlendSmoothingSmoothsAsZero)
{
    auto render = [](float smoothing) {
        Motion motion;
        motion.silenceRoutes();
        motion.set(kEnable, 1.0f);
        motion.set(kBlendX, 100.0f);
        motion.set(kBlendY, 0.0f);
        motion.set(kBlendDepth, 100.0f);
        motion.set(kBlendSmoothing, smoothing);
        return run(*motion.m, kSecond, {0, 1, 2, 3});
    };
    const auto reference = render(0.0f);
    EXPECT_NEAR(reference[1].back(), 2.0, 1e-6);
    // -0.8333333 puts the time constant within rounding of 0.
    for (float smoothing : {-0.8333333f, -1.0f, -100.0f, -1e30f}) {
        SCOPED_TRACE(smoothing);
        const auto out = render(smoothing);
        for (std::size_t p = 0; p < 4; ++p)
            EXPECT_EQ(out[p], reference[p]) << "corner " << p;
    }
}

TEST(Motion, TrimInDecibelsFollowsTheEnableRamp)
{
    struct Row
    {
        float trimDb;
        double gain;
    };
    const Row rows[] = {
        {0.0f, 1.0}, {-6.0f, 0.501187233627}, {6.0f, 1.995262314969}, {-18.0f, 0.125892541179}, {kNaN, 1.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.trimDb);
        Motion motion;
        motion.set(kEnable, 1.0f);
        motion.set(kOutputTrim, row.trimDb);
        const auto out = run(*motion.m, kSettle, {kEnablePin, kTrimPin});
        // The enable ramp has a 12 ms time constant: 576 samples at 48 kHz.
        const double ramp = 1.0 - std::exp(-1.0);
        EXPECT_NEAR(out[0][575], ramp, 1e-6);
        EXPECT_NEAR(out[1][575], std::pow(row.gain, ramp), 1e-6);
        EXPECT_NEAR(out[0].back(), 1.0, 1e-7);
        EXPECT_NEAR(out[1].back(), row.gain, 1e-6 * row.gain);
    }

    // Enable off, by the parameter or the engine pin: unity gain, no ramp.
    for (bool engineOn : {false, true}) {
        Motion motion;
        motion.set(kEnable, engineOn ? 0.0f : 1.0f);
        motion.m->setFloat(kEngineOnPin, engineOn ? 1.0f : 0.0f);
        motion.set(kOutputTrim, -6.0f);
        motion.set(kBlendX, 100.0f);
        motion.set(kBlendDepth, 100.0f);
        const auto last = settle(*motion.m, kSettle, allOutputs());
        EXPECT_EQ(last[kEnablePin], 0.0f);
        EXPECT_EQ(last[kTrimPin], 1.0f);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(last[static_cast<std::size_t>(p)], 1.0f);
        for (int p = 4; p < 10; ++p)
            EXPECT_EQ(last[static_cast<std::size_t>(p)], 0.0f);
    }
}

TEST(Motion, RoutesAddUpAndTheAmountScalesThem)
{
    // Two routes from the slow LFO to the cutoff with opposite amounts cancel.
    Motion cancel;
    cancel.set(kEnable, 1.0f);
    cancel.silenceRoutes();
    cancel.route(1, 0, 2, 50);
    cancel.route(3, 0, 2, -50);
    cancel.set(kLfoDepth, 100.0f);
    const auto c = run(*cancel.m, kSecond, {kCutoffPin});
    for (float v : c[0])
        ASSERT_EQ(v, 0.0f);

    // With the motion amount at 0 (and no wheel or aftertouch) nothing moves
    // the destinations once the amount has settled: from 60 with a 12 ms time
    // constant it falls below what a float holds (1.4e-45 after the route's
    // scaling by 1/100) within 1.3 s.
    Motion still;
    still.set(kEnable, 1.0f);
    still.set(kAmount, 0.0f);
    still.route(1, 0, 2, 100);
    still.route(2, 1, 3, 100);
    still.route(3, 0, 6, -100);
    still.route(4, 1, 7, 100);
    run(*still.m, 2 * kSecond, {});
    const auto s = run(*still.m, kSecond, {4, 5, 6, 7, 8, 9});
    for (const auto& pin : s)
        for (float v : pin)
            ASSERT_EQ(v, 0.0f);
}

// One slow-LFO cycle, triangle, reset by a note: the value t seconds after the
// note is -1 + 4 t / period for t below half a period, which gives the period.
TEST(Motion, SlowLfoPeriodFollowsTheTimeBase)
{
    struct Row
    {
        float sync, tempoBpm, period;
        double seconds;
    };
    const Row rows[] = {
        {0, 120, 1, 2},                                             // limited to 2 s
        {0, 120, 24, 24},    {0, 10, 500, 120},                     // limited to 120 s
        {1, 120, 200, 100},                                         // 0.5 s per beat
        {1, 120, 300, 120},                                         // 150 s, limited
        {1, 120, kNaN, 12},                                         // block default 24 beats
        {1, 10, 10, 30},                                            // below 20 BPM a beat lasts 3 s
        {1, kNaN, 10, 30},                                          // a tempo that is not a number counts as below 20
        {1, kInf, 10, 30},   {1, -kInf, 10, 30}, {1, 1000, 20, 3},  // limited to 400 BPM: 0.15 s per beat
        {kNaN, 120, 24, 24},                                        // block default: free of the tempo
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.sync << " " << row.tempoBpm << " " << row.period);
        Motion motion;
        motion.set(kEnable, 1.0f);
        motion.set(kFreeRun, 0.0f);
        motion.set(kAmount, 100.0f);
        motion.set(kLfoShape, 1.0f);
        motion.set(kLfoFade, 0.0f);
        motion.set(kLfoDepth, 100.0f);
        motion.set(kTempoSync, row.sync);
        motion.set(kLfoPeriod, row.period);
        motion.m->setFloat(kTempoPin, row.tempoBpm);
        motion.silenceRoutes();
        motion.route(3, 0, 3, 100);
        run(*motion.m, kSettle, {});
        const std::int64_t note = motion.m->sampleTime() + 5;
        const auto out = run(*motion.m, kSecond, {kResonancePin}, {midiAt(note, {0x90, 60, 100})});
        const std::int64_t t = kSecond * 4 / 10;
        const double v = out[0][static_cast<std::size_t>(5 + t - 1)];
        const double seconds = 4.0 * 0.4 / (v + 1.0);
        // The sample's float rounding (6e-8) over a rise of 4 t / period.
        EXPECT_NEAR(seconds, row.seconds, row.seconds * 2e-5);
    }
}

// The random walk's first segments from a note reset: it starts on the first
// value, reaches the second at the end of the interval, then heads for the next
// value of the xorshift generator.
TEST(Motion, NotesRestartTheGeneratorsWhenFreeRunIsOff)
{
    // Records the cutoff (random walk) and resonance (slow LFO) from 10 samples
    // before a first note; a second note follows gap samples later.
    auto render = [](bool freeRun, std::int64_t gap) {
        Motion motion;
        motion.set(kEnable, 1.0f);
        motion.set(kFreeRun, freeRun ? 1.0f : 0.0f);
        motion.set(kAmount, 100.0f);
        motion.set(kRandomDepth, 100.0f);
        motion.set(kRandomInterval, 2.0f);
        motion.set(kLfoDepth, 100.0f);
        motion.set(kLfoPhase, 90.0f);
        motion.silenceRoutes();
        motion.route(4, 1, 2, 100);  // random to the cutoff
        motion.route(3, 0, 3, 100);  // slow LFO to the resonance
        run(*motion.m, kSecond, {});
        const std::int64_t first = motion.m->sampleTime() + 10;
        return run(*motion.m, 10 + gap + 3 * kSecond, {kCutoffPin, kResonancePin},
                   {midiAt(first, {0x90, 60, 100}), midiAt(first + gap, {0x93, 64, 1})});
    };

    // 3 s apart, at different places in their blocks.
    const std::int64_t gap = 3 * kSecond + 27;
    const auto out = render(false, gap);
    const auto& random = out[0];
    const auto& lfo = out[1];
    const std::size_t a = 10;
    const auto b = static_cast<std::size_t>(10 + gap);
    const auto span = static_cast<std::size_t>(5 * kSecond / 2);
    ASSERT_LE(b + span, random.size());
    for (std::size_t i = 0; i < span; ++i) {
        ASSERT_FLOAT_EQ(random[a + i], random[b + i]) << i;
        ASSERT_FLOAT_EQ(lfo[a + i], lfo[b + i]) << i;
    }

    // The reset values, then the generator's next one. Tolerances: float
    // rounding (6e-8) and one sample of movement (1.5e-6 at the segment ends
    // of a 2 s interval, 3e-5 in its middle).
    EXPECT_NEAR(random[a], ov25::DaxelMotion::kResetRandomPrevious, 2e-6);
    EXPECT_NEAR(random[a + 2 * kSecond - 1], ov25::DaxelMotion::kResetRandomNext, 1e-5);
    std::uint32_t x = ov25::DaxelMotion::kResetRandomState;
    EXPECT_EQ(2.0 * (x >> 8) / 16777216.0 - 1.0,
              static_cast<double>(static_cast<float>(ov25::DaxelMotion::kResetRandomNext)));
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const double third = 2.0 * (x >> 8) / 16777216.0 - 1.0;
    EXPECT_NEAR(random[a + 3 * kSecond - 1], (ov25::DaxelMotion::kResetRandomNext + third) / 2.0, 1e-4);

    // A fresh fade-in at each note: the LFO starts from 0.
    EXPECT_NEAR(lfo[a], 0.0, 1e-4);
    EXPECT_GT(std::fabs(lfo[a - 1]), 0.05);

    // With free run on, notes leave the generators alone.
    const auto free = render(true, gap);
    EXPECT_GT(std::fabs(free[0][a + 1000] - free[0][b + 1000]), 1e-3);
}

TEST(Motion, NonFiniteRouteAmountsPlayAsTheirDefaults)
{
    // Every route amount fed the given value, or left at its block default.
    auto render = [](std::optional<float> amount, float destination4) {
        Motion motion;
        motion.set(kEnable, 1.0f);
        motion.set(kBlendDepth, 100.0f);
        motion.set(kLfoFade, 0.0f);
        if (amount)
            for (int n = 1; n <= 4; ++n)
                motion.set(kRoute1 + 3 * (n - 1) + 2, *amount);
        motion.set(kRoute1 + 10, destination4);
        return run(*motion.m, kSecond, allOutputs());
    };
    // Block defaults: 35, 25, 12 and 18; route 4 to destination 4 ("Voice pan").
    const auto reference = render(std::nullopt, 4.0f);
    for (float amount : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(amount);
        const auto out = render(amount, 4.0f);
        for (int p = 0; p < 14; ++p) {
            for (float v : out[static_cast<std::size_t>(p)])
                ASSERT_TRUE(std::isfinite(v)) << "pin " << p;
            EXPECT_EQ(out[static_cast<std::size_t>(p)], reference[static_cast<std::size_t>(p)]) << "pin " << p;
        }
    }

    // The reference does move the destinations it should.
    EXPECT_NE(reference[kCutoffPin].front(), reference[kCutoffPin].back());
    EXPECT_NE(reference[6].front(), reference[6].back());

    // A destination that is not a number is 0 (a blend axis); one beyond the
    // range is limited to it.
    const auto nanDestination = render(std::nullopt, kNaN);
    EXPECT_EQ(nanDestination[6], std::vector<float>(nanDestination[6].size(), 0.0f));
    const auto farDestination = render(std::nullopt, kInf);
    EXPECT_EQ(farDestination[kDimensionPin], reference[6]);
}

// Wheel and aftertouch samples that are not finite count as 0; passed on they
// would leave the smoothed blend position not a number for good.
TEST(Motion, NonFiniteWheelAndAftertouchSamplesCountAsZero)
{
    // Wheel and aftertouch ramps, with a stretch of non-finite samples in each
    // (or zeros in the reference), across block boundaries.
    auto render = [](bool zeros) {
        Motion motion;
        motion.set(kEnable, 1.0f);
        motion.set(kBlendDepth, 100.0f);
        motion.route(1, 2, 0, 60);   // wheel to blend X
        motion.route(2, 3, 1, -40);  // aftertouch to blend Y
        motion.route(3, 2, 2, 100);  // wheel to the cutoff
        motion.route(4, 3, 7, 0);    // aftertouch, at amount 0, to the dimension mix
        const float bad[] = {kNaN, kInf, -kInf};
        auto signal = [zeros, bad](std::int64_t t, std::int64_t from) {
            if (t >= from && t < from + 150)
                return zeros ? 0.0f : bad[t % 3];
            return static_cast<float>(t % 4800) / 4800.0f;
        };
        return run(*motion.m, kSecond, allOutputs(), {},
                   {{kWheelPin, [signal](std::int64_t t) { return signal(t, 1000); }},
                    {16, [signal](std::int64_t t) { return signal(t, 3010); }}});
    };
    const auto reference = render(true);
    const auto out = render(false);
    for (std::size_t p = 0; p < 14; ++p)
        EXPECT_EQ(out[p], reference[p]) << "pin " << p;
    // The routes do carry the wheel to the blend.
    EXPECT_NE(reference[1][2000], reference[1][4000]);
}

// Mod wheel by MIDI: CC 1 sets the wheel, CC 121 returns it to 0 with a 12 ms
// time constant, after which the wheel outputs are exactly at rest.
TEST(Motion, WheelOutputsReturnToRestAfterResetAllControllers)
{
    Motion motion;
    motion.set(kEnable, 0.0f);  // the destinations carry the wheel alone
    motion.set(kWheelVibrato, 50.0f);
    motion.set(kWheelBrightness, 100.0f);
    motion.set(kWheelSaturation, 100.0f);
    motion.set(kWheelFm, 100.0f);
    const std::vector<int> pins = {kCutoffPin, kFmPin, kVibratoPin, kSaturationPin};

    const auto before = run(*motion.m, kBlock * 4, pins);
    for (const auto& pin : before)
        EXPECT_EQ(pin.back(), 0.0f);

    const std::int64_t cc1 = motion.m->sampleTime() + 7;
    const auto on = run(*motion.m, kSecond, pins, {midiAt(cc1, {0xB5, 1, 127})});  // any channel
    const auto& vibrato = on[2];
    const double swing = *std::max_element(vibrato.begin() + kSecond / 2, vibrato.end());
    EXPECT_NEAR(swing, 50.0 / 12000.0, 1e-6);  // 50 cents at full wheel
    EXPECT_NEAR(on[0].back(), 1.0, 1e-6);      // brightness 100: 0.003 x 100 / 0.3
    EXPECT_NEAR(on[1].back(), 1.0, 1e-6);
    EXPECT_NEAR(on[3].back(), 1.0, 1e-6);

    const std::int64_t cc121 = motion.m->sampleTime() + 20;
    const auto off = run(*motion.m, kSecond, pins, {midiAt(cc121, {0xB0, 121, 0})});
    // One time constant after the message (576 samples at 48 kHz): e^-1.
    EXPECT_NEAR(off[3][20 + 575], std::exp(-1.0), 1e-6);
    // Below 1e-10 after ln(1e10) time constants (0.28 s): exactly at rest.
    for (const auto& pin : off)
        for (std::size_t i = kSecond / 2; i < pin.size(); ++i)
            ASSERT_EQ(pin[i], 0.0f) << i;
}

TEST(Motion, WheelResponseSwitchesAndEngine)
{
    const double w = 64.0 / 127.0;
    struct Row
    {
        float response, driveOn, engineOn;
        double saturation;
    };
    const Row rows[] = {
        {0, 1, 1, w},
        {1, 1, 1, w * w},
        {2, 1, 1, std::sqrt(w)},
        {1.9f, 1, 1, w * w},  // truncated
        {7, 1, 1, std::sqrt(w)},
        {-3, 1, 1, w},
        {kNaN, 1, 1, w},
        {0, 0, 1, 0},     // its switch off
        {0, kNaN, 1, w},  // a switch that is not finite passes the amount
        {0, 1, 0, 0},     // engine off
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.response << " " << row.driveOn << " " << row.engineOn);
        Motion motion;
        motion.set(kWheelSaturation, 100.0f);
        motion.set(kWheelResponse, row.response);
        motion.set(kWheelDriveOn, row.driveOn);
        motion.m->setFloat(kEngineOnPin, row.engineOn);
        motion.m->sendMidi(kMidiPin, {0xB0, 1, 64});
        const auto last = settle(*motion.m, kSettle, {kSaturationPin});
        EXPECT_NEAR(last[0], row.saturation, 1e-6);
    }
}

// A host may report a rate of 0, a negative, a non-finite or an absurd one
// before it is set up. The module then plays exactly as at the nearest usable
// rate (8 kHz to 768 kHz, 48 kHz for a rate that is not finite), and that is
// not silence: the full wheel's vibrato swings.
TEST(Motion, HostRatesThatAreNotUsableStillPlayFinitely)
{
    auto render = [](float rate) {
        auto m = make(ov25::DaxelMotionPins::kModuleId, ov25::DaxelOwner::Motion, ov25::motionPin, rate);
        m->setFloat(kEngineOnPin, 1.0f);
        m->setFloat(parameterPin(ov25::motionPin, kEnable), 1.0f);
        m->setFloat(parameterPin(ov25::motionPin, kWheelVibrato), 50.0f);
        m->setFloat(parameterPin(ov25::motionPin, kBlendDepth), 100.0f);
        m->sendMidi(kMidiPin, {0xB0, 1, 127});
        return run(*m, 100 * kBlock, allOutputs());
    };
    struct Case
    {
        float rate, usable;
    };
    for (const Case& c : {Case{0.0f, 8000.0f}, Case{-48000.0f, 8000.0f}, Case{kNaN, 48000.0f}, Case{kInf, 48000.0f},
                          Case{1e30f, 768000.0f}}) {
        SCOPED_TRACE(c.rate);
        const auto out = render(c.rate);
        for (const auto& pin : out)
            for (float v : pin)
                ASSERT_TRUE(std::isfinite(v));
        const auto reference = render(c.usable);
        for (std::size_t p = 0; p < out.size(); ++p)
            EXPECT_EQ(out[p], reference[p]) << "pin " << p;
        const auto& vibrato = out[kVibratoPin];
        EXPECT_GT(*std::max_element(vibrato.begin(), vibrato.end()), 0.0f);
    }
}

}  // namespace
