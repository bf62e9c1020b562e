#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "modules/shared/InstructionSet.h"
#include "modules/voice/Exp2Curve.h"
#include "modules/voice/Exp2CurveFour.h"

namespace {

using ov25::exp2Curve;

TEST(Exp2Curve, ExactAtWholeOctavesAndKnownPoints)
{
    EXPECT_EQ(exp2Curve(0.0), 1.0);
    EXPECT_EQ(exp2Curve(1.0), 2.0);
    EXPECT_EQ(exp2Curve(-1.0), 0.5);
    EXPECT_EQ(exp2Curve(10.0), 1024.0);
    EXPECT_EQ(exp2Curve(-64.0), std::ldexp(1.0, -64));
    EXPECT_EQ(exp2Curve(64.0), std::ldexp(1.0, 64));
    EXPECT_NEAR(exp2Curve(0.5) / std::sqrt(2.0), 1.0, 1e-12);
}

TEST(Exp2Curve, OutsideTheTableRangeTheLibraryAnswers)
{
    EXPECT_EQ(exp2Curve(1e6), std::exp2(1e6));
    EXPECT_EQ(exp2Curve(-1e6), std::exp2(-1e6));
    EXPECT_EQ(exp2Curve(64.5), std::exp2(64.5));
    EXPECT_EQ(exp2Curve(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_EQ(exp2Curve(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_TRUE(std::isnan(exp2Curve(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Exp2Curve, RelativeErrorOverADenseSweep)
{
    // 2^20 points spread over [-64, 64] plus a fine pass over one octave, where
    // every segment is hit many times. Cubic Hermite over 1/256 octave: the
    // error bound is (ln 2 / 256)^4 / 384 ~ 1.4e-13 relative.
    double worst = 0.0;
    const int n = 1 << 20;
    for (int i = 0; i <= n; ++i) {
        const double x = -64.0 + 128.0 * i / n;
        worst = std::max(worst, std::fabs(exp2Curve(x) / std::exp2(x) - 1.0));
    }
    for (int i = 0; i < 256 * 64; ++i) {
        const double x = -0.5 + i / (256.0 * 64.0) * 1.0000001;
        worst = std::max(worst, std::fabs(exp2Curve(x) / std::exp2(x) - 1.0));
    }
    EXPECT_LT(worst, 1.6e-13);
    EXPECT_GT(worst, 1e-15);  // it is an approximation, not a hidden library call
}

TEST(Exp2Curve, SegmentsJoinContinuouslyAndMatchTheirDocumentedEnds)
{
    const auto& s = ov25::Exp2Curve::segments();
    EXPECT_EQ(s[0].c0, 1.0);
    EXPECT_EQ(s[0].c1, 0.0027076061740622863);
    EXPECT_EQ(s[255].c0, 1.9945921121709402);
    for (int i = 0; i + 1 < 256; ++i) {
        const auto& a = s[static_cast<std::size_t>(i)];
        const double end = a.c0 + a.c1 + a.c2 + a.c3;
        // Value at t = 1 equals the next segment's start up to sum rounding.
        EXPECT_NEAR(end, s[static_cast<std::size_t>(i + 1)].c0, 1e-15) << i;
    }
    const auto& last = s[255];
    EXPECT_NEAR(last.c0 + last.c1 + last.c2 + last.c3, 2.0, 1e-15);
}

TEST(Exp2Curve, JustBelowAnIntegerStaysInRange)
{
    // x - floor(x) can round to 1.0; the segment index is capped at 255.
    for (double x : {-1e-20, -1e-17, 1.0 - 1e-17, -3.0 - 1e-16}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(exp2Curve(x) / std::exp2(x), 1.0, 1e-13);
    }
}

OV25_TARGET_FMA void curveFour(const double* x, double* out)
{
    _mm256_storeu_pd(out, ov25::exp2CurveFour(ov25::Exp2Curve::segments().data(), _mm256_loadu_pd(x)));
}

TEST(Exp2Curve, FourLanesGiveTheScalarCurveBitForBit)
{
    if (!ov25::fusedMultiplyAddAvailable())
        GTEST_SKIP() << "this processor has no fused multiply-add";
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> xs = {0.0,    -0.0,   1.0,         -1.0,         64.0,  -64.0,  0.5,    -0.5,
                              -1e-20, -1e-17, 1.0 - 1e-17, -3.0 - 1e-16, 11.99, -15.99, 63.999, -63.999};
    // Each side of every segment boundary within two octaves, and of whole numbers.
    for (int i = -512; i <= 512; ++i) {
        const double b = i / 256.0;
        xs.insert(xs.end(), {b, std::nextafter(b, -inf), std::nextafter(b, inf), b + 0.3 / 256.0});
    }
    for (int i = 0; i < 4000; ++i)
        xs.push_back(-64.0 + 128.0 * ((i * 7919) % 4000) / 4000.0 + 1e-7 * i);
    // A lane out of range or not a number: the four go through the scalar curve.
    xs.insert(xs.end(), {64.5, 0.25, -1e6, -0.75, std::nan(""), 3.5, inf, -2.25});
    while (xs.size() % 4 != 0)
        xs.push_back(0.125);
    for (std::size_t i = 0; i < xs.size(); i += 4) {
        double out[4];
        curveFour(&xs[i], out);
        for (std::size_t j = 0; j < 4; ++j) {
            const double expected = exp2Curve(xs[i + j]);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(out[j]), std::bit_cast<std::uint64_t>(expected))
                << "x = " << xs[i + j];
        }
    }
}

}  // namespace
