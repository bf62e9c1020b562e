#include "modules/fx/expanded/SpatialReverb.h"
#include "modules/fx/expanded/ExpandedFxParameters.h"
#include "tests/reverb/ReverbMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <memory>
#include <random>
#include <vector>

namespace {

using orvane::SpatialReverb;

constexpr double sampleRate = 48000.0;

enum Control
{
    Decay = 0,
    Size = 1,
    Damping = 2,
    Diffusion = 3,
    Freeze = 6,
    LowCut = 7
};
enum Detail
{
    LowDecay = 0,
    HighDecay = 1,
    ModDepth = 5,
    ModRate = 6,
    Buildup = 7,
    TankDrive = 20
};

struct Settings
{
    std::array<float, 16> controls;
    std::array<float, 24> detail;
};

Settings spaceDefaults()
{
    const orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(14);
    return {p.controls, p.detail};
}

// The network is large (60 lines); keep it off the stack.
std::unique_ptr<SpatialReverb> preparedReverb()
{
    auto reverb = std::make_unique<SpatialReverb>();
    reverb->prepare(sampleRate);
    return reverb;
}

void run(SpatialReverb& reverb, const Settings& s, int mode, bool highQuality, float& left, float& right)
{
    reverb.process(left, right, s.controls, mode, highQuality, s.detail);
}

double rmsDb(const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t n = begin; n < end; ++n)
        sum += static_cast<double>(x[n]) * x[n];
    return 10.0 * std::log10(sum / static_cast<double>(end - begin) + 1e-300);
}

// Output signs of line i (the network's constant tables).
constexpr float leftSigns[16] = {1, 1, 1, -1, 1, -1, -1, -1, 1, -1, -1, 1, 1, -1, 1, -1};
constexpr float rightSigns[16] = {1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, 1, 1, -1, -1};

// Settings under which the output shows each line's first pass alone: no
// modulation (whole-sample delays), no drive, no low cut, the shortest lines and
// a DECAY so short that the loop gain, exp(-loop ln 1000 / (fs DECAY)), is below
// the smallest float, so nothing is fed back. BUILDUP 50 makes the input
// all-passes' delays whole samples too.
Settings firstPassOnly(float diffusion)
{
    Settings s = spaceDefaults();
    s.controls[Decay] = 0.001f;
    s.controls[Size] = 0.0f;
    s.controls[Diffusion] = diffusion;
    s.controls[LowCut] = 0.0f;
    s.detail[ModDepth] = 0.0f;
    s.detail[Buildup] = 50.0f;
    s.detail[TankDrive] = 0.0f;
    return s;
}

// The stereo input whose DC-blocked form (the network's 8 Hz one-pole input
// high-pass) is an impulse of `left` and `right`: the impulse over 1 - c, then
// the blocker's state c x[0] held, which it passes as exact zeros.
struct BlockedImpulse
{
    float first[2];
    float held[2];
    BlockedImpulse(float left, float right)
    {
        const auto c = static_cast<float>(1.0 - std::exp(-16.0 * std::numbers::pi / sampleRate));
        first[0] = left / (1.0f - c);
        first[1] = right / (1.0f - c);
        held[0] = c * first[0];
        held[1] = c * first[1];
    }
    void frame(size_t n, float& left, float& right) const
    {
        left = n == 0 ? first[0] : held[0];
        right = n == 0 ? first[1] : held[1];
    }
};

// Injection: line i takes the input of its channel (left for even lines, right
// for odd ones) times +g in the first half of the lines and -g in the second,
// g = 1/4 for 8 lines and 1/sqrt(32) for 16, so that the injected energy,
// (N / 2) g^2 per channel, is 1/4 for both counts. Each line's first pass
// reaches each output once, at its own whole-sample delay, as 0.35355 times its
// output sign times the injection; an 8-line network leaves lines 8..15 silent.
TEST(SpatialReverb, InjectionGainKeepsTheInjectedEnergyEqualFor8And16Lines)
{
    struct Case
    {
        bool highQuality;
        int lines;
        float gain;
    };
    const float in[2] = {0.8f, -0.3f};
    for (const Case c : {Case{false, 8, 0.25f}, Case{true, 16, 0.17677669f}}) {
        SCOPED_TRACE(c.lines);
        auto reverb = preparedReverb();
        const Settings s = firstPassOnly(0.0f);
        const BlockedImpulse impulse(in[0], in[1]);
        std::vector<float> out[2];
        for (size_t n = 0; n < 8000; ++n) {
            float left, right;
            impulse.frame(n, left, right);
            run(*reverb, s, 1, c.highQuality, left, right);
            out[0].push_back(left);
            out[1].push_back(right);
        }
        double injectedEnergy = 0.0;
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k == 0 ? "left" : "right");
            const float* signs = k == 0 ? leftSigns : rightSigns;
            std::vector<float> expected;
            for (int i = 0; i < c.lines; ++i) {
                const float injected = (i < c.lines / 2 ? 1.0f : -1.0f) * c.gain * in[i % 2];
                expected.push_back(0.35355338f * signs[i] * injected);
                if (k == 0)
                    injectedEnergy += static_cast<double>(injected) * injected;
            }
            // The first passes, and nothing else: every other sample is 0 but
            // for the rounding of the input all-passes' almost whole delays.
            std::vector<float> passes;
            for (const float y : out[k])
                if (std::fabs(y) > 1e-3f)
                    passes.push_back(y);
            std::sort(expected.begin(), expected.end());
            std::sort(passes.begin(), passes.end());
            ASSERT_EQ(passes.size(), expected.size());
            for (size_t j = 0; j < passes.size(); ++j)
                EXPECT_NEAR(passes[j], expected[j], 1e-4f) << j;
        }
        // Half the lines carry each channel: (N / 2) g^2 = 1 / 4 for both counts.
        EXPECT_NEAR(injectedEnergy, 0.25 * (in[0] * in[0] + in[1] * in[1]), 1e-6);
    }
}

TEST(SpatialReverb, DiffusionZeroPassesTheLineOutputWithoutTaps)
{
    // Each line's output is c3 times its read plus g3 times each of its two tap
    // reads (taps at fractions of the line's delay), c3 = sqrt(1 - 2 g3^2), g3 =
    // DIFFUSION x 0.24 with 16 lines and x 0.14 with 8. A read, interpolated or
    // not, keeps the sum of what passes through it, and so do the input
    // all-passes; so the sum over time of each output, once a first-pass-only
    // network has let an impulse through, is 0.35355 sum_i(sign_i (c3 + 2 g3)
    // injection_i). DIFFUSION 0 must give c3 = 1, g3 = 0: the lines' first passes
    // and no tap before them.
    struct Case
    {
        float diffusion;
        bool highQuality;
        float lineFactor;  // c3 + 2 g3
    };
    const float g16 = 0.24f;
    const float g8 = 0.14f;
    const Case cases[] = {
        {0.0f, true, 1.0f},
        {0.0f, false, 1.0f},
        {100.0f, true, std::sqrt(1.0f - 2.0f * g16 * g16) + 2.0f * g16},
        {100.0f, false, std::sqrt(1.0f - 2.0f * g8 * g8) + 2.0f * g8},
    };
    const float in[2] = {0.8f, -0.3f};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.diffusion << " " << c.highQuality);
        auto reverb = preparedReverb();
        const Settings s = firstPassOnly(c.diffusion);
        const BlockedImpulse impulse(in[0], in[1]);
        const int lines = c.highQuality ? 16 : 8;
        // The input all-passes at DIFFUSION 100 ring for some 10^5 frames
        // before their last 1e-7 has passed.
        double sum[2] = {0.0, 0.0};
        float firstSound = 0.0f;
        for (size_t n = 0; n < 300000; ++n) {
            float left, right;
            impulse.frame(n, left, right);
            run(*reverb, s, 1, c.highQuality, left, right);
            sum[0] += left;
            sum[1] += right;
            if (firstSound == 0.0f)
                firstSound = left;
        }
        const float gain = c.highQuality ? 0.17677669f : 0.25f;
        double expectedLeft = 0.0;
        double expectedRight = 0.0;
        for (int i = 0; i < lines; ++i) {
            const float injected = (i < lines / 2 ? 1.0f : -1.0f) * gain * in[i % 2];
            expectedLeft += 0.35355338 * leftSigns[i] * c.lineFactor * injected;
            expectedRight += 0.35355338 * rightSigns[i] * c.lineFactor * injected;
        }
        // Sums of a few hundred thousand float samples: 1e-4 is far above their
        // rounding and far below any wrong factor.
        EXPECT_NEAR(sum[0], expectedLeft, 1e-4);
        EXPECT_NEAR(sum[1], expectedRight, 1e-4);
        // Without diffusion the first sound is the shortest line's (line 0, the
        // left input) first pass, at full size: no tap read comes before it.
        if (c.diffusion == 0.0f) {
            EXPECT_NEAR(firstSound, 0.35355338f * gain * in[0], 1e-4f);
        }
    }
}

// Reverberation time of the network's impulse response (T30, see ReverbMeasure.h).
double measuredRt60(SpatialReverb& reverb, const Settings& s, int mode, bool highQuality, double seconds)
{
    const size_t frames = static_cast<size_t>(seconds * sampleRate);
    std::vector<double> energy(frames);
    for (size_t n = 0; n < frames; ++n) {
        float left = n == 0 ? 1.0f : 0.0f;
        float right = left;
        run(reverb, s, mode, highQuality, left, right);
        energy[n] = static_cast<double>(left) * left + static_cast<double>(right) * right;
    }
    return reverb_test::reverberationTime(energy, sampleRate);
}

TEST(SpatialReverb, MeasuredReverberationTimeFollowsDecay)
{
    // With equal band decays (LOW DECAY and HIGH DECAY 1, DAMPING 18 kHz) every
    // loop loses exactly 60 dB per DECAY x decay-time factor; the all-passes and
    // the matrix are lossless. What remains is the interpolation loss of the
    // modulated reads and the fit itself: a 10 % tolerance leaves room for both
    // while still catching a wrong loop length or factor (mode 5's 1.8).
    struct Case
    {
        int mode;
        bool highQuality;
        float decay;
        double expected;
    };
    const Case cases[] = {
        {1, true, 1.5f, 1.5},
        {0, false, 0.8f, 0.8},
        {2, true, 1.0f, 1.0},
        {5, true, 1.0f, 1.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " decay " << c.decay);
        auto reverb = preparedReverb();
        Settings s = spaceDefaults();
        s.controls[Decay] = c.decay;
        s.controls[Damping] = 18000.0f;
        s.detail[LowDecay] = 1.0f;
        s.detail[HighDecay] = 1.0f;
        const double rt60 = measuredRt60(*reverb, s, c.mode, c.highQuality, 2.0 * c.expected + 0.3);
        EXPECT_NEAR(rt60, c.expected, 0.1 * c.expected);
    }
}

TEST(SpatialReverb, DampingShortensTheHighBand)
{
    // The hall defaults (HIGH DECAY 0.7, DAMPING 7500 Hz) decay faster than the
    // flat setting of the same DECAY.
    auto flat = preparedReverb();
    auto damped = preparedReverb();
    Settings s = spaceDefaults();
    s.controls[Decay] = 1.0f;
    Settings f = s;
    f.controls[Damping] = 18000.0f;
    f.detail[LowDecay] = 1.0f;
    f.detail[HighDecay] = 1.0f;
    EXPECT_LT(measuredRt60(*damped, s, 1, true, 2.3), 0.95 * measuredRt60(*flat, f, 1, true, 2.3));
}

TEST(SpatialReverb, FreezeSustainsTheTailAndReleasingItLetsItDecay)
{
    auto reverb = preparedReverb();
    Settings s = spaceDefaults();
    s.controls[Decay] = 1.0f;
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);

    const size_t excite = static_cast<size_t>(0.3 * sampleRate);
    const size_t frozen = static_cast<size_t>(4.0 * sampleRate);
    const size_t released = static_cast<size_t>(1.0 * sampleRate);
    std::vector<float> out;
    for (size_t n = 0; n < excite + frozen + released; ++n) {
        s.controls[Freeze] = (n >= excite && n < excite + frozen) ? 1.0f : 0.0f;
        // Loud input keeps arriving while frozen: it must be ignored.
        float left = noise(random);
        float right = noise(random);
        if (n >= excite + frozen)
            left = right = 0.0f;
        run(*reverb, s, 1, true, left, right);
        out.push_back(left + right);
    }
    const size_t window = static_cast<size_t>(0.25 * sampleRate);
    const size_t start = excite + window;
    const double first = rmsDb(out, start, start + window);
    // A lossless loop keeps its level; the window RMS of the circulating pattern
    // still wanders by a fraction of a dB, so allow 1.5 dB.
    for (size_t w = start; w + window <= excite + frozen; w += window)
        EXPECT_NEAR(rmsDb(out, w, w + window), first, 1.5) << "window at " << w;
    // Released with DECAY 1 s: at least 40 dB down after 0.75 s (45 dB expected).
    const size_t after = excite + frozen + static_cast<size_t>(0.75 * sampleRate);
    EXPECT_LT(rmsDb(out, after, after + window), first - 40.0);
}

TEST(SpatialReverb, ResetEqualsAFreshNetwork)
{
    auto used = preparedReverb();
    auto fresh = preparedReverb();
    Settings s = spaceDefaults();
    s.detail[TankDrive] = 12.0f;
    std::mt19937 random(99);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int n = 0; n < 20000; ++n) {
        float l = noise(random);
        float r = noise(random);
        run(*used, s, 11, true, l, r);
    }
    used->reset();
    for (int n = 0; n < 6000; ++n) {
        float l1 = n < 100 ? noise(random) : 0.0f;
        float r1 = n < 100 ? noise(random) : 0.0f;
        float l2 = l1;
        float r2 = r1;
        run(*used, s, 11, true, l1, r1);
        run(*fresh, s, 11, true, l2, r2);
        ASSERT_EQ(l1, l2) << n;
        ASSERT_EQ(r1, r2) << n;
    }
}

TEST(SpatialReverb, WithoutModulationTheRateHasNoEffect)
{
    auto a = preparedReverb();
    auto b = preparedReverb();
    Settings s = spaceDefaults();
    s.detail[ModDepth] = 0.0f;
    Settings t = s;
    s.detail[ModRate] = 0.01f;
    t.detail[ModRate] = 3.0f;
    for (int n = 0; n < 20000; ++n) {
        float l1 = n == 0 ? 1.0f : 0.0f;
        float r1 = 0.0f;
        float l2 = l1;
        float r2 = r1;
        run(*a, s, 1, true, l1, r1);
        run(*b, t, 1, true, l2, r2);
        ASSERT_EQ(l1, l2) << n;
        ASSERT_EQ(r1, r2) << n;
    }
    // (Whole-sample delays without modulation: the first passes of an impulse
    // land on single samples, see the injection test.)
}

TEST(SpatialReverb, SwitchingToSixteenLinesBringsTheUpperLinesInSilent)
{
    // Sixteen lines ring with noise, then eight lines run on in silence with
    // nothing fed back any more (DECAY 0.001): their own all-passes empty, the
    // upper lines and their all-passes stand still, full of the noise. Switched
    // back to sixteen, the network must sound exactly as one that stayed at
    // eight: the upper lines and all-passes come in silent, the lower lines
    // keep what they hold.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    Settings ringing = firstPassOnly(0.0f);
    ringing.controls[Decay] = 1.0f;
    const Settings still = firstPassOnly(0.0f);
    std::vector<float> outputs[2];
    for (int k = 0; k < 2; ++k) {
        auto reverb = preparedReverb();
        random.seed(7);
        for (int n = 0; n < 3000; ++n) {
            float l = noise(random);
            float r = noise(random);
            run(*reverb, ringing, 1, true, l, r);
        }
        for (int n = 0; n < 400; ++n) {
            float l = 0.0f;
            float r = 0.0f;
            run(*reverb, still, 1, false, l, r);
        }
        for (int n = 0; n < 600; ++n) {
            float l = 0.0f;
            float r = 0.0f;
            run(*reverb, still, 1, k == 0, l, r);
            outputs[k].push_back(l);
            outputs[k].push_back(r);
        }
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    float loudest = 0.0f;
    for (const float y : outputs[1])
        loudest = std::max(loudest, std::fabs(y));
    EXPECT_GT(loudest, 1e-3f) << "the lower lines still sound";
}

TEST(SpatialReverb, ExtremeSettingsStayFiniteAndBounded)
{
    // Seeded random settings across the full control ranges, including FREEZE,
    // full drive and the extreme modes, with a loud input.
    const unsigned seed = 20261213;
    std::mt19937 random(seed);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto reverb = preparedReverb();
    Settings s = spaceDefaults();
    for (int block = 0; block < 40; ++block) {
        s.controls[Decay] = uniform(0.1f, 30.0f);
        s.controls[Size] = uniform(0.0f, 100.0f);
        s.controls[Damping] = uniform(200.0f, 18000.0f);
        s.controls[Diffusion] = uniform(0.0f, 100.0f);
        s.controls[Freeze] = uniform(0.0f, 1.0f) < 0.3f ? 1.0f : 0.0f;
        s.controls[LowCut] = uniform(20.0f, 2000.0f);
        s.detail[LowDecay] = uniform(0.25f, 4.0f);
        s.detail[HighDecay] = uniform(0.1f, 4.0f);
        s.detail[2] = uniform(80.0f, 1200.0f);
        s.detail[3] = uniform(1200.0f, 12000.0f);
        s.detail[ModDepth] = uniform(0.0f, 2.0f);
        s.detail[ModRate] = uniform(0.01f, 3.0f);
        s.detail[7] = uniform(0.0f, 100.0f);
        s.detail[TankDrive] = uniform(0.0f, 24.0f);
        const int mode = static_cast<int>(uniform(0.0f, 12.0f));
        const bool highQuality = uniform(0.0f, 1.0f) < 0.5f;
        for (int n = 0; n < 2000; ++n) {
            float l = uniform(-32.0f, 32.0f);
            float r = uniform(-32.0f, 32.0f);
            run(*reverb, s, mode, highQuality, l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "seed " << seed << " block " << block;
            ASSERT_LE(std::fabs(l), 32.0f) << "seed " << seed;
            ASSERT_LE(std::fabs(r), 32.0f) << "seed " << seed;
        }
    }
}

}  // namespace
