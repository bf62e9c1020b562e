#include "modules/shared/TanhAdaa.h"
#include "modules/shared/TanhCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using ov25::curveLogCosh;
using ov25::curveTanh;

double exactLogCosh(double x)
{
    const double h = std::sinh(0.5 * x);
    return std::log1p(2.0 * h * h);
}

// Dense sweep of both tables against their closed forms. A cubic Hermite
// segment of width h errs by at most h^4 / 384 max|f''''|; with h = 1/256,
// max|tanh''''| < 4.1 and max|ln cosh''''| = max|tanh'''| = 2 that is below
// 2.6e-12, so 5e-12 leaves room only for rounding.
TEST(TanhCurves, MatchTheirClosedFormsOverTheWholeRange)
{
    double worstTanh = 0.0;
    double worstLogCosh = 0.0;
    for (int i = 0; i < 8 * 256 * 16; ++i) {
        const double x = i / (256.0 * 16.0) + 1.0 / 7919.0;
        if (x >= 8.0)
            break;
        worstTanh = std::fmax(worstTanh, std::fabs(curveTanh(x) - std::tanh(x)));
        worstTanh = std::fmax(worstTanh, std::fabs(curveTanh(-x) - std::tanh(-x)));
        worstLogCosh = std::fmax(worstLogCosh, std::fabs(curveLogCosh(x) - exactLogCosh(x)));
        worstLogCosh = std::fmax(worstLogCosh, std::fabs(curveLogCosh(-x) - exactLogCosh(x)));
    }
    EXPECT_LT(worstTanh, 5e-12);
    EXPECT_LT(worstLogCosh, 5e-12);
}

TEST(TanhCurves, LookupEdges)
{
    EXPECT_EQ(curveTanh(0.0), 0.0);
    EXPECT_NEAR(curveTanh(1.0), std::tanh(1.0), 1e-12);
    EXPECT_EQ(curveTanh(-0.37), -curveTanh(0.37));

    // 7.999 lies in the last segment; its value is that segment's cubic.
    const ov25::CurveSegment& last = ov25::tanhCurve()[2047];
    const double t = 256.0 * 7.999 - 2047.0;
    EXPECT_EQ(curveTanh(7.999), last.c0 + t * (last.c1 + t * (last.c2 + t * last.c3)));
    // From 8 on the library takes over.
    EXPECT_EQ(curveTanh(8.0), std::tanh(8.0));
    EXPECT_EQ(curveTanh(-12.0), std::tanh(-12.0));
    EXPECT_TRUE(std::isnan(curveTanh(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_NEAR(curveLogCosh(30.0), 30.0 - std::log(2.0), 1e-12);

    // Segment ends meet: both sides of a knot agree to rounding.
    for (int i = 1; i < 2048; i += 97) {
        const ov25::CurveSegment& a = ov25::logCoshCurve()[static_cast<std::size_t>(i - 1)];
        const ov25::CurveSegment& b = ov25::logCoshCurve()[static_cast<std::size_t>(i)];
        EXPECT_NEAR(a.c0 + a.c1 + a.c2 + a.c3, b.c0, 1e-14) << "knot " << i;
    }
}

TEST(TanhAdaa, FirstCallsAndLimits)
{
    ov25::TanhAdaa shaper;
    EXPECT_EQ(shaper.tick(0.7), curveTanh(0.7));
    // Two equal inputs in a row: the midpoint rule, tanh of that input.
    EXPECT_EQ(shaper.tick(0.7), curveTanh(0.7));

    // An infinite input counts as 0, not as the limit 40.
    ov25::TanhAdaa infinite;
    EXPECT_EQ(infinite.tick(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(infinite.lastInput, 0.0);
    ov25::TanhAdaa nan;
    EXPECT_EQ(nan.tick(std::numeric_limits<double>::quiet_NaN()), 0.0);

    ov25::TanhAdaa large;
    large.tick(50.0);
    EXPECT_EQ(large.lastInput, 40.0);
    large.tick(-50.0);
    EXPECT_EQ(large.lastInput, -40.0);
    // Mean of tanh over [-40, 40] is 0 by symmetry.
    EXPECT_NEAR(large.tick(40.0), 0.0, 1e-12);

    large.reset();
    EXPECT_FALSE(large.primed);
    EXPECT_EQ(large.tick(0.2), curveTanh(0.2));
}

// The output is the mean of tanh over each input step, checked against a
// Simpson integration of the library tanh (error far below the 1e-9 bound;
// the table's own error divided by the step is at most 5e-12 / 1e-3).
TEST(TanhAdaa, OutputIsTheMeanOfTanhOverEachStep)
{
    ov25::TanhAdaa shaper;
    double previous = -3.0;
    shaper.tick(previous);
    const double steps[] = {0.5, 1e-3, -2.0, 4.5, 7.9, 9.0, -0.25, 3e-6};
    for (double step : steps) {
        const double x = previous + step;
        const double y = shaper.tick(x);
        double expected;
        if (std::fabs(step) > 1e-5) {
            const int n = 2000;
            double sum = std::tanh(previous) + std::tanh(x);
            for (int i = 1; i < n; ++i)
                sum += (i % 2 ? 4.0 : 2.0) * std::tanh(previous + step * i / n);
            expected = sum / (3.0 * n);
        } else {
            expected = std::tanh(previous + 0.5 * step);
        }
        EXPECT_NEAR(y, expected, 1e-8) << "from " << previous << " to " << x;
        previous = x;
    }
}

}  // namespace
