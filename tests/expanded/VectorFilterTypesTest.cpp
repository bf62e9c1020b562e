// The engine path's equalizer (type 48), contour peak (54), vector phase (39) and
// resonant phase (42): their control laws against reference sections and closed
// forms, a new rate, the limits of their settings, and hostile input.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/fx/expanded/ParametricSection.h"
#include "modules/fx/expanded/ResonantPhaseFilter.h"
#include "modules/fx/expanded/VectorPeakFilter.h"
#include "modules/fx/expanded/VectorPhase.h"
#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

using namespace slot_test;

namespace {

constexpr double kPi = 3.14159265358979323846;

double rms(const std::vector<float>& x, std::size_t from)
{
    return std::sqrt(energy(x, from, x.size()) / static_cast<double>(x.size() - from));
}

// The value the slot maps control i of a record to.
float mapped(FxType type, const ExpandedFxParameters& p, int i)
{
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(static_cast<int>(type), p.mode);
    return static_cast<float>(
        orvane::mapCoreControl(spec.controls[static_cast<std::size_t>(i)], p.controls[static_cast<std::size_t>(i)]));
}

TEST(VectorFilterTypes, EqualizerBandsFollowTheirTypesAndResonanceLaws)
{
    // Shelves take Q 0.4 + 1.7416 r^3, the bell and the pass filters 0.1 + 18.9 r^4:
    // LOW TYPE 0 at resonance 0 is a Q 0.4 shelf, LOW TYPE 1 at 100 % a Q 19 bell.
    // HIGH TYPE 2 is a low-pass that ignores HIGH GAIN.
    using PS = orvane::ParametricSection;
    struct Case
    {
        double lowType, lowResonance, highType, highResonance;
        int lowResponse, highResponse;
        float lowQ, highQ;
    };
    const Case cases[] = {
        {0, 0, 0, 100, PS::kLowShelf, PS::kHighShelf, 0.4f, 2.141592653589793f},
        {1, 100, 1, 0, PS::kPeaking, PS::kPeaking, 19.0f, 0.1f},
        {2, 50, 2, 50, PS::kHighPass, PS::kLowPass, 1.28125f, 1.28125f},
        {0.4, 50, 1.6, 100, PS::kLowShelf, PS::kLowPass, 0.6176990817f, 19.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "low type " << c.lowType << ", high type " << c.highType);
        const ExpandedFxParameters p =
            engineParameters(FxType::VectorEqualizer, 0,
                             {180.0, 9.0, c.lowResonance, 4000.0, -7.0, c.highResonance, c.lowType, c.highType});
        auto slot = makeSlot(48000.0, FxType::VectorEqualizer, p);
        const Stereo noise = noisePair(4800, 3);
        const Stereo out = run(*slot, noise.left, noise.right);

        PS low, high;
        const auto m = [&](int i) { return mapped(FxType::VectorEqualizer, p, i); };
        low.set(48000.0, c.lowResponse, m(0), m(1), c.lowQ);
        high.set(48000.0, c.highResponse, m(3), m(4), c.highQ);
        for (std::size_t n = 0; n < noise.left.size(); ++n) {
            const float l = high.process(low.process(noise.left[n], 0), 0);
            const float r = high.process(low.process(noise.right[n], 1), 1);
            // Q from the law in double, stored as float like the reference's: a few
            // float roundings apart at most.
            ASSERT_NEAR(out.left[n], l, 1e-5f * (1.0f + std::fabs(l))) << n;
            ASSERT_NEAR(out.right[n], r, 1e-5f * (1.0f + std::fabs(r))) << n;
        }
    }

    // The low-pass's gain control does nothing.
    auto lifted = makeSlot(48000.0, FxType::VectorEqualizer,
                           engineParameters(FxType::VectorEqualizer, 0, {100, 0, 50, 3000, 24, 50, 0, 2}));
    auto cut = makeSlot(48000.0, FxType::VectorEqualizer,
                        engineParameters(FxType::VectorEqualizer, 0, {100, 0, 50, 3000, -24, 50, 0, 2}));
    const Stereo noise = noisePair(2000, 4);
    EXPECT_EQ(run(*lifted, noise.left, noise.right).left, run(*cut, noise.left, noise.right).left);
}

TEST(VectorFilterTypes, ANewRateRedesignsTheFilters)
{
    // Prepared at 48 kHz, then at 96 kHz with the same record, the tap and peak
    // filters play exactly as a slot prepared at 96 kHz from the start: no
    // coefficient survives from the old rate (a stale peak would sit an octave up).
    struct Case
    {
        FxType type;
        std::vector<double> controls;
    };
    const Case cases[] = {
        {FxType::VectorTap, {1000.0, 80.0, 0.0}},
        {FxType::VectorPeak, {1000.0, 80.0, 0.0, 0.0}},
        {FxType::VectorPeak, {1000.0, 95.0, 40.0, 30.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type));
        const ExpandedFxParameters p = engineParameters(c.type, 0, c.controls);
        auto moved = makeSlot(48000.0, c.type, p);
        const Stereo noise = noisePair(4800, 9);
        (void)run(*moved, noise.left, noise.right);
        moved->prepare(96000.0);
        auto fresh = makeSlot(96000.0, c.type, p);
        const std::vector<float> in = impulse(9600);
        const Stereo a = run(*moved, in, in);
        const Stereo b = run(*fresh, in, in);
        ASSERT_EQ(a.left, b.left);
        ASSERT_EQ(a.right, b.right);
    }

    // And the peak sits at 1 kHz at 96 kHz.
    auto peak =
        makeSlot(48000.0, FxType::VectorPeak, engineParameters(FxType::VectorPeak, 0, {1000.0, 90.0, 0.0, 0.0}));
    peak->prepare(96000.0);
    const std::size_t second = 96000;
    const std::vector<float> tone1k = response_test::sine(second, 1000.0, 96000.0, 0.5);
    const std::vector<float> tone2k = response_test::sine(second, 2000.0, 96000.0, 0.5);
    const Stereo at1k = run(*peak, tone1k, tone1k);
    peak->reset();
    const Stereo at2k = run(*peak, tone2k, tone2k);
    EXPECT_GT(rms(at1k.left, second / 2), 4.0 * rms(at2k.left, second / 2));
}

TEST(VectorFilterTypes, PeakFilterSettingsAreLimited)
{
    // Cutoff above 0.44 x rate plays as 0.44 x rate, resonance 1 as 0.995, a cutoff
    // that is not a number as 1000 Hz; at 0.44 x rate and no resonance (the damping
    // held at its stability bound) a long run of noise stays bounded.
    struct Case
    {
        float cutoff, resonance, sameCutoff, sameResonance;
    };
    const Case cases[] = {
        {30000.0f, 0.5f, 21120.0f, 0.5f},
        {2000.0f, 1.0f, 2000.0f, 0.995f},
        {std::nanf(""), 0.3f, 1000.0f, 0.3f},
        {0.1f, std::nanf(""), 1.0f, 0.0f},
    };
    const Stereo noise = noisePair(48000, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " resonance " << c.resonance);
        orvane::VectorPeakFilter a, b;
        a.prepare(48000.0);
        b.prepare(48000.0);
        a.set(c.cutoff, c.resonance, 0.2f, 0.5f);
        b.set(c.sameCutoff, c.sameResonance, 0.2f, 0.5f);
        for (float x : noise.left)
            ASSERT_EQ(a.process(x), b.process(x));
    }

    orvane::VectorPeakFilter edge;
    edge.prepare(48000.0);
    edge.set(21120.0f, 0.0f, 0.0f, 0.0f);
    float loudest = 0.0f;
    for (int pass = 0; pass < 10; ++pass)
        for (float x : noise.left)
            loudest = std::max(loudest, std::fabs(edge.process(x)));
    EXPECT_LT(loudest, 8.0f);
    // A sample that is not a number clears the filter, which then plays on.
    EXPECT_EQ(edge.process(std::nanf("")), 0.0f);
    EXPECT_TRUE(std::isfinite(edge.process(0.5f)));
}

TEST(VectorFilterTypes, InversePhaseIsTheExactNegation)
{
    // With feedback the loop itself is not inverted: the two modes differ only in
    // the output's sign, sample for sample.
    const Stereo noise = noisePair(9600, 21);
    const std::vector<double> controls{600.0, 70.0, 80.0};
    auto feedback = makeSlot(48000.0, FxType::VectorPhase, engineParameters(FxType::VectorPhase, 0, controls));
    auto inverse = makeSlot(48000.0, FxType::VectorPhase, engineParameters(FxType::VectorPhase, 1, controls));
    const Stereo a = run(*feedback, noise.left, noise.right);
    const Stereo b = run(*inverse, noise.left, noise.right);
    for (std::size_t n = 0; n < a.left.size(); ++n) {
        ASSERT_EQ(b.left[n], -a.left[n]) << n;
        ASSERT_EQ(b.right[n], -a.right[n]) << n;
    }
    EXPECT_GT(energy(a.left, 0, a.left.size()), 100.0);
}

TEST(VectorFilterTypes, PhaseNetworkStagesAndTheirSpread)
{
    // SPREAD 0 gives eight equal stages; with spread they come in four pairs. Below
    // 20 Hz the centre is held at 20.0023 Hz. Without feedback the network passes
    // every frequency at its level (all-pass).
    orvane::VectorPhase phase;
    phase.prepare(48000.0);
    phase.set(1000.0f, 0.0f, 0.0f, false);
    for (double c : phase.coefficients())
        EXPECT_EQ(c, phase.coefficients()[0]);
    phase.set(1000.0f, 100.0f, 0.0f, false);
    const auto spread = phase.coefficients();
    for (std::size_t i = 0; i < 8; i += 2) {
        EXPECT_EQ(spread[i], spread[i + 1]);
        if (i > 0) {
            EXPECT_NE(spread[i], spread[i - 2]);
        }
    }
    phase.set(10.0f, 0.0f, 0.0f, false);
    const auto low = phase.coefficients();
    phase.set(-5.0f, 0.0f, 0.0f, false);
    EXPECT_EQ(phase.coefficients(), low);
    const double q = std::sin(kPi * 20.00232334090625 / 48000.0);
    EXPECT_DOUBLE_EQ(low[0], (2.0 * q - 1.0) / (2.0 * q + 1.0));

    for (double hz : {50.0, 700.0, 5000.0, 15000.0}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        auto slot = makeSlot(48000.0, FxType::VectorPhase, engineParameters(FxType::VectorPhase, 0, {800, 100, 0}));
        const std::vector<float> in = response_test::sine(48000, hz, 48000.0, 0.5);
        const Stereo out = run(*slot, in, in);
        EXPECT_NEAR(rms(out.left, 24000) / rms(in, 24000), 1.0, 1e-3);
    }
}

TEST(VectorFilterTypes, ResonantPhaseSettings)
{
    // RESONANCE 100 % is held at 0.9995, so the loop still decays; the cutoff is held
    // within 8 Hz .. 0.45 x rate; a negative or non-finite drive is no drive.
    orvane::ResonantPhaseFilter f;
    f.prepare(48000.0);
    f.set(425.0, 100.0, 0.0);
    EXPECT_EQ(f.resonance(), 0.9995);
    f.set(425.0, 1e9, -3.0);
    EXPECT_EQ(f.resonance(), 0.9995);
    EXPECT_EQ(f.driveGain(), 1.0);
    f.set(1.0, std::nan(""), 60.0);
    EXPECT_EQ(f.resonance(), 0.0);
    EXPECT_DOUBLE_EQ(f.driveGain(), std::pow(10.0, 32.0 / 20.0));
    EXPECT_DOUBLE_EQ(f.allPassCoefficient(), 1.0 - std::tan(kPi * 8.0 / 48000.0));
    f.set(30000.0, 0.0, std::nan(""));
    EXPECT_DOUBLE_EQ(f.allPassCoefficient(), 1.0 - kPi / 2.0);  // tan(0.45 pi) is held at pi / 2
    EXPECT_EQ(f.driveGain(), 1.0);

    // At 0.9995 around two all-passes of some 70 frames' delay each, the ring falls by
    // about 0.7 in energy a second; a loop gain of 1 would hold it.
    auto slot = makeSlot(48000.0, FxType::VectorResonantPhase,
                         engineParameters(FxType::VectorResonantPhase, 0, {425.0, 100.0, 0.0}));
    const Stereo out = run(*slot, impulse(144000), impulse(144000));
    const double second = energy(out.left, 48000, 96000);
    const double third = energy(out.left, 96000, 144000);
    EXPECT_GT(third, 0.0);
    EXPECT_LT(third, 0.8 * second);
}

}  // namespace
