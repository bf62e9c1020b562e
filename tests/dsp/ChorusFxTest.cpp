#include "dsp/effects/ChorusFx.h"

#include "tests/dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace {

using orvane::ChorusFx;
using Parameters = orvane::ChorusFxParameters;

constexpr double kRate = 48000.0;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

ChorusFx preparedWith(const Parameters& p)
{
    ChorusFx fx;
    fx.setParameters(p);
    fx.prepare(kRate);
    return fx;
}

TEST(ChorusFx, DelayFollowsTheLfoClosedForm)
{
    // Linear interpolation reproduces a linear signal exactly, so for a ramp input
    // s[n] = n / 8192 the wet output is s at n minus the delay, and the delay can be
    // read back: 0.001 fs max(delay + depth sin(2 pi (phase + offset)), 0.5) with
    // phase = n rate / fs and the right side a quarter period ahead. Rows: a plain
    // setting, and depth 20 over delay 1, which bottoms out at 0.5 ms.
    struct Case
    {
        float rateHz;
        float depthMs;
        float delayMs;
    };
    const Case cases[] = {{2.0f, 5.0f, 12.0f}, {7.0f, 20.0f, 1.0f}, {0.5f, 20.0f, 35.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rateHz << " depth " << c.depthMs << " delay " << c.delayMs);
        ChorusFx fx = preparedWith({true, c.rateHz, c.depthMs, c.delayMs, 0.0f, 1.0f});
        double maxError = 0.0;
        for (int n = 0; n < 12000; ++n) {
            const float s = static_cast<float>(n) / 8192.0f;  // exact in float
            float l = s, r = s;
            fx.processSample(l, r);
            if (n < 3000)  // lines still filling
                continue;
            const double phase = static_cast<double>(n) * c.rateHz / kRate;
            for (int side = 0; side < 2; ++side) {
                const double lfo = std::sin(2.0 * std::numbers::pi * (phase + 0.25 * side));
                const double expectedDelay = 48.0 * std::max(c.delayMs + c.depthMs * lfo, 0.5);
                const double measuredDelay = n - 8192.0 * (side == 0 ? l : r);
                maxError = std::max(maxError, std::fabs(measuredDelay - expectedDelay));
            }
        }
        // Output values up to 1.5 carry a float rounding of 6e-8, i.e. 5e-4 samples
        // of delay; the phase accumulates in double.
        EXPECT_LT(maxError, 2e-3);
    }
}

TEST(ChorusFx, FeedbackImpulseResponseIsGeometric)
{
    // Without modulation the line is a comb: echoes every D samples with gains
    // 1, g, g^2, ... (mix 1 leaves only the wet path). 10 ms is 480 samples.
    for (float feedback : {0.5f, -0.8f}) {
        SCOPED_TRACE(feedback);
        ChorusFx fx = preparedWith({true, 1.0f, 0.0f, 10.0f, feedback, 1.0f});
        for (int n = 0; n < 480 * 6; ++n) {
            float l = n == 0 ? 1.0f : 0.0f;
            float r = 0.0f;
            fx.processSample(l, r);
            const double expected = n > 0 && n % 480 == 0 ? std::pow(feedback, n / 480 - 1) : 0.0;
            ASSERT_NEAR(l, expected, 1e-6) << n;
            ASSERT_EQ(r, 0.0f);
        }
    }
}

TEST(ChorusFx, LinesHoldSixtyMillisecondsPlusGuard)
{
    struct Case
    {
        double rate;
        std::int32_t length;
    };
    const Case cases[] = {{48000.0, 2888}, {44100.0, 2654}, {kNan, 8}, {1e12, 23048}};
    for (const Case& c : cases) {
        ChorusFx fx;
        fx.prepare(c.rate);
        EXPECT_EQ(fx.getBufferLength(), c.length) << c.rate;
    }
}

TEST(ChorusFx, ParametersAreLimitedAndNonFiniteOnesTakeDefaults)
{
    ChorusFx fx;
    fx.setParameters({true, 100.0f, -3.0f, 0.0f, 2.0f, 1.5f});
    Parameters p = fx.getParameters();
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.rateHz, 8.0f);
    EXPECT_EQ(p.depth, 0.0f);
    EXPECT_EQ(p.delayMs, 1.0f);
    EXPECT_EQ(p.feedback, 0.8f);
    EXPECT_EQ(p.mix, 1.0f);
    fx.setParameters({false, kNan, kNan, std::numeric_limits<float>::infinity(), kNan, -kNan});
    p = fx.getParameters();
    EXPECT_FALSE(p.enabled);
    EXPECT_EQ(p.rateHz, 0.35f);
    EXPECT_EQ(p.depth, 5.0f);
    EXPECT_EQ(p.delayMs, 12.0f);
    EXPECT_EQ(p.feedback, 0.1f);
    EXPECT_EQ(p.mix, 0.25f);
}

TEST(ChorusFx, MixGlidesOverThirtyMilliseconds)
{
    // Mix 0 -> 1 with an all-zero line: the output is dry x (1 - mix), so it traces
    // the smoother's ramp: a straight line over trunc(48000 x 0.03f) = 1439 frames.
    ChorusFx fx = preparedWith({true, 1.0f, 0.0f, 30.0f, 0.0f, 0.0f});
    fx.setParameters({true, 1.0f, 0.0f, 30.0f, 0.0f, 1.0f});
    for (int n = 1; n <= 1439; ++n) {
        float l = 1.0f, r = 1.0f;
        fx.processSample(l, r);
        ASSERT_NEAR(l, 1.0 - n / 1439.0, 1e-5) << n;  // float steps summed 1439 times
    }
    float l = 1.0f, r = 1.0f;
    fx.processSample(l, r);
    EXPECT_EQ(l, 0.0f);  // still inside the 30 ms line: nothing has come out yet
}

}  // namespace
