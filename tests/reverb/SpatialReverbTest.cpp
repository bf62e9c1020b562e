#include "modules/fx/expanded/SpatialReverb.h"
#include "modules/fx/expanded/ExpandedFxParameters.h"
#include "tests/reverb/ReverbMeasure.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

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

TEST(SpatialReverb, InjectionGainKeepsTheInjectedEnergyEqualFor8And16Lines)
{
    // With DIFFUSION 0 each input all-pass is a pure delay, so filling the last
    // stage of each channel with a constant makes that constant the diffused
    // input while the lines (and so the feedback) are still silent: every line
    // then holds exactly its injection.
    struct Case
    {
        bool highQuality;
        int lines;
        float gain;
    };
    for (const Case c : {Case {false, 8, 0.25f}, Case {true, 16, 0.17677669f}})
    {
        SCOPED_TRACE(c.lines);
        auto reverb = preparedReverb();
        Settings s = spaceDefaults();
        s.controls[Diffusion] = 0.0f;
        const float inLeft = 0.8f;
        const float inRight = -0.3f;
        for (int k = 0; k < 2; ++k)
        {
            orvane::FxDelayLine& last = reverb->diffusers[k][5];
            for (int n = 0; n < last.length(); ++n)
                last.write(k == 0 ? inLeft : inRight);
        }
        float left = 0.0f;
        float right = 0.0f;
        run(*reverb, s, 1, c.highQuality, left, right);

        double injectedEnergy = 0.0;
        for (int i = 0; i < SpatialReverb::maxLines; ++i)
        {
            SCOPED_TRACE(i);
            if (i >= c.lines)
            {
                EXPECT_EQ(reverb->lines[i].filledCount, 0);
                continue;
            }
            const float expected = (i < c.lines / 2 ? 1.0f : -1.0f) * c.gain * (i % 2 == 0 ? inLeft : inRight);
            EXPECT_EQ(reverb->lines[i].sampleAt(1), expected);
            injectedEnergy += static_cast<double>(expected) * expected;
        }
        // Half the lines carry each channel: (N / 2) g^2 = 1 / 4 for both counts.
        EXPECT_NEAR(injectedEnergy, 0.25 * (inLeft * inLeft + inRight * inRight), 1e-6);
    }
}

TEST(SpatialReverb, DiffusionZeroPassesTheLineOutputWithoutTaps)
{
    // Frozen network (no input, no drive, integer delays) whose lines each hold a
    // constant: the main read and both taps of line i all return v_i, so the
    // output is 0.35355338 sum(sign_i (c3 + 2 g3) v_i); DIFFUSION 0 must give
    // c3 = 1, g3 = 0.
    struct Case
    {
        float diffusion;
        bool highQuality;
        float lineFactor; // c3 + 2 g3
    };
    const float g16 = 0.24f;
    const float g8 = 0.14f;
    const Case cases[] = {
        {0.0f, true, 1.0f},
        {0.0f, false, 1.0f},
        {100.0f, true, std::sqrt(1.0f - 2.0f * g16 * g16) + 2.0f * g16},
        {100.0f, false, std::sqrt(1.0f - 2.0f * g8 * g8) + 2.0f * g8},
    };
    const float leftSigns[16] = {1, 1, 1, -1, 1, -1, -1, -1, 1, -1, -1, 1, 1, -1, 1, -1};
    const float rightSigns[16] = {1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, 1, 1, -1, -1};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.diffusion << " " << c.highQuality);
        auto reverb = preparedReverb();
        Settings s = spaceDefaults();
        s.controls[Diffusion] = c.diffusion;
        s.controls[Freeze] = 1.0f;
        float left = 0.0f;
        float right = 0.0f;
        run(*reverb, s, 1, c.highQuality, left, right);

        const int lines = c.highQuality ? 16 : 8;
        double expectedLeft = 0.0;
        double expectedRight = 0.0;
        for (int i = 0; i < lines; ++i)
        {
            const float v = 0.01f * static_cast<float>(i + 1) * (i % 3 == 0 ? -1.0f : 1.0f);
            for (int n = 0; n < reverb->lines[i].length(); ++n)
                reverb->lines[i].write(v);
            expectedLeft += 0.35355338 * leftSigns[i] * c.lineFactor * v;
            expectedRight += 0.35355338 * rightSigns[i] * c.lineFactor * v;
        }
        left = 1.0f; // ignored while frozen
        right = -1.0f;
        run(*reverb, s, 1, c.highQuality, left, right);
        // Sums of 16 float products of order 0.1: a few ulps of 1e-7.
        EXPECT_NEAR(left, expectedLeft, 1e-6);
        EXPECT_NEAR(right, expectedRight, 1e-6);
    }
}

// Reverberation time of the network's impulse response (T30, see ReverbMeasure.h).
double measuredRt60(SpatialReverb& reverb, const Settings& s, int mode, bool highQuality, double seconds)
{
    const size_t frames = static_cast<size_t>(seconds * sampleRate);
    std::vector<double> energy(frames);
    for (size_t n = 0; n < frames; ++n)
    {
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
    for (const Case& c : cases)
    {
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
    for (size_t n = 0; n < excite + frozen + released; ++n)
    {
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
    for (int n = 0; n < 20000; ++n)
    {
        float l = noise(random);
        float r = noise(random);
        run(*used, s, 11, true, l, r);
    }
    used->reset();
    for (int n = 0; n < 6000; ++n)
    {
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
    for (int n = 0; n < 20000; ++n)
    {
        float l1 = n == 0 ? 1.0f : 0.0f;
        float r1 = 0.0f;
        float l2 = l1;
        float r2 = r1;
        run(*a, s, 1, true, l1, r1);
        run(*b, t, 1, true, l2, r2);
        ASSERT_EQ(l1, l2) << n;
        ASSERT_EQ(r1, r2) << n;
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a->delays[i], std::round(a->delays[i])) << i;
}

TEST(SpatialReverb, SwitchingToSixteenLinesBringsTheUpperLinesInSilent)
{
    auto reverb = preparedReverb();
    Settings s = spaceDefaults();
    float l = 0.0f;
    float r = 0.0f;
    for (int n = 0; n < 4000; ++n)
    {
        l = r = n < 200 ? 0.5f : 0.0f;
        run(*reverb, s, 1, true, l, r);
    }
    for (int n = 0; n < 100; ++n)
        run(*reverb, s, 1, false, l = 0.0f, r = 0.0f);
    l = r = 0.0f;
    run(*reverb, s, 1, true, l, r);
    // Lines 8..15 were rewound before this frame wrote their first sample.
    for (int i = 8; i < 16; ++i)
    {
        EXPECT_EQ(reverb->lines[i].filledCount, 1) << i;
        EXPECT_EQ(reverb->allpasses[i][0].filledCount, 1) << i;
    }
    EXPECT_GT(reverb->lines[0].filledCount, 4000);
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
    for (int block = 0; block < 40; ++block)
    {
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
        for (int n = 0; n < 2000; ++n)
        {
            float l = uniform(-32.0f, 32.0f);
            float r = uniform(-32.0f, 32.0f);
            run(*reverb, s, mode, highQuality, l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "seed " << seed << " block " << block;
            ASSERT_LE(std::fabs(l), 32.0f) << "seed " << seed;
            ASSERT_LE(std::fabs(r), 32.0f) << "seed " << seed;
        }
        // Lines 0..7 always run, so their phases have been wrapped into [0, 1).
        for (int i = 0; i < 16; ++i)
        {
            if (i < 8)
            {
                ASSERT_GE(reverb->phases[i], 0.0);
                ASSERT_LT(reverb->phases[i], 1.0);
            }
            ASSERT_TRUE(std::isfinite(reverb->lowBandStates[i]) && std::isfinite(reverb->highBandStates[i]));
        }
    }
}

} // namespace
