/*
 * Checks UpDownDynamics against its static law, its limits and its state handling. Every test
 * builds a Parameters value, calls prepare and then set, and only then runs process. The
 * static-law test compares settled output with a closed-form model of the knee and ratios. Other
 * tests cover the direct-bands cap, the all-pass sum at amount zero, and how bad fields are
 * limited or defaulted. A seeded random run checks finite output and the meter, and a last test
 * checks that preparing at a new rate gives the same result as a fresh instance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "modules/fx/expanded/UpDownDynamics.h"
#include "tests/expanded/ResponseSupport.h"

namespace {

using orvane::UpDownDynamics;
using response_test::magnitudeDb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Only the mid band, which then is the input itself: a constant input gives a
// settled envelope of a tenth of it, so the static law shows without filters.
UpDownDynamics::Parameters singleBand()
{
    UpDownDynamics::Parameters p;
    p.lowBand = false;
    p.highBand = false;
    // The short attack and release let the envelope settle well inside the 4800 frames that the
    // static-law test runs.
    p.attackMs = 0.02f;
    p.releaseMs = 1.0f;
    return p;
}

// Gives how far v lies past a threshold, with a quadratic knee of width k. With k = 20: v = -10
// gives 0, v = 0 gives 10 * 10 / 40 = 2.5, and v = 10 gives 20 * 20 / 40 = 10, which equals v, so
// both ends join the straight parts.
double kneeClosedForm(double v, double k)
{
    if (k == 0.0)
        return std::max(v, 0.0);
    if (v <= -k / 2.0)
        return 0.0;
    if (v >= k / 2.0)
        return v;
    return (v + k / 2.0) * (v + k / 2.0) / (2.0 * k);
}

TEST(UpDownDynamics, StaticLawMatchesTheClosedForm)
{
    // Mid band thresholds -40 (below) and -10 (above) on the detector scale, which
    // reads 20 dB under the input's dBFS.
    struct Case
    {
        float input;
        float knee;
        float upRatio;
        float downRatio;
        float outDb;
        float amount;
    };
    const Case cases[] = {
        {0.9f, 0.0f, 2.0f, 2.0f, 0.0f, 1.0f},         // detector -20.9: above by 10.9, 2:1 down
        {0.5f, 20.0f, 2.0f, 2.0f, 0.0f, 1.0f},        // -26: inside the knee
        {0.002f, 0.0f, 2.0f, 2.0f, 0.0f, 1.0f},       // -74: 34 dB under, 2:1 up
        {0.002f, 20.0f, 0.5f, 2.0f, 0.0f, 1.0f},      // up ratio 0.5 pushes further down
        {0.05f, 20.0f, 2.0f, 2.0f, 0.0f, 1.0f},       // -46: within the lower knee
        {0.002f, 0.0f, 100.0f, 2.0f, 3.0f, 1.0f},     // ratio >= 100: 1 dB up per dB
        {0.9f, 0.0f, 1.0f, 101.0f, -2.0f, 1.0f},      // 1 dB down per dB over
        {0.9f, 20.0f, 1.0f, 150.0f, 0.0f, 0.5f},      // limited to 101; half amount
        {0.00001f, 0.0f, 100.0f, 2.0f, 24.0f, 1.0f},  // -120: gain limited to +60 dB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input << " knee " << c.knee << " up " << c.upRatio << " down "
                                        << c.downRatio << " amount " << c.amount);
        UpDownDynamics::Parameters p = singleBand();
        p.bands[1] = {-40.0f, -10.0f, c.upRatio, c.downRatio, c.outDb};
        p.kneeDb = c.knee;
        p.amount = c.amount;
        UpDownDynamics d;
        d.prepare(48000.0);
        d.set(p);
        float l = 0.0f, r = 0.0f;
        // Feeding the same constant every frame lets the envelope reach a tenth of the input, so
        // the last frame shows the settled gain.
        for (int n = 0; n < 4800; ++n) {
            l = c.input;
            r = -c.input;
            d.process(l, r);
        }
        // For example, input 0.9 reads 20 log10(0.09), about -20.9 dB, which is 10.9 dB over the
        // -10 threshold.
        const double detector = 20.0 * std::log10(0.1 * c.input);
        // A ratio of 100 or more counts as infinite, giving a slope of 1. Ratio 0.5 gives a slope
        // of -1, so the gain goes down. Input 0.002 reads -74, which is 34 dB under -40: at 2:1
        // and knee 0 that is 17 dB up.
        const double up =
            (c.upRatio >= 100.0f ? 1.0 : 1.0 - 1.0 / c.upRatio) * kneeClosedForm(-40.0 - detector, c.knee);
        // Down ratios above 101 are limited to 101, the same limit the defaulting test expects.
        const double downRatio = std::min(c.downRatio, 101.0f);
        const double down =
            (downRatio >= 100.0 ? -1.0 : 1.0 / downRatio - 1.0) * kneeClosedForm(detector + 10.0, c.knee) + c.outDb;
        // Input 0.00001 reads -120, so the upward part alone is 80 dB, plus the 24 dB output trim;
        // the clamp holds the total at +60.
        const double gainDb = std::clamp(c.amount * (up + down), -80.0, 60.0);
        EXPECT_NEAR(20.0 * std::log10(l / c.input), gainDb, 1e-3);
        // The right channel carries the negated input and must come out as exactly -l, so both
        // channels get one shared gain.
        EXPECT_EQ(r, -l);
        // The meter shows only how far the gain falls below the band's output trim, and never a
        // negative value.
        EXPECT_NEAR(d.gainReductionDb(), std::max(c.outDb - gainDb, 0.0), 1e-3);
    }
}

TEST(UpDownDynamics, DirectBandsCapTheUpwardGain)
{
    // With the direct-bands flag the upward part stops at 36.15 dB and the detector
    // at -100 dB.
    UpDownDynamics::Parameters p = singleBand();
    p.directBands = true;
    p.bands[1] = {0.0f, 0.0f, 101.0f, 1.0f, 0.0f};
    p.kneeDb = 0.0f;
    UpDownDynamics d;
    d.prepare(48000.0);
    d.set(p);
    EXPECT_FLOAT_EQ(d.bandGainDb(1, -20.0f), 20.0f);
    // At -90 the law would give 90 dB up, but the direct-bands cap holds it at 36.15. At -300 the
    // same cap applies, which the -100 dB detector floor also implies.
    EXPECT_FLOAT_EQ(d.bandGainDb(1, -90.0f), 36.15f);
    EXPECT_FLOAT_EQ(d.bandGainDb(1, -300.0f), 36.15f);
}

TEST(UpDownDynamics, AmountZeroIsUnity)
{
    // Amount 0 zeroes every band gain and the input and output trims, leaving the
    // crossover's all-pass sum.
    UpDownDynamics::Parameters p;
    p.amount = 0.0f;
    p.inputDb = 12.0f;
    p.outputDb = -12.0f;
    p.bands[1].outputDb = 24.0f;
    p.bands[0].downRatio = 101.0f;
    UpDownDynamics d;
    d.prepare(48000.0);
    d.set(p);
    std::vector<float> h(1u << 16);
    for (std::size_t n = 0; n < h.size(); ++n) {
        float l = n == 0 ? 1.0f : 0.0f, r = l;
        d.process(l, r);
        h[n] = l;
    }
    for (double f = 30.0; f <= 18000.0; f *= 1.5)
        EXPECT_NEAR(magnitudeDb(h, f, 48000.0), 0.0, 0.05) << f << " Hz";
}

TEST(UpDownDynamics, FieldsAreLimitedAndDefaulted)
{
    UpDownDynamics::Parameters p;
    for (auto& b : p.bands)
        b = {kNaN, 5.0f, -3.0f, 1e9f, -100.0f};
    p.amount = 100.0f;  // a percentage where a share is expected
    p.lowMidHz = 2000.0f;
    p.midHighHz = 400.0f;
    p.attackMs = kNaN;
    p.releaseMs = 0.0f;
    p.inputDb = kNaN;
    p.kneeDb = 99.0f;
    UpDownDynamics d;
    d.prepare(48000.0);
    d.set(p);
    const UpDownDynamics::Parameters& q = d.parameters();
    for (const auto& b : q.bands) {
        EXPECT_EQ(b.belowDb, -36.0f);
        EXPECT_EQ(b.aboveDb, 0.0f);
        EXPECT_EQ(b.upRatio, 0.25f);
        EXPECT_EQ(b.downRatio, 101.0f);
        EXPECT_EQ(b.outputDb, -24.0f);
    }
    EXPECT_EQ(q.amount, 1.0f);
    // A mid/high crossover under the low/mid one is raised to 1.05 x 2000.
    EXPECT_FLOAT_EQ(q.midHighHz, 2100.0f);  // at least 1.05 x the low/mid crossover
    EXPECT_EQ(q.attackMs, 2.0f);
    EXPECT_EQ(q.releaseMs, 1.0f);
    EXPECT_EQ(q.inputDb, 0.0f);
    EXPECT_EQ(q.kneeDb, 40.0f);
    // A non-finite amount falls back to 1 even after a valid set.
    p.amount = kNaN;
    d.set(p);
    EXPECT_EQ(d.parameters().amount, 1.0f);
}

TEST(UpDownDynamics, MeterIsNeverNegativeAndOutputsStayFinite)
{
    // A fixed seed makes any failing round repeat exactly.
    const unsigned seed = 99u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    UpDownDynamics d;
    d.prepare(44100.0);
    for (int round = 0; round < 40; ++round) {
        UpDownDynamics::Parameters p;
        for (auto& b : p.bands)
            b = {-80.0f * unit(rng), -80.0f * unit(rng), 0.25f + 100.0f * unit(rng), 0.75f + 100.0f * unit(rng),
                 48.0f * unit(rng) - 24.0f};
        p.amount = unit(rng);
        p.lowBand = unit(rng) < 0.7f;
        p.highBand = unit(rng) < 0.7f;
        p.directBands = unit(rng) < 0.3f;
        p.kneeDb = 40.0f * unit(rng);
        p.lowMidHz = 30.0f + 3000.0f * unit(rng);
        p.midHighHz = 300.0f + 15000.0f * unit(rng);
        d.set(p);
        for (int n = 0; n < 2000; ++n) {
            // One round in three is quiet, so the upward gains reach their limits.
            const float level = round % 3 == 0 ? 1e-4f : 1.0f;
            float l = level * (2.0f * unit(rng) - 1.0f), r = l * 0.5f;
            d.process(l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "round " << round;
            ASSERT_GE(d.gainReductionDb(), 0.0f) << "round " << round;
        }
    }
}

TEST(UpDownDynamics, AnotherRateRedesignsTheCrossovers)
{
    const UpDownDynamics::Parameters p;
    UpDownDynamics moved, fresh;
    moved.prepare(44100.0);
    moved.set(p);
    // Re-preparing at 192 kHz and then resetting must redesign the filters. Each sample of the
    // impulse response must match an instance prepared only at that rate.
    moved.prepare(192000.0);
    moved.reset();
    moved.set(p);
    fresh.prepare(192000.0);
    fresh.set(p);
    for (int n = 0; n < 4096; ++n) {
        float l1 = n == 0 ? 0.5f : 0.0f, r1 = l1, l2 = l1, r2 = l1;
        moved.process(l1, r1);
        fresh.process(l2, r2);
        ASSERT_EQ(l1, l2) << n;
    }
}

}  // namespace
