#include "dsp/filters/SpectrumLadderFilter.h"

#include "tests/dspfilters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace {

using filtertest::cd;
using filtertest::db;

// The trapezoidal ladder's equations solved by bisection in long double, to about
// 1e-13 (46 halvings of a stage's bracket, 50 of the node's):
// each stage y + g T(y) = s + g T(u) (its root lies between 0 and the right side),
// and the loop node v = x - k y3(v), monotone in v.
struct BisectionLadder
{
    long double g;
    long double k;
    long double b;
    long double s[4] = {};

    long double T(long double x) const { return std::tanh(b * x) / b; }

    long double solveStage(long double target) const
    {
        long double lo = std::min(0.0L, target);
        long double hi = std::max(0.0L, target);
        for (int i = 0; i < 46; ++i) {
            const long double mid = 0.5L * (lo + hi);
            (mid + g * T(mid) - target > 0.0L ? hi : lo) = mid;
        }
        return 0.5L * (lo + hi);
    }

    void stages(long double v, long double* y) const
    {
        long double u = v;
        for (int j = 0; j < 4; ++j) {
            y[j] = solveStage(s[j] + g * T(u));
            u = y[j];
        }
    }

    long double process(long double x)
    {
        long double lo = -64.0L;
        long double hi = 64.0L;
        long double y[4];
        for (int i = 0; i < 50; ++i) {
            const long double mid = 0.5L * (lo + hi);
            stages(mid, y);
            (mid + k * y[3] - x > 0.0L ? hi : lo) = mid;
        }
        stages(0.5L * (lo + hi), y);
        for (int j = 0; j < 4; ++j)
            s[j] = 2.0L * y[j] - s[j];
        return y[3];
    }
};

double worstNewtonError(double rate, double cutoffFraction, double resonance, double drive, int samples)
{
    orvane::SpectrumLadderFilter filter;
    filter.prepare(rate, 1);
    filter.setMethod(0);
    filter.setShape(0);
    filter.set(cutoffFraction * rate, resonance, drive, 1.0);
    BisectionLadder reference{filter.stageG(), filter.feedback(), filter.drive()};
    const auto input = dsptest::noise(static_cast<std::size_t>(samples), 5);
    double worst = 0.0;
    for (float x : input) {
        (void)filter.processChannel(x, 0);
        const double y = filter.lastLadderOutput();
        worst = std::max(worst, std::abs(y - static_cast<double>(reference.process(x))));
    }
    return worst;
}

TEST(SpectrumLadderFilter, NewtonSolutionMatchesABisectionOfItsEquations)
{
    struct Case
    {
        double rate;
        double cutoffFraction;
        double resonance;
        double drive;
    };
    // Within the feedback passes' reach: resonance up to 0.9, cutoff up to 0.2 x rate.
    for (const Case& c : {Case{48000.0, 0.02, 0.0, 1.0}, Case{48000.0, 0.2, 0.9, 1.0}, Case{44100.0, 0.1, 0.6, 4.0},
                          Case{96000.0, 0.05, 0.9, 10.0}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, cutoff " << c.cutoffFraction << " x rate, r " << c.resonance
                                        << ", drive " << c.drive);
        EXPECT_LE(worstNewtonError(c.rate, c.cutoffFraction, c.resonance, c.drive, 120), 1e-9);
    }
    // Above that, at full resonance, the five clamped feedback passes can run out
    // before the node converges; the error stays small.
    for (double fraction : {0.3, 0.49}) {
        const double edge = worstNewtonError(48000.0, fraction, 1.0, 1.0, 200);
        std::printf("ladder method 0, cutoff %.2f x rate, resonance 1: worst error %.3g\n", fraction, edge);
        EXPECT_LE(edge, 2e-3);
    }
}

TEST(SpectrumLadderFilter, SolverStepsStayWithinTheirLimitsOnDrivenBursts)
{
    orvane::SpectrumLadderFilter filter;
    filter.prepare(48000.0, 2);
    filter.set(0.45 * 48000.0, 1.0, 32.0, 1.0);
    const auto burst = dsptest::noise(4000, 17);
    int worstSteps = 0;
    int worstPasses = 0;
    for (float x : burst) {
        (void)filter.processChannel(32.0f * x, 0);
        worstSteps = std::max(worstSteps, filter.lastNewtonSteps());
        worstPasses = std::max(worstPasses, filter.lastFeedbackPasses());
    }
    EXPECT_LE(worstSteps, 8);
    EXPECT_LE(worstPasses, 5);
    EXPECT_GT(worstSteps, 1);
}

// Small signals see the linearised ladder 1 / ((1 + s)^4 + k): exact under the
// trapezoidal rule with the prewarped g; the explicit methods integrate the analog
// ladder over a linearly interpolated input, whose droop (sinc^2, -0.11 dB at 3 kHz)
// comes on top of their own small error.
TEST(SpectrumLadderFilter, SmallSignalsFollowTheLinearisedLadder)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        int method;
        int oversampling;
        double tolerance;
    };
    for (const Case& c : {Case{0, 1, 0.01}, Case{1, 2, 0.2}, Case{2, 4, 0.2}, Case{4, 4, 0.5}}) {
        for (double r : {0.0, 0.5}) {
            orvane::SpectrumLadderFilter filter;
            filter.prepare(rate, c.oversampling);
            filter.setMethod(c.method);
            filter.set(1000.0, r, 1.0, 1.0);
            for (double hz : {200.0, 1000.0, 3000.0}) {
                SCOPED_TRACE(testing::Message()
                             << "method " << c.method << " x" << c.oversampling << " r " << r << " f " << hz);
                const double inner = rate * c.oversampling;
                const cd s = c.method == 0 ? filtertest::prewarpedS(hz, inner, filter.stageG()) : cd(0.0, hz / 1000.0);
                const cd h = 1.0 / (std::pow(1.0 + s, 4) + filter.feedback());
                filter.reset();
                constexpr double level = 1e-4;
                const auto gain = dsptest::measureGain(
                    [&](float x) { return filter.processChannel(static_cast<float>(level * x), 0) / level; }, rate, hz,
                    19200, 4800);
                EXPECT_NEAR(dsptest::toDb(std::abs(gain)), db(h), c.tolerance);
            }
        }
    }
}

TEST(SpectrumLadderFilter, MatchedDriveProfileDelayAndChannels)
{
    orvane::SpectrumLadderFilter filter;
    filter.prepare(44100.0, 2);
    filter.setMatched(1000.0, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(filter.drive(), 0.275306276845107);
    EXPECT_DOUBLE_EQ(filter.feedback(), 16.0 / 3.0);
    filter.setMatched(1000.0, 0.0, 1.0);
    EXPECT_DOUBLE_EQ(filter.drive(), 6.039988168027448);
    // The matched drive rises monotonically between its knots.
    double last = 0.0;
    for (double a = 0.0; a <= 1.0; a += 0.01) {
        filter.setMatched(1000.0, 0.0, a);
        EXPECT_GT(filter.drive(), last);
        last = filter.drive();
    }

    // Profile 2 delays the output by one sample: the first sample of a step is 0.
    filter.setBandLimitedProfile(2);
    filter.setMethod(4);
    filter.set(1000.0, 0.0, 1.0, 1.0);
    filter.reset();
    EXPECT_EQ(filter.processChannel(1.0f, 0), 0.0f);
    EXPECT_NE(filter.processChannel(1.0f, 0), 0.0f);
    // DC passes at unity through the band-limit sections.
    float y = 0.0f;
    for (int n = 0; n < 20000; ++n)
        y = filter.processChannel(0.5f, 0);
    EXPECT_NEAR(y, 0.5f, 1e-4);
    // Channel indexes outside 0..1 use the nearer channel instead of other memory.
    filter.reset();
    for (int n = 0; n < 100; ++n)
        (void)filter.processChannel(0.5f, 7);
    EXPECT_EQ(filter.processChannel(0.0f, 0), 0.0f);
    EXPECT_NE(filter.processChannel(0.0f, 1), 0.0f);
}

TEST(SpectrumLadderFilter, NonFiniteStateNeverSticks)
{
    for (int method = 0; method <= 4; ++method) {
        for (int shape = 0; shape <= 10; ++shape) {
            orvane::SpectrumLadderFilter filter;
            filter.prepare(48000.0, 2);
            filter.setMethod(method);
            filter.setShape(shape);
            filter.setShapeAmount(-5.0);  // held at 0
            filter.set(20000.0, 1.0, 200.0, 10.0);
            for (float x : {NAN, INFINITY, -INFINITY, 1e30f, -1e30f})
                for (int n = 0; n < 50; ++n)
                    ASSERT_TRUE(std::isfinite(filter.processChannel(x, 0))) << method << " " << shape;
            filter.set(1000.0, 0.2, 1.0, 1.0);
            double energy = 0.0;
            for (int n = 0; n < 4800; ++n) {
                const float y = filter.processChannel(static_cast<float>(std::sin(0.05 * n)), 0);
                ASSERT_TRUE(std::isfinite(y));
                energy += static_cast<double>(y) * y;
            }
            EXPECT_GT(energy, 1.0) << "method " << method << " shape " << shape;
        }
    }
}

}  // namespace
