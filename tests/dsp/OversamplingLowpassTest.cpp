#include "dsp/primitives/OversamplingLowpass.h"

#include "tests/dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using orvane::OversamplingLowpass;

TEST(OversamplingLowpass, FourthOrderButterworthAtHostNyquistRegion)
{
    // 48 kHz x 4: the cutoff is 0.45 x 48 kHz = 21.6 kHz on a 192 kHz stream. A
    // Butterworth is -3.01 dB at its cutoff and falls 24 dB per octave above it.
    struct Case
    {
        double frequencyHz;
        double expectedDb;
        double toleranceDb;
    };
    // Reference: |H|^2 = 1 / (1 + (tan(pi f/fo) / tan(pi fc/fo))^8), the bilinear
    // transform of the analog Butterworth prewarped at the cutoff.
    auto butterworthDb = [](double f) {
        const double ratio =
            std::tan(std::numbers::pi * f / 192000.0) / std::tan(std::numbers::pi * 21600.0 / 192000.0);
        return -10.0 * std::log10(1.0 + std::pow(ratio, 8.0));
    };
    const Case cases[] = {
        {21600.0, -3.0103, 0.01},
        {1000.0, butterworthDb(1000.0), 0.01},
        {10000.0, butterworthDb(10000.0), 0.01},
        {40000.0, butterworthDb(40000.0), 0.05},  // about -27 dB: float rounding matters more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequencyHz);
        OversamplingLowpass filter;
        filter.prepare(48000.0, 4);
        ASSERT_EQ(filter.getFactor(), 4);
        const auto gain =
            dsptest::measureGain([&](float x) { return filter.process(x); }, 192000.0, c.frequencyHz, 4800, 9600);
        EXPECT_NEAR(dsptest::toDb(std::abs(gain)), c.expectedDb, c.toleranceDb);
    }
}

TEST(OversamplingLowpass, FactorNormalisationAndNonFiniteInput)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    OversamplingLowpass three;
    three.prepare(44100.0, 3);
    OversamplingLowpass two;
    two.prepare(44100.0, 2);
    EXPECT_EQ(three.getFactor(), 2);
    for (int n = 0; n < 64; ++n) {
        const float x = std::sin(0.3f * n);
        ASSERT_EQ(three.process(x), two.process(x));
    }

    OversamplingLowpass one;
    one.prepare(44100.0, 0);
    EXPECT_EQ(one.getFactor(), 1);
    EXPECT_TRUE(std::isnan(one.process(nan)));
    two.reset();
    EXPECT_EQ(two.process(nan), 0.0f);
    OversamplingLowpass four;
    four.prepare(44100.0, 9);
    EXPECT_EQ(four.getFactor(), 4);
    EXPECT_EQ(four.process(nan), 0.0f);
}

TEST(OversamplingLowpass, StagesAreTwoBiquadsInSeriesAndResetClearsThem)
{
    // Biquad::setLowPass designs from Q; the filter designs from 2Q constants. Both
    // round to the same float coefficients here.
    OversamplingLowpass filter;
    filter.prepare(48000.0, 2);
    OversamplingLowpass::Biquad first;
    OversamplingLowpass::Biquad second;
    first.setLowPass(96000.0, 21600.0, 0.5411961001461970);
    second.setLowPass(96000.0, 21600.0, 1.3065629648763766);
    for (int n = 0; n < 200; ++n) {
        const float x = std::sin(0.05f * n) + 0.3f * std::sin(2.9f * n);
        ASSERT_NEAR(filter.process(x), second.process(first.process(x)), 1e-6f);
    }
    filter.reset();
    OversamplingLowpass fresh;
    fresh.prepare(48000.0, 2);
    for (int n = 0; n < 50; ++n)
        ASSERT_EQ(filter.process(std::cos(0.2f * n)), fresh.process(std::cos(0.2f * n)));
}

}  // namespace
