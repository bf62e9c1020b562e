#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "modules/fx/expanded/TransferMultiband.h"
#include "tests/expanded/ResponseSupport.h"

namespace {

using orvane::TransferMultiband;
using response_test::magnitudeDb;
using response_test::sine;
using response_test::sineLevelDb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TransferMultiband::Curves sameCurves(const std::array<float, 8>& curve) { return {curve, curve, curve}; }

std::vector<float> impulseResponse(TransferMultiband& m, std::size_t length)
{
    std::vector<float> h(length);
    for (std::size_t n = 0; n < length; ++n) {
        float l = n == 0 ? 1.0f : 0.0f, r = l;
        m.process(l, r);
        h[n] = l;
    }
    return h;
}

// Runs a sine through the processor and returns the level change of its last fifth.
double steadyGainDb(TransferMultiband& m, double frequencyHz, double amplitude, double rate)
{
    const std::vector<float> x = sine(static_cast<std::size_t>(rate), frequencyHz, rate, amplitude);
    std::vector<float> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        float l = x[n], r = x[n];
        m.process(l, r);
        y[n] = l;
    }
    const std::size_t from = x.size() * 4 / 5;
    return sineLevelDb(y, from, x.size()) - sineLevelDb(x, from, x.size());
}

TEST(TransferMultiband, FlatCurvesSumFlat)
{
    // The low band's all-pass matches the upper bands' phase, so with 0 dB
    // everywhere the three bands add up to an all-pass: within 0.05 dB.
    const double rate = 48000.0;
    struct Case
    {
        float low, high;
    };
    for (const Case c :
         {Case{200.0f, 2000.0f}, Case{100.0f, 6000.0f}, Case{1000.0f, 500.0f} /* high raised to 1.2 x */}) {
        SCOPED_TRACE(testing::Message() << "crossovers " << c.low << ", " << c.high);
        TransferMultiband m;
        m.prepare(rate);
        m.set(c.low, c.high, 5.0f, 50.0f, {});
        const std::vector<float> h = impulseResponse(m, 1u << 16);
        for (double f = 30.0; f <= 18000.0; f *= 1.25)
            EXPECT_NEAR(magnitudeDb(h, f, rate), 0.0, 0.05) << f << " Hz";
    }
}

TEST(TransferMultiband, CrossoversAreLimitedToTheRate)
{
    TransferMultiband m;
    m.prepare(8000.0);
    m.set(5000.0f, 100.0f, 1.0f, 1.0f, {});
    EXPECT_FLOAT_EQ(m.lowCrossoverHz(), 800.0f);   // 0.1 x rate
    EXPECT_FLOAT_EQ(m.highCrossoverHz(), 960.0f);  // 1.2 x low
    m.set(kNaN, kNaN, kNaN, kNaN, {});
    EXPECT_FLOAT_EQ(m.lowCrossoverHz(), 20.0f);
    EXPECT_FLOAT_EQ(m.highCrossoverHz(), 24.0f);
    m.set(100.0f, 1e9f, 1.0f, 1.0f, {});
    EXPECT_FLOAT_EQ(m.highCrossoverHz(), 3200.0f);  // 0.4 x rate
}

TEST(TransferMultiband, SteadySinesSettleOnTheCurve)
{
    // A 1 kHz sine sits in the mid band, a decade from both crossovers (100 Hz and
    // 10 kHz), so the other bands carry it 80 dB down; its level in dB (a
    // full-scale sine reads 0 dB) picks the gain from the curve, interpolated
    // between knots and extrapolated beyond the ends, limited to +48 dB. The
    // envelope's ripple and the leaking bands leave a few hundredths of a dB.
    const double rate = 48000.0;
    const std::array<float, 8> curve{10.0f, 5.0f, 2.0f, 0.0f, -3.0f, -6.0f, -10.0f, -14.0f};
    const std::array<float, 8> steep{40.0f, 20.0f, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const auto& knots = TransferMultiband::knots_;
    struct Case
    {
        double levelDb;
        const std::array<float, 8>* curve;
        double expectedDb;
    };
    const Case cases[] = {
        {-90.0, &curve, 10.0 + (-90.0 + 80.0) / 20.0 * (5.0 - 10.0)},  // below -80: first segment extended
        {-80.0, &curve, 10.0},
        {-55.0, &curve, 5.0 + (-55.0 + 60.0) / (knots[2] + 60.0) * (2.0 - 5.0)},
        {-20.0, &curve, -6.0},
        {-5.0, &curve, -10.0 + (-5.0 - knots[6]) / (0.0 - knots[6]) * (-14.0 + 10.0)},
        {6.0, &curve, -14.0 + 6.0 / (0.0 - knots[6]) * (-14.0 + 10.0)},  // above 0 dB: last segment extended
        {-100.0, &steep, 48.0},                                          // 60 dB by the curve, limited
        {-70.0, &steep, 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.levelDb << " dB");
        TransferMultiband m;
        m.prepare(rate);
        m.set(100.0f, 10000.0f, 1.0f, 10.0f, sameCurves(*c.curve));
        EXPECT_NEAR(steadyGainDb(m, 1000.0, std::pow(10.0, c.levelDb / 20.0), rate), c.expectedDb, 0.05);
        EXPECT_NEAR(m.bandGainDb(1), c.expectedDb, 0.05);
    }
}

TEST(TransferMultiband, SilenceGateReturnsSilentBandsToZeroDecibels)
{
    const double rate = 48000.0;
    const std::array<float, 8> minus20{-20.0f, -20.0f, -20.0f, -20.0f, -20.0f, -20.0f, -20.0f, -20.0f};
    for (bool gate : {false, true}) {
        SCOPED_TRACE(testing::Message() << "gate " << gate);
        TransferMultiband m;
        m.prepare(rate);
        m.setSilenceGate(gate);
        m.set(200.0f, 5000.0f, 1.0f, 20.0f, sameCurves(minus20));
        (void)steadyGainDb(m, 1000.0, 0.5, rate);
        ASSERT_NEAR(m.bandGainDb(1), -20.0f, 0.01f);
        for (int n = 0; n < 48000; ++n) {
            float l = 0.0f, r = 0.0f;
            m.process(l, r);
        }
        // Without the gate the silent band keeps following its curve.
        EXPECT_NEAR(m.bandGainDb(1), gate ? 0.0f : -20.0f, 1e-3f);
    }
}

TEST(TransferMultiband, BadCurvePointsPlayAsZeroDecibels)
{
    // A NaN point used to make the smoothed gain NaN for good, silencing the sum.
    const double rate = 48000.0;
    std::array<float, 8> withNaN{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, kNaN, 0.0f, 0.0f};
    std::array<float, 8> flat{};
    TransferMultiband bad, good;
    for (TransferMultiband* m : {&bad, &good})
        m->prepare(rate);
    bad.set(200.0f, 5000.0f, 1.0f, 10.0f, sameCurves(withNaN));
    good.set(200.0f, 5000.0f, 1.0f, 10.0f, sameCurves(flat));
    const std::vector<float> x = sine(24000, 1000.0, rate, 0.1);  // -20 dB: on the NaN knot
    for (float v : x) {
        float l1 = v, r1 = v, l2 = v, r2 = v;
        bad.process(l1, r1);
        good.process(l2, r2);
        ASSERT_EQ(l1, l2);
        ASSERT_EQ(r1, r2);
    }

    // Huge finite points neither overflow nor escape the gain's limits.
    TransferMultiband huge;
    huge.prepare(rate);
    huge.set(200.0f, 5000.0f, 1.0f, 10.0f, sameCurves({3e38f, -3e38f, 3e38f, -3e38f, 3e38f, -3e38f, 3e38f, -3e38f}));
    for (float v : x) {
        float l = v, r = v;
        huge.process(l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
        for (int band = 0; band < 3; ++band)
            ASSERT_TRUE(huge.bandGainDb(band) >= -60.0f && huge.bandGainDb(band) <= 48.0f);
    }
}

TEST(TransferMultiband, AnotherRateRedesignsTheCrossovers)
{
    // The same controls after prepare at another rate must not keep the old rate's
    // coefficients: the result equals a processor made at the new rate.
    TransferMultiband moved, fresh;
    moved.prepare(48000.0);
    moved.set(250.0f, 3000.0f, 2.0f, 30.0f, {});
    moved.prepare(96000.0);
    moved.reset();
    moved.set(250.0f, 3000.0f, 2.0f, 30.0f, {});
    fresh.prepare(96000.0);
    fresh.set(250.0f, 3000.0f, 2.0f, 30.0f, {});
    EXPECT_EQ(impulseResponse(moved, 4096), impulseResponse(fresh, 4096));
}

}  // namespace
