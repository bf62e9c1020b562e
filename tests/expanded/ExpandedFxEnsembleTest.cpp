#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

enum EnsembleControl
{
    kRate = 0,
    kDepth,
    kDelay,
    kFeedback,
    kWidth,
    kVoices,
    kShape
};
enum EnsembleDetail
{
    kTone = 0,
    kLowCut,
    kDrift,
    kStereoPhase,
    kSecondRate,
    kSecondDepth,
    kCrossFeed = 9,
    kDrive = 11
};

// Low-cut gain on the first sample of an impulse: y = z - state with the state
// having moved c towards z, c = 1 - exp(-2 pi fc / fs).
double lowCutFirstSample(double cutoffHz, double rate) { return std::exp(-2.0 * std::numbers::pi * cutoffHz / rate); }

ExpandedFxParameters fixedDelay(int mode, float delayMs)
{
    ExpandedFxParameters p = defaultsOf(FxType::Ensemble);
    p.mode = mode;
    p.controls[kDepth] = 0.0f;
    p.controls[kDelay] = delayMs;
    p.controls[kFeedback] = 0.0f;
    p.controls[kWidth] = 100.0f;
    p.detail[kSecondDepth] = 0.0f;
    p.detail[kTone] = 20000.0f;  // at or above 19999 Hz the tone low-pass is bypassed
    p.detail[kLowCut] = 10.0f;
    return p;
}

TEST(ExpandedFxEnsemble, ImpulseReturnsAtExactlyDelayWithDepthZero)
{
    struct Case
    {
        int mode;
        float delayMs;
        double rate;
        bool cubic;
        int voices;
    };
    const Case cases[] = {
        {0, 10.0f, 48000.0, false, 4}, {0, 10.0f, 48000.0, false, 2}, {0, 10.0f, 48000.0, true, 6},
        {1, 14.0f, 48000.0, true, 3},  {2, 20.0f, 44100.0, false, 4}, {5, 35.0f, 96000.0, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " delay " << c.delayMs << " ms at " << c.rate);
        ExpandedFxParameters p = fixedDelay(c.mode, c.delayMs);
        p.cubicReads = c.cubic;
        p.controls[kVoices] = static_cast<float>(c.voices);
        auto slot = makeSlot(c.rate, FxType::Ensemble, p);
        const auto delay = static_cast<std::size_t>(std::lround(c.delayMs * c.rate / 1000.0));
        const Stereo out = run(*slot, impulse(delay + 50), impulse(delay + 50));
        for (std::size_t n = 0; n < delay; ++n) {
            ASSERT_EQ(out.left[n], 0.0f) << n;
            ASSERT_EQ(out.right[n], 0.0f) << n;
        }
        // Every voice reads the same sample, so the weighted mean is that sample; only
        // the low cut touches it. Float arithmetic on values near 1: 1e-6.
        const double expected = lowCutFirstSample(10.0, c.rate);
        EXPECT_NEAR(out.left[delay], expected, 1e-6);
        EXPECT_NEAR(out.right[delay], expected, 1e-6);
        // Next sample: only the low cut's undershoot, about its coefficient (1.3e-3
        // at 10 Hz and 48 kHz).
        EXPECT_LT(std::fabs(out.left[delay + 1]), 2e-3);
    }
}

TEST(ExpandedFxEnsemble, InvertedCrossFedFeedbackReachesBothRows)
{
    // FEEDBACK -80 % with CROSS FEED 50 %: the left-only echo is written back,
    // inverted, half into each row, so the second echo is the same on both sides.
    ExpandedFxParameters p = fixedDelay(0, 10.0f);
    p.controls[kFeedback] = -80.0f;
    p.detail[kCrossFeed] = 50.0f;
    auto slot = makeSlot(48000.0, FxType::Ensemble, p);
    const std::size_t delay = 480;
    const Stereo out = run(*slot, impulse(3 * delay), std::vector<float>(3 * delay, 0.0f));
    const double g = lowCutFirstSample(10.0, 48000.0);
    EXPECT_NEAR(out.left[delay], g, 1e-6);
    EXPECT_NEAR(out.right[delay], 0.0, 1e-6);
    // Second pass: -0.8 x (0.5 x first echo) through the low cut again. The left low
    // cut still carries the first echo's state (about 1e-3 after 480 samples at 10 Hz).
    const double second = -0.4 * g * g;
    EXPECT_NEAR(out.left[2 * delay], second, 2e-3);
    EXPECT_NEAR(out.right[2 * delay], second, 1e-6);
    EXPECT_LT(out.left[2 * delay], -0.35);
}

TEST(ExpandedFxEnsemble, WidthZeroGivesTwoIdenticalMonoOutputs)
{
    ExpandedFxParameters p = defaultsOf(FxType::Ensemble);
    p.controls[kWidth] = 0.0f;
    auto slot = makeSlot(48000.0, FxType::Ensemble, p);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> left(4000), right(4000);
    for (std::size_t n = 0; n < left.size(); ++n) {
        left[n] = dist(rng);
        right[n] = dist(rng);
    }
    const Stereo out = run(*slot, left, right);
    EXPECT_EQ(out.left, out.right);
    EXPECT_GT(energy(out.left, 2000, 4000), 1.0);
}

TEST(ExpandedFxEnsemble, RunsRepeatAfterResetAndMatchAFreshSlot)
{
    // Drift draws from the slot's seeded generator, so a reset replays it exactly.
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        ExpandedFxParameters p = defaultsOf(FxType::Ensemble);
        p.mode = mode;
        p.controls[kDepth] = 12.0f;
        p.controls[kRate] = 1.3f;
        p.controls[kShape] = 0.0f;
        p.detail[kDrift] = 100.0f;
        p.detail[kDrive] = 9.0f;
        p.cubicReads = true;
        std::vector<float> left(30000), right(30000);
        for (std::size_t n = 0; n < left.size(); ++n) {
            left[n] = 0.4f * std::sin(0.031f * static_cast<float>(n));
            right[n] = 0.3f * std::sin(0.017f * static_cast<float>(n));
        }
        auto slot = makeSlot(48000.0, FxType::Ensemble, p);
        const Stereo first = run(*slot, left, right);
        slot->reset();
        const Stereo second = run(*slot, left, right);
        auto fresh = makeSlot(48000.0, FxType::Ensemble, p);
        const Stereo third = run(*fresh, left, right);
        EXPECT_EQ(first.left, second.left);
        EXPECT_EQ(first.right, second.right);
        EXPECT_EQ(first.left, third.left);
        EXPECT_GT(energy(first.left, 10000, 30000), 1.0);
    }
}

TEST(ExpandedFxEnsemble, ModulatedDelaysStayWithinTheirRange)
{
    // DEPTH 20 ms of LFO plus 4 ms of second LFO around DELAY 1 ms: the delay is held
    // at 0.5 ms or more, so an impulse never comes back before 0.5 ms (24 samples).
    for (int shape = 0; shape < 4; ++shape) {
        SCOPED_TRACE(shape);
        ExpandedFxParameters p = defaultsOf(FxType::Ensemble);
        p.controls[kDepth] = 20.0f;
        p.controls[kDelay] = 1.0f;
        p.controls[kShape] = static_cast<float>(shape);
        p.controls[kFeedback] = 0.0f;
        p.detail[kSecondDepth] = 4.0f;
        p.detail[kTone] = 20000.0f;
        auto slot = makeSlot(48000.0, FxType::Ensemble, p);
        const Stereo out = run(*slot, impulse(4000), impulse(4000));
        for (std::size_t n = 0; n < 23; ++n)
            ASSERT_EQ(out.left[n], 0.0f) << n;
        EXPECT_GT(energy(out.left, 23, 4000), 0.0);
    }
}

}  // namespace
