#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "modules/fx/expanded/ContourEqualizer.h"
#include "tests/expanded/ResponseSupport.h"

namespace {

using orvane::ContourEqualizer;
using response_test::magnitudeDb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

ContourEqualizer::Values someValues()
{
    return {120.0f, 9.0f, 0.7f, 400.0f, -12.0f, 2.0f, 2500.0f, 18.0f, 0.5f, 6000.0f, -30.0f, 8.0f, 9000.0f, 6.0f, 0.7f};
}

std::vector<float> impulseResponse(ContourEqualizer& eq, std::size_t length)
{
    std::vector<float> h(length);
    for (std::size_t n = 0; n < length; ++n) {
        float l = n == 0 ? 1.0f : 0.0f, r = 0.0f;
        eq.process(l, r);
        h[n] = l;
    }
    return h;
}

TEST(ContourEqualizer, AmountZeroIsBitTransparent)
{
    ContourEqualizer eq;
    eq.set(48000.0, someValues(), 0.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int n = 0; n < 20000; ++n) {
        const float x = noise(rng), y = noise(rng);
        float l = x, r = y;
        eq.process(l, r);
        ASSERT_EQ(l, x) << n;
        ASSERT_EQ(r, y) << n;
    }
}

TEST(ContourEqualizer, AmountScalesTheLimitedGains)
{
    // Bell 1 alone at 1 kHz: +30 dB limited to... only to 36, so amount 0.5 gives
    // +15 dB at the centre; a gain of 50 dB is limited to 36 first.
    struct Case
    {
        float gain;
        float amount;
        double expectedDb;
    };
    for (const Case c : {Case{30.0f, 0.5f, 15.0}, Case{50.0f, 0.5f, 18.0}, Case{-12.0f, 1.0f, -12.0},
                         Case{kNaN, 1.0f, 0.0}, Case{-6.0f, kNaN, 0.0}, Case{-6.0f, 4.0f, -6.0}}) {
        SCOPED_TRACE(testing::Message() << "gain " << c.gain << " amount " << c.amount);
        ContourEqualizer::Values v{100.0f, 0.0f,    0.7f, 1000.0f, c.gain,  1.0f, 3000.0f, 0.0f,
                                   1.0f,   5000.0f, 0.0f, 1.0f,    8000.0f, 0.0f, 0.7f};
        ContourEqualizer eq;
        eq.set(48000.0, v, c.amount);
        EXPECT_NEAR(magnitudeDb(impulseResponse(eq, 1u << 15), 1000.0, 48000.0), c.expectedDb, 0.05);
    }
}

TEST(ContourEqualizer, NonFiniteValuesFallBack)
{
    ContourEqualizer::Values bad = someValues();
    ContourEqualizer::Values good = someValues();
    bad[3] = kNaN;  // frequency -> 1000 Hz
    good[3] = 1000.0f;
    bad[8] = kInf;  // Q -> 0.70710677
    good[8] = 0.70710677f;
    bad[13] = -kInf;  // gain -> 0 dB
    good[13] = 0.0f;
    ContourEqualizer a, b;
    a.set(44100.0, bad, 0.8f);
    b.set(44100.0, good, 0.8f);
    EXPECT_EQ(impulseResponse(a, 2048), impulseResponse(b, 2048));
}

TEST(ContourEqualizer, BadSampleGivesZeroAndClearStates)
{
    ContourEqualizer eq;
    eq.set(48000.0, someValues(), 1.0f);
    const std::vector<float> fresh = impulseResponse(eq, 1024);
    eq.reset();
    float l = kNaN, r = kInf;
    eq.process(l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(impulseResponse(eq, 1024), fresh) << "a bad sample leaves no state behind";

    // In a ringing chain the bad sample stops at the first section; the others
    // ring down and end in exact zeros.
    for (int n = 0; n < 50; ++n) {
        l = 0.7f;
        r = -0.7f;
        eq.process(l, r);
    }
    for (int n = 0; n < 200000; ++n) {
        l = n == 0 ? kNaN : 0.0f;
        r = l;
        eq.process(l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << n;
    }
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
}

TEST(ContourEqualizer, ModulatedFrequency)
{
    const double k = std::expm1(6.0);
    struct Case
    {
        float f;
        float modulation;
        int band;
        double expected;
    };
    const Case cases[] = {
        {5.0f, 0.0f, 0, 5.0},  // modulation 0: the input exactly, even outside the range
        {30000.0f, 0.0f, 4, 30000.0},
        {123.456f, kNaN, 2, 123.456f},  // non-finite modulation counts as 0
        {50.0f, 1.0f, 0, 500.0},        // one unit covers the whole range
        {500.0f, -1.0f, 0, 50.0},
        {1000.0f, 0.5f, 4, 1000.0 + 9000.0 * std::expm1(3.0) / k},
        {40.0f, 0.25f, 1, 40.0 + 19960.0 * std::expm1(1.5) / k},
        {20000.0f, 1e30f, 3, 20000.0},  // huge modulation ends at the range
        {5.0f, -1e30f, 0, 50.0},
        {5.0f, 0.1f, 0, 50.0 + 450.0 * std::expm1(0.6) / k},  // below the range counts from its bottom
        {kNaN, 0.5f, 4, 1000.0 + 9000.0 * std::expm1(3.0) / k},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "f " << c.f << " modulation " << c.modulation << " band " << c.band);
        const float got = ContourEqualizer::modulatedFrequency(c.f, c.modulation, c.band);
        if (c.modulation == 0.0f || !std::isfinite(c.modulation))
            EXPECT_EQ(got, c.f);
        else
            EXPECT_NEAR(got, c.expected, 1e-5 * c.expected);
    }
    // Round trip: the modulation moves along the warped scale, so +u then -u returns.
    const float there = ContourEqualizer::modulatedFrequency(700.0f, 0.3f, 1);
    EXPECT_NEAR(ContourEqualizer::modulatedFrequency(there, -0.3f, 1), 700.0f, 0.01f);
}

}  // namespace
