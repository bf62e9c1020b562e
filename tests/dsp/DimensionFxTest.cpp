#include "dsp/effects/DimensionFx.h"

#include "tests/dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using orvane::DimensionFx;
using Parameters = orvane::DimensionFxParameters;

constexpr double kRate = 48000.0;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

DimensionFx preparedWith(const Parameters& p)
{
    DimensionFx fx;
    fx.setParameters(p);
    fx.prepare(kRate);
    return fx;
}

TEST(DimensionFx, OpposedTapsCancelTheModulationOfALinearSignal)
{
    // Taps 0 and 2 (and 1 and 3) sit at delay +- depth x lfo around the centre delay.
    // Linear interpolation is exact on a ramp, so on a ramp fed to both sides the
    // pairs average to the ramp at the centre delay: the output is the ramp delayed by
    // exactly 0.001 fs delay, with no side signal, whatever the depth and width.
    const Parameters settings[] = {{true, 2.0f, 6.0f, 14.0f, 1.0f, 1.0f}, {true, 0.3f, 2.2f, 30.0f, 0.0f, 1.0f}};
    for (const Parameters& p : settings) {
        SCOPED_TRACE(testing::Message() << "delay " << p.delayMs << " width " << p.width);
        DimensionFx fx = preparedWith(p);
        for (int n = 0; n < 8000; ++n) {
            const float s = static_cast<float>(n) / 8192.0f;
            float l = s, r = s;
            fx.processSample(l, r);
            if (n < 2500)
                continue;
            // Reads of values up to 1 round to 6e-8 each; four of them averaged.
            ASSERT_NEAR(l, (n - 48.0 * p.delayMs) / 8192.0, 3e-7) << n;
            ASSERT_NEAR(r, l, 3e-7) << n;
        }
    }
}

TEST(DimensionFx, WidthScalesTheSideFromPointThreeFiveToOneSixFive)
{
    // Mid is the same for every width; the side is scaled by 0.35 + 1.3 width, so the
    // side at width 0 and at width 1 stand in the ratio 0.35 : 1.65.
    DimensionFx narrow = preparedWith({true, 1.5f, 4.0f, 10.0f, 0.0f, 1.0f});
    DimensionFx wide = preparedWith({true, 1.5f, 4.0f, 10.0f, 1.0f, 1.0f});
    const auto l = dsptest::noise(6000, 33u);
    const auto r = dsptest::noise(6000, 34u);
    double sideEnergy = 0.0;
    for (std::size_t n = 0; n < l.size(); ++n) {
        float ln = l[n], rn = r[n], lw = l[n], rw = r[n];
        narrow.processSample(ln, rn);
        wide.processSample(lw, rw);
        // Outputs of order 1: float rounding of mid and side is about 1e-7 each.
        ASSERT_NEAR(ln + rn, lw + rw, 1e-6) << n;
        ASSERT_NEAR((ln - rn) * 1.65, (lw - rw) * 0.35, 1e-6) << n;
        sideEnergy += static_cast<double>(lw - rw) * (lw - rw);
    }
    EXPECT_GT(sideEnergy, 1.0);  // the comparison above was not between two silences
}

TEST(DimensionFx, LinesHoldFiftyMillisecondsPlusGuard)
{
    struct Case
    {
        double rate;
        std::int32_t length;
    };
    const Case cases[] = {
        {48000.0, 2408}, {96000.0, 4808}, {-1.0, 8}, {std::numeric_limits<double>::infinity(), 19208}};
    for (const Case& c : cases) {
        DimensionFx fx;
        fx.prepare(c.rate);
        EXPECT_EQ(fx.getBufferLength(), c.length) << c.rate;
    }
}

TEST(DimensionFx, ParametersAreLimitedAndNonFiniteOnesTakeDefaults)
{
    DimensionFx fx;
    fx.setParameters({true, 0.0f, 10.0f, 1.0f, -1.0f, 2.0f});
    Parameters p = fx.getParameters();
    EXPECT_EQ(p.rateHz, 0.03f);
    EXPECT_EQ(p.depth, 6.0f);
    EXPECT_EQ(p.delayMs, 6.0f);
    EXPECT_EQ(p.width, 0.0f);
    EXPECT_EQ(p.mix, 1.0f);
    fx.setParameters({true, kNan, kNan, kNan, kNan, std::numeric_limits<float>::infinity()});
    p = fx.getParameters();
    EXPECT_EQ(p.rateHz, 0.28f);
    EXPECT_EQ(p.depth, 2.2f);
    EXPECT_EQ(p.delayMs, 14.0f);
    EXPECT_EQ(p.width, 0.85f);
    EXPECT_EQ(p.mix, 0.35f);
}

}  // namespace
