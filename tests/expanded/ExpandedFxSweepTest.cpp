// The phaser of Sweep (type 24) and the flanger of Comb (type 25), driven through the
// slot as a host drives it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using response_test::sineLevelDb;

enum PhaserControl
{
    kPhaserRate = 0,
    kPhaserDepth,
    kCenter,
    kPhaserFeedback,
    kPhaserStereo,
    kPhaserShape,
    kOutput
};
enum PhaserDetail
{
    kSpread = 0,
    kPhaserTone,
    kPhaserLowCut,
    kPhaserDrive,
    kEnvelopeDepth,
    kDepthMotion,
    kRateMotion
};
enum FlangerControl
{
    kFlangerRate = 0,
    kFlangerDepth,
    kDelay,
    kFlangerFeedback,
    kFlangerStereo,
    kWidth,
    kFlangerShape
};
enum FlangerDetail
{
    kFlangerTone = 0,
    kFlangerLowCut,
    kFlangerDrive,
    kSecondDepth,
    kSecondRate,
    kTzInvert
};

ExpandedFxParameters staticPhaser(int mode, float centerHz, float spreadOctaves)
{
    ExpandedFxParameters p = defaultsOf(FxType::Sweep);
    p.mode = mode;
    p.controls[kPhaserDepth] = 0.0f;
    p.controls[kCenter] = centerHz;
    p.controls[kPhaserFeedback] = 0.0f;
    p.detail[kSpread] = spreadOctaves;
    p.detail[kPhaserDrive] = 0.0f;
    p.detail[kEnvelopeDepth] = 0.0f;
    p.detail[kDepthMotion] = 0.0f;
    return p;
}

ExpandedFxParameters staticFlanger(int mode, float delayMs)
{
    ExpandedFxParameters p = defaultsOf(FxType::Comb);
    p.mode = mode;
    p.controls[kFlangerDepth] = 0.0f;
    p.controls[kDelay] = delayMs;
    p.controls[kFlangerFeedback] = 0.0f;
    p.controls[kWidth] = 100.0f;
    p.detail[kFlangerDrive] = 0.0f;
    p.detail[kSecondDepth] = 0.0f;
    return p;
}

// Level of the slot's steady response to a sine, after the all-passes have settled.
double steadySineDb(double rate, FxType type, const ExpandedFxParameters& p, double frequencyHz)
{
    auto slot = makeSlot(rate, type, p);
    const auto length = static_cast<std::size_t>(rate * 0.5);
    const std::vector<float> x = response_test::sine(length, frequencyHz, rate, 0.5);
    const Stereo out = run(*slot, x, x);
    EXPECT_NEAR(sineLevelDb(out.left, length / 2, length), sineLevelDb(out.right, length / 2, length), 1e-9);
    return sineLevelDb(out.left, length / 2, length) - 20.0 * std::log10(0.5);
}

// ---- phaser -------------------------------------------------------------------------

TEST(ExpandedFxSweep, TwoStagesCancelAtTheirCentreAndPassFarFromIt)
{
    struct Case
    {
        float centerHz;
        double rate;
    };
    const Case cases[] = {{300.0f, 48000.0}, {1000.0f, 44100.0}, {4000.0f, 96000.0}, {2500.0f, 8000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centerHz << " Hz at " << c.rate);
        const ExpandedFxParameters p = staticPhaser(0, c.centerHz, 0.0f);
        // Two stages turn the phase by 180 degrees at the centre: the dry and phased
        // halves cancel.
        EXPECT_LT(steadySineDb(c.rate, FxType::Sweep, p, c.centerHz), -40.0);
        EXPECT_GT(steadySineDb(c.rate, FxType::Sweep, p, c.centerHz / 16.0), -0.5);
    }
}

TEST(ExpandedFxSweep, StageSpreadPlacesTheStagesAroundTheCentre)
{
    // Two stages spread s octaves sit at CENTER x 2^(-s/2) and x 2^(s/2); their sum
    // turns 180 degrees where tan(pi f / fs) is the geometric mean of the stages' tans.
    const double rate = 48000.0;
    for (const float spread : {1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(testing::Message() << "spread " << spread);
        const double center = 1200.0;
        const double t1 = std::tan(std::numbers::pi * center * std::exp2(-spread / 2.0) / rate);
        const double t2 = std::tan(std::numbers::pi * center * std::exp2(spread / 2.0) / rate);
        const double notch = rate / std::numbers::pi * std::atan(std::sqrt(t1 * t2));
        const ExpandedFxParameters p = staticPhaser(0, static_cast<float>(center), spread);
        EXPECT_LT(steadySineDb(rate, FxType::Sweep, p, notch), -40.0);
    }
    // Sixteen stages without spread all sit on the centre: an even count of 180-degree
    // pairs turns the centre by a whole number of turns, so it passes at full level.
    EXPECT_GT(steadySineDb(48000.0, FxType::Sweep, staticPhaser(4, 1200.0f, 0.0f), 1200.0), -0.01);
}

TEST(ExpandedFxSweep, OutputGainScalesTheMixAndDepthSweepsTheNotch)
{
    ExpandedFxParameters p = staticPhaser(0, 1000.0f, 0.0f);
    const double plain = steadySineDb(48000.0, FxType::Sweep, p, 100.0);
    p.controls[kOutput] = -6.0f;
    EXPECT_NEAR(steadySineDb(48000.0, FxType::Sweep, p, 100.0) - plain, -6.0, 1e-3);

    // A square LFO held in its upper half (0.01 Hz) raises the stages by DEPTH x 0.025
    // octaves: at DEPTH 40 the notch moves up one octave.
    p = staticPhaser(0, 1000.0f, 0.0f);
    p.controls[kPhaserRate] = 0.01f;
    p.controls[kPhaserShape] = 2.0f;
    p.controls[kPhaserStereo] = 0.0f;
    p.controls[kPhaserDepth] = 40.0f;
    EXPECT_LT(steadySineDb(48000.0, FxType::Sweep, p, 2000.0), -40.0);
    EXPECT_GT(steadySineDb(48000.0, FxType::Sweep, p, 1000.0), -12.0);
}

// ---- flanger ------------------------------------------------------------------------

TEST(ExpandedFxComb, StaticDelayMixesTheInputWithItsEcho)
{
    struct Case
    {
        int mode;
        float delayMs;
        double rate;
        bool cubic;
        float sign;
    };
    const Case cases[] = {
        {0, 2.0f, 48000.0, false, 1.0f},  {0, 10.0f, 44100.0, true, 1.0f}, {2, 2.0f, 48000.0, true, -1.0f},
        {2, 5.0f, 96000.0, false, -1.0f}, {0, 0.5f, 8000.0, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " delay " << c.delayMs << " ms at " << c.rate);
        ExpandedFxParameters p = staticFlanger(c.mode, c.delayMs);
        p.cubicReads = c.cubic;
        auto slot = makeSlot(c.rate, FxType::Comb, p);
        const auto delay = static_cast<std::size_t>(std::lround(c.delayMs * c.rate / 1000.0));
        const Stereo out = run(*slot, impulse(delay + 40), impulse(delay + 40));
        for (std::size_t n = 0; n < out.left.size(); ++n) {
            const float expected = n == 0 ? 0.5f : (n == delay ? 0.5f * c.sign : 0.0f);
            ASSERT_NEAR(out.left[n], expected, 1e-6) << n;
            ASSERT_NEAR(out.right[n], expected, 1e-6) << n;
        }
    }
    // The comb's notches: odd multiples of 1 / (2 DELAY) for the classic flanger,
    // even multiples (and DC) for the negative one.
    const double rate = 48000.0;
    const ExpandedFxParameters classic = staticFlanger(0, 2.0f);
    const ExpandedFxParameters negative = staticFlanger(2, 2.0f);
    EXPECT_LT(steadySineDb(rate, FxType::Comb, classic, 250.0), -60.0);
    EXPECT_LT(steadySineDb(rate, FxType::Comb, classic, 750.0), -60.0);
    EXPECT_NEAR(steadySineDb(rate, FxType::Comb, classic, 500.0), 0.0, 1e-3);
    EXPECT_LT(steadySineDb(rate, FxType::Comb, negative, 500.0), -60.0);
    EXPECT_NEAR(steadySineDb(rate, FxType::Comb, negative, 250.0), 0.0, 1e-3);
}

TEST(ExpandedFxComb, TimesBelowATenthOfAMillisecondReadATenth)
{
    // A saw LFO starting at its bottom holds DEPTH x l near -DEPTH: 0.1 - 1 ms reads
    // 0.1 ms, 4 frames at 40 kHz.
    ExpandedFxParameters p = staticFlanger(0, 0.1f);
    p.controls[kFlangerDepth] = 1.0f;
    p.controls[kFlangerShape] = 3.0f;
    p.controls[kFlangerRate] = 0.01f;
    auto slot = makeSlot(40000.0, FxType::Comb, p);
    const Stereo out = run(*slot, impulse(20), impulse(20));
    EXPECT_NEAR(out.left[0], 0.5f, 1e-6);
    EXPECT_NEAR(out.left[4], 0.5f, 1e-6);
    EXPECT_NEAR(out.left[3] + out.left[5], 0.0f, 1e-6);
}

TEST(ExpandedFxComb, ThroughZeroCancelsWhereTheSweepMeetsTheReference)
{
    const Stereo in = noisePair(6000, 5);
    const std::vector<float>& x = in.left;
    const std::vector<float>& y = in.right;
    ExpandedFxParameters p = staticFlanger(1, 2.0f);  // DELAY plays no part here
    p.detail[kTzInvert] = 1.0f;
    auto inverted = makeSlot(48000.0, FxType::Comb, p);
    const Stereo cancelled = run(*inverted, x, y);
    for (std::size_t n = 0; n < x.size(); ++n) {
        ASSERT_EQ(cancelled.left[n], 0.0f) << n;
        ASSERT_EQ(cancelled.right[n], 0.0f) << n;
    }

    // Without the inversion both read the same 10 ms: the input, 480 frames late.
    p.detail[kTzInvert] = 0.0f;
    auto plain = makeSlot(48000.0, FxType::Comb, p);
    const Stereo delayed = run(*plain, x, y);
    for (std::size_t n = 0; n < x.size(); ++n) {
        ASSERT_NEAR(delayed.left[n], n < 480 ? 0.0f : x[n - 480], 1e-6) << n;
        ASSERT_NEAR(delayed.right[n], n < 480 ? 0.0f : y[n - 480], 1e-6) << n;
    }
}

TEST(ExpandedFxComb, WidthNarrowsTowardsTheMid)
{
    const Stereo in = noisePair(3000, 7);
    const std::vector<float>& x = in.left;
    const std::vector<float>& y = in.right;
    ExpandedFxParameters p = defaultsOf(FxType::Comb);
    p.controls[kWidth] = 0.0f;
    auto slot = makeSlot(48000.0, FxType::Comb, p);
    const Stereo out = run(*slot, x, y);
    EXPECT_EQ(out.left, out.right);
    EXPECT_GT(energy(out.left, 0, out.left.size()), 1.0);
}

}  // namespace
