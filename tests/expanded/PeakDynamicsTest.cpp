#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modules/fx/expanded/PeakDynamics.h"

namespace {

using orvane::PeakDynamics;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PeakDynamics, MakeupGain)
{
    struct Case
    {
        float threshold, ratio, output;
        bool autoGain;
        double expectedDb;
    };
    const Case cases[] = {
        {-18.0f, 4.0f, 0.0f, false, 0.0},
        {-18.0f, 4.0f, 6.0f, false, 6.0},
        {-18.0f, 4.0f, 0.0f, true, 0.70710677 * 18.0 * 0.75},
        {-60.0f, 100.0f, -3.0f, true, -3.0 + 0.70710677 * 60.0 * 0.99},
        {10.0f, 2.0f, 0.0f, true, -0.70710677 * 10.0 * 0.5},              // a threshold above 0 dB lowers it
        {-90.0f, 1000.0f, 40.0f, true, 24.0 + 0.70710677 * 60.0 * 0.99},  // every value limited
        {kNaN, kNaN, kNaN, true, 0.70710677 * 18.0 * 0.75},               // defaults: -18 dB, 4:1, 0 dB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " ratio " << c.ratio << " output " << c.output
                                        << " auto " << c.autoGain);
        PeakDynamics p;
        p.prepare(48000.0);
        const float makeup = p.set(c.threshold, c.ratio, 1.0f, 100.0f, 0.0f, c.output, c.autoGain);
        EXPECT_NEAR(20.0 * std::log10(makeup), c.expectedDb, 1e-5);
    }
}

TEST(PeakDynamics, SettledReductionFollowsTheKneeLaw)
{
    // A constant frame settles the envelope on its louder channel; threshold -20 dB,
    // ratio 4, so 3/4 of a dB comes off per dB over, and a 12 dB knee rounds the
    // corner quadratically.
    struct Case
    {
        float level;
        float knee;
        double overDb;
    };
    const Case cases[] = {
        {-30.0f, 0.0f, 0.0},          {-10.0f, 0.0f, 10.0},  {-30.0f, 12.0f, 0.0},  // below the knee
        {-23.0f, 12.0f, 9.0 / 24.0},                                                // 3 dB under: (f + 6)^2 / 24
        {-20.0f, 12.0f, 36.0 / 24.0},                                               // on the threshold
        {-17.0f, 12.0f, 81.0 / 24.0}, {-10.0f, 12.0f, 10.0},                        // above the knee
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " knee " << c.knee);
        PeakDynamics p;
        p.prepare(48000.0);
        const float makeup = p.set(-20.0f, 4.0f, 0.01f, 1.0f, c.knee, 2.0f, false);
        const auto x = static_cast<float>(std::pow(10.0, c.level / 20.0));
        float l = 0.0f, r = 0.0f;
        for (int n = 0; n < 2000; ++n) {
            l = 0.5f * x;
            r = -x;
            p.process(l, r);
        }
        const double reduction = c.overDb * 0.75;
        EXPECT_NEAR(p.reductionDb(), reduction, 1e-4);
        EXPECT_NEAR(20.0 * std::log10(-r / x), 20.0 * std::log10(makeup) - reduction, 1e-4);
        EXPECT_FLOAT_EQ(l, -0.5f * r);
    }
}

TEST(PeakDynamics, AttackAndReleaseTimesAreStretched)
{
    // The envelope reaches 1 - 1/e of a step after 1.15 x ATTACK and falls to 1/e
    // after 0.56 x RELEASE. Threshold -60 dB and ratio 100 make the reduction
    // 0.99 x (envelope level + 60).
    const double rate = 48000.0;
    PeakDynamics p;
    p.prepare(rate);
    p.set(-60.0f, 100.0f, 10.0f, 100.0f, 0.0f, 0.0f, false);
    const auto reductionToLevel = [&] { return p.reductionDb() / 0.99 - 60.0; };
    const int attackFrames = static_cast<int>(std::lround(rate * 0.010 * 1.15));
    for (int n = 0; n < attackFrames; ++n) {
        float l = 1.0f, r = 1.0f;
        p.process(l, r);
    }
    EXPECT_NEAR(reductionToLevel(), 20.0 * std::log10(1.0 - std::exp(-1.0)), 0.01);
    for (int n = 0; n < 48000; ++n) {
        float l = 1.0f, r = 1.0f;
        p.process(l, r);
    }
    const int releaseFrames = static_cast<int>(std::lround(rate * 0.100 * 0.56));
    for (int n = 0; n < releaseFrames; ++n) {
        float l = 0.0f, r = 0.0f;
        p.process(l, r);
    }
    EXPECT_NEAR(reductionToLevel(), -20.0 * std::log10(std::exp(1.0)), 0.01);

    p.reset();
    EXPECT_EQ(p.reductionDb(), 0.0f);
}

}  // namespace
