/*
 * Builds each PhaseReactorFx through preparedWith, feeds it stereo samples one at a time through
 * processSample, and checks outputs or the section coefficients, norms and channel state the
 * getters expose against closed-form values. The static helpers shape, antiderivative and
 * antialiasedShape are checked directly, with no instance. Parameters are brace-initialised by
 * position: enabled first, amount second, frequency third.
 */
#include "dsp/effects/PhaseReactorFx.h"

#include "tests/dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using orvane::PhaseReactorFx;
using Parameters = orvane::PhaseReactorFxParameters;

constexpr double kRate = 48000.0;

// Sets parameters and then prepares at the given rate (48 kHz by default), so every case starts
// from a fresh instance.
PhaseReactorFx preparedWith(const Parameters& p, double rate = kRate)
{
    PhaseReactorFx fx;
    fx.setParameters(p);
    fx.prepare(rate);
    return fx;
}

TEST(PhaseReactorFx, IdleAndDisabledReturnTheInputExactly)
{
    const Parameters cases[] = {
        {true, 0.0f, 600.0f, 0.0f, 0.0f, true, 2, true},     // idle controls
        {false, 0.9f, 600.0f, 0.8f, 0.7f, false, 1, false},  // switched off
    };
    for (const Parameters& p : cases) {
        SCOPED_TRACE(p.enabled);
        PhaseReactorFx fx = preparedWith(p);
        const auto noise = dsptest::noise(600, 7u);
        for (std::size_t n = 0; n < noise.size(); ++n) {
            // Left is scaled by 20 so that samples well outside [-1, 1] are covered too, and right
            // is inverted so the two channels differ.
            float l = noise[n] * 20.0f;
            float r = -noise[n];
            fx.processSample(l, r);
            // Comparing bit patterns makes the check exact: the output must be the very same
            // float, sign of zero included, not merely a close one.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(l), std::bit_cast<std::uint32_t>(noise[n] * 20.0f)) << n;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(-noise[n])) << n;
        }
    }
}

TEST(PhaseReactorFx, SectionCoefficientsFollowTheFormula)
{
    struct Case
    {
        double rate;
        float amount;
        float frequency;
    };
    const Case cases[] = {{48000.0, 0.6f, 600.0f},
                          {48000.0, 1.0f, 40.0f},
                          {8000.0, 0.8f, 8000.0f},
                          {96000.0, 0.3f, 2500.0f},
                          {48000.0, 0.0f, 900.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.amount << " " << c.frequency);
        PhaseReactorFx fx = preparedWith({true, c.amount, c.frequency, 0.3f, 0.2f, false, 0, true}, c.rate);
        for (std::size_t k = 0; k < 16; ++k) {
            // From 0.7 f to 1.825 f, held within [20 Hz, 0.4 fs].
            const double fk = std::clamp((0.7 + 0.075 * static_cast<double>(k)) * c.frequency, 20.0, 0.4 * c.rate);
            const double t = std::tan(std::numbers::pi * fk / c.rate);
            // Example: k = 0, f = 600 Hz at 48 kHz gives fk = 420 Hz and t ≈ 0.0275, so (t - 1)/(t
            // + 1) ≈ -0.9465 and amount 0.6 gives kappa ≈ -0.168. The lower clamp keeps the norm
            // above zero.
            const double kappa = std::clamp(1.0 + c.amount * ((t - 1.0) / (t + 1.0) - 1.0), -0.99999, 1.0);
            EXPECT_NEAR(fx.getStageCoefficient(k), kappa, 1e-6) << k;
            EXPECT_NEAR(fx.getStageNorm(k), std::sqrt(std::max(1.0 - kappa * kappa, 0.0)), 1e-5) << k;
        }
        // Amount 0 makes kappa exactly 1, so the norm sqrt(1 - 1) must come out exactly 0.
        if (c.amount == 0.0f) {
            EXPECT_EQ(fx.getStageCoefficient(0), 1.0f);
            EXPECT_EQ(fx.getStageNorm(15), 0.0f);
        }
    }
}

TEST(PhaseReactorFx, ShapeBlends)
{
    auto adaa = [](double x, double p, int curve) {
        // The antiderivative difference over the step is the curve's mean between p and x.
        return (PhaseReactorFx::antiderivative(x, curve) - PhaseReactorFx::antiderivative(p, curve)) / (x - p);
    };
    const double x = 1.7;
    const double p = 0.4;
    // Curves: soft x / sqrt(1 + x^2), hard clip, sine.
    EXPECT_DOUBLE_EQ(PhaseReactorFx::shape(x, 0), x / std::sqrt(1.0 + x * x));
    EXPECT_DOUBLE_EQ(PhaseReactorFx::shape(x, 1), 1.0);
    EXPECT_DOUBLE_EQ(PhaseReactorFx::shape(x, 2), std::sin(x));
    struct Case
    {
        float blend;
        double expected;
    };
    // The integer part of blend picks a curve and the fraction weights the next one.
    const Case cases[] = {
        {0.0f, adaa(x, p, 0)},
        {0.5f, 0.5 * adaa(x, p, 0) + 0.5 * adaa(x, p, 1)},
        {1.0f, adaa(x, p, 1)},
        {1.5f, 0.5 * adaa(x, p, 1) + 0.5 * adaa(x, p, 2)},
        {2.0f, (std::cos(p) - std::cos(x)) / (x - p)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        EXPECT_NEAR(PhaseReactorFx::antialiasedShape(x, p, c.blend), c.expected, 1e-12);
    }
    // The hard clip averaged over [0.4, 1.7]: (1.7 - 0.5 - 0.4^2 / 2) / 1.3.
    EXPECT_NEAR(PhaseReactorFx::antialiasedShape(x, p, 1.0f), (1.7 - 0.5 - 0.08) / 1.3, 1e-12);
    // Equal arguments take the curve at the midpoint.
    EXPECT_DOUBLE_EQ(PhaseReactorFx::antialiasedShape(0.3, 0.3, 2.0f), std::sin(0.3));
}

TEST(PhaseReactorFx, AmountZeroLeavesOnlyFeedbackAndShaper)
{
    // Every section passes its input, so with no drive and no clean low band the
    // output is the fed-back input: o = (1 - g)(x + g o_prev) with g = 0.65 b.
    const float b = 0.5f;
    PhaseReactorFx fx = preparedWith({true, 0.0f, 600.0f, 0.0f, b, false, 0, false});
    const auto noise = dsptest::noise(500, 9u);
    // With b = 0.5, g = 0.325, so the first output is 0.675 x.
    const float g = 0.65f * b;
    // Holds the last left output, which is the value fed back.
    float previous = 0.0f;
    for (float x : noise) {
        float l = x, r = x;
        fx.processSample(l, r);
        const float expected = (1.0f - g) * (x + g * previous);
        ASSERT_NEAR(l, expected, 1e-6f);
        previous = l;
    }
}

TEST(PhaseReactorFx, UpperSectionsStartFromSilenceAfterSwitchingOff)
{
    PhaseReactorFx fx = preparedWith({true, 0.8f, 900.0f, 0.4f, 0.3f, false, 0, true});
    const auto noise = dsptest::noise(3000, 10u);
    for (float x : noise) {
        float l = x, r = x;
        fx.processSample(l, r);
    }
    // A non-zero upper section here keeps the later all-zero check from passing trivially.
    EXPECT_NE(fx.getChannel(0).stage[12], 0.0f);
    fx.setParameters({true, 0.8f, 900.0f, 0.4f, 0.3f, false, 0, false});
    for (float x : noise) {
        float l = x, r = x;
        fx.processSample(l, r);
    }
    // With the last flag off, sections 8 to 15 stay at zero through 3000 more samples.
    for (std::size_t k = 8; k < 16; ++k)
        EXPECT_EQ(fx.getChannel(1).stage[k], 0.0f) << k;

    // The rack clears it through the same call as the other effects.
    orvane::clearAudio(fx);
    // clearAudio zeroes the lowest section and the feedback state too.
    EXPECT_EQ(fx.getChannel(0).stage[0], 0.0f);
    EXPECT_EQ(fx.getChannel(0).feedback, 0.0f);
}

}  // namespace
