#include "dsp/primitives/LinearSmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvane::LinearSmoother;

LinearSmoother makeSmoother(double rate, float seconds, float start)
{
    LinearSmoother s;
    s.prepare(rate, seconds);
    s.reset(start);
    return s;
}

TEST(LinearSmoother, RampLengthUsesSinglePrecisionTimeAndLandsExactlyOnTarget)
{
    // 0.03f is slightly below 0.03, so 48000 x 0.03f = 1439.99997 truncates to 1439.
    LinearSmoother s = makeSmoother(48000.0, 0.03f, 0.1f);
    s.setTarget(0.7f);
    ASSERT_EQ(s.getRemainingSamples(), 1439);
    float previous = s.getCurrent();
    for (int n = 1; n < 1439; ++n) {
        const float v = s.advance();
        ASSERT_GT(v, previous) << "sample " << n;
        previous = v;
        ASSERT_TRUE(s.isSmoothing());
    }
    EXPECT_EQ(s.advance(), 0.7f);  // exact, not merely close
    EXPECT_FALSE(s.isSmoothing());
    EXPECT_EQ(s.advance(), 0.7f);
}

TEST(LinearSmoother, TinyChangesNeitherRestartNorRetarget)
{
    LinearSmoother s = makeSmoother(48000.0, 0.03f, 0.0f);
    s.setTarget(1.0f);
    for (int n = 0; n < 100; ++n)
        s.advance();
    const int remaining = s.getRemainingSamples();
    s.setTarget(1.0f + 5e-7f);
    EXPECT_EQ(s.getTarget(), 1.0f);
    EXPECT_EQ(s.getRemainingSamples(), remaining);

    // A change of 1e-5 restarts a full-length ramp from wherever current stands.
    const float current = s.getCurrent();
    s.setTarget(1.0f + 1e-5f);
    EXPECT_EQ(s.getTarget(), 1.0f + 1e-5f);
    EXPECT_EQ(s.getRemainingSamples(), 1439);
    EXPECT_EQ(s.getCurrent(), current);
}

TEST(LinearSmoother, ZeroRampTimeJumps)
{
    LinearSmoother s = makeSmoother(48000.0, 0.0f, 0.0f);
    s.setTarget(0.5f);
    EXPECT_FALSE(s.isSmoothing());
    EXPECT_EQ(s.advance(), 0.5f);

    // A NaN time is floored to 0 as well.
    LinearSmoother n = makeSmoother(48000.0, std::numeric_limits<float>::quiet_NaN(), 0.0f);
    n.setTarget(0.25f);
    EXPECT_EQ(n.advance(), 0.25f);
}

TEST(LinearSmoother, PrepareDuringRampKeepsCountAndRespreadsDistance)
{
    // 1/64 s is exact in binary, so the ramp is 750 samples long.
    LinearSmoother s = makeSmoother(48000.0, 0.015625f, 0.0f);
    s.setTarget(1.0f);
    ASSERT_EQ(s.getRemainingSamples(), 750);
    for (int n = 0; n < 350; ++n)
        s.advance();
    const float current = s.getCurrent();
    s.prepare(96000.0, 0.5f);
    EXPECT_EQ(s.getRemainingSamples(), 400);
    EXPECT_EQ(s.getStep(), (1.0f - current) / 400.0f);
    for (int n = 0; n < 399; ++n)
        s.advance();
    EXPECT_EQ(s.advance(), 1.0f);
}

TEST(LinearSmoother, NonFiniteValuesNeverPoisonTheRamp)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    LinearSmoother s = makeSmoother(48000.0, 0.01f, 0.25f);
    s.setTarget(nan);
    s.setTarget(inf);
    EXPECT_EQ(s.getTarget(), 0.25f);
    EXPECT_EQ(s.advance(), 0.25f);
    s.reset(nan);
    EXPECT_EQ(s.advance(), 0.0f);

    // Absurd rates or times give a long but valid ramp instead of an overflowed count.
    LinearSmoother huge = makeSmoother(std::numeric_limits<double>::infinity(), 1e30f, 0.0f);
    huge.setTarget(1.0f);
    EXPECT_EQ(huge.getRemainingSamples(), std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(std::isfinite(huge.advance()));
}

}  // namespace
