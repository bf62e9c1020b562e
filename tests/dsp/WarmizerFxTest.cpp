#include "dsp/effects/WarmizerFx.h"

#include "tests/dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>

namespace {

using orvane::WarmizerFx;
using Parameters = orvane::WarmizerFxParameters;

constexpr double kRate = 48000.0;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// Smoother length at 48 kHz: trunc(48000 x 0.03f) = 1439 frames.
constexpr int kRampFrames = 1439;

const Parameters kNeutral{0.0f, 0.0f, 0.0f, 18000.0f, false, false};

WarmizerFx preparedWith(const Parameters& p)
{
    WarmizerFx fx;
    fx.setParameters(p);
    fx.prepare(kRate);
    return fx;
}

void expectTransparent(WarmizerFx& fx, std::uint32_t seed)
{
    const auto l = dsptest::noise(512, seed);
    const auto r = dsptest::noise(512, seed + 1u);
    for (std::size_t n = 0; n < l.size(); ++n) {
        float left = l[n] * 3.0f;  // beyond the +-8 limit too: idle leaves audio untouched
        float right = r[n];
        fx.processSample(left, right);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(left), std::bit_cast<std::uint32_t>(l[n] * 3.0f)) << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(right), std::bit_cast<std::uint32_t>(r[n])) << n;
    }
    EXPECT_TRUE(fx.isIdle());
}

TEST(WarmizerFx, NeutralSettingIsBitExactAfterTheGlide)
{
    WarmizerFx fx = preparedWith(Parameters{});
    fx.setParameters(kNeutral);
    for (int n = 0; n < kRampFrames; ++n) {
        float l = 0.1f, r = -0.1f;
        fx.processSample(l, r);
    }
    expectTransparent(fx, 9u);
}

TEST(WarmizerFx, ReleasedModulationReturnsExactlyToIdle)
{
    // The 5 ms modulation glide is exponential: without landing on its target it
    // would creep into subnormals and never give back the exact neutral setting.
    WarmizerFx fx = preparedWith(kNeutral);
    fx.setModulation(0.5f, 0.25f, 0.75f, -2.0f);
    for (int n = 0; n < 2000; ++n) {
        float l = 0.2f, r = 0.2f;
        fx.processSample(l, r);
    }
    EXPECT_FALSE(fx.isIdle());
    fx.setModulation(0.0f, 0.0f, 0.0f, 0.0f);
    // From 2 octaves to 1e-6 at a 240-frame time constant: about 3500 frames.
    for (int n = 0; n < 6000; ++n) {
        float l = 0.2f, r = 0.2f;
        fx.processSample(l, r);
    }
    expectTransparent(fx, 10u);
}

TEST(WarmizerFx, ParametersAreLimitedAndNonFiniteOnesTakeDefaults)
{
    struct Case
    {
        Parameters in;
        Parameters expected;
    };
    const Case cases[] = {
        {{2.0f, -1.0f, 5.0f, 100.0f, true, false}, {1.0f, 0.0f, 1.0f, 400.0f, true, false}},
        {{kNan, kNan, kNan, kNan, false, true}, {0.6f, 0.5f, 0.35f, 7500.0f, false, true}},
        {{0.2f, std::numeric_limits<float>::infinity(), 0.4f, 1e9f, false, false},
         {0.2f, 0.5f, 0.4f, 18000.0f, false, false}},
    };
    for (const Case& c : cases) {
        WarmizerFx fx;
        fx.setParameters(c.in);
        const Parameters& p = fx.getParameters();
        EXPECT_EQ(p.heat, c.expected.heat);
        EXPECT_EQ(p.body, c.expected.body);
        EXPECT_EQ(p.pressure, c.expected.pressure);
        EXPECT_EQ(p.toneHz, c.expected.toneHz);
        EXPECT_EQ(p.cleanLow, c.expected.cleanLow);
        EXPECT_EQ(p.hardClip, c.expected.hardClip);
    }
}

TEST(WarmizerFx, InputIsLimitedToEight)
{
    WarmizerFx a = preparedWith(Parameters{});
    WarmizerFx b = a;
    for (int n = 0; n < 64; ++n) {
        float la = 20.0f, ra = -1e30f;
        float lb = 8.0f, rb = -8.0f;
        a.processSample(la, ra);
        b.processSample(lb, rb);
        ASSERT_EQ(la, lb);
        ASSERT_EQ(ra, rb);
    }
}

TEST(WarmizerFx, CurveLevelsMatchTheirClosedForm)
{
    // Full heat (shaper gain 64), no body, no pressure (drive exactly 1: the 1:1
    // compressor never reduces), tone open: the second frame of a constant input x
    // has u = previous = 64 x, so the anti-aliasing takes the curve itself, and the
    // output is curve(64 x) / 64^e. The hard curve clips at +0.72 and -1.28, so
    // positive peaks clip earlier than negative ones.
    auto soft = [](double u) { return (u + 0.16) / std::sqrt((u + 0.16) * (u + 0.16) + 1.0) - 0.15799050110667284; };
    auto hard = [](double u) { return std::min(std::max(u + 0.28, -1.0), 1.0) - 0.28; };
    struct Case
    {
        bool hardClip;
        float x;
        double expected;
    };
    const Case cases[] = {
        {true, 0.5f, 0.72 / std::pow(64.0, 0.22)},          {true, -0.5f, -1.28 / std::pow(64.0, 0.22)},
        {true, 0.003f, hard(0.192) / std::pow(64.0, 0.22)}, {false, 0.5f, soft(32.0) / std::pow(64.0, 0.28)},
        {false, -0.5f, soft(-32.0) / std::pow(64.0, 0.28)}, {false, 0.01f, soft(0.64) / std::pow(64.0, 0.28)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hard " << c.hardClip << " x " << c.x);
        WarmizerFx fx = preparedWith({1.0f, 0.0f, 0.0f, 18000.0f, false, c.hardClip});
        float l = c.x, r = c.x;
        fx.processSample(l, r);
        l = c.x;
        r = c.x;
        fx.processSample(l, r);
        // The 10 Hz DC tracker has moved by at most 2 x (1 - exp(-2 pi 10 / 48000))
        // = 0.26 % of the output over two frames; the tone blend at 18 kHz is below 1e-8.
        EXPECT_NEAR(l, c.expected, 0.003 * std::fabs(c.expected) + 1e-6);
        EXPECT_EQ(l, r);
    }
}

TEST(WarmizerFx, GainReductionFollowsThresholdAndRatio)
{
    // Threshold -12 - 18 p dB, ratio 1 + 11 p: above the threshold the detector
    // level is reduced by (1 - 1/ratio) of its excess. Body 0 makes the detector read
    // the input level itself; after 1 s of a constant input the envelope has settled.
    struct Case
    {
        float pressure;
        float level;
    };
    const Case cases[] = {{1.0f, 0.5f}, {1.0f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.05f}, {0.2f, 0.9f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pressure " << c.pressure << " level " << c.level);
        WarmizerFx fx = preparedWith({0.3f, 0.0f, c.pressure, 7500.0f, false, false});
        for (int n = 0; n < 48000; ++n) {
            float l = c.level, r = -c.level;
            fx.processSample(l, r);
        }
        const double thresholdDb = -12.0 - 18.0 * c.pressure;
        const double ratio = 1.0 + 11.0 * c.pressure;
        const double excessDb = std::max(20.0 * std::log10(c.level) - thresholdDb, 0.0);
        // Single-precision pow and log10: about 1e-6 relative, far below 0.001 dB.
        EXPECT_NEAR(fx.getGainReductionDb(), excessDb * (1.0 - 1.0 / ratio), 1e-3);
    }
}

TEST(WarmizerFx, SuspendClearsAudioOnceUntilTheNextFrame)
{
    WarmizerFx fx = preparedWith(Parameters{});
    for (int n = 0; n < 300; ++n) {
        float l = 0.4f, r = 0.3f;
        fx.processSample(l, r);
    }
    WarmizerFx cleared = fx;
    cleared.clear();
    fx.suspend();
    EXPECT_TRUE(fx.isSuspended());
    EXPECT_EQ(fx.getGainReductionDb(), 0.0f);
    fx.suspend();
    float l = 0.4f, r = 0.3f;
    float lc = 0.4f, rc = 0.3f;
    fx.processSample(l, r);
    cleared.processSample(lc, rc);
    EXPECT_FALSE(fx.isSuspended());
    EXPECT_EQ(l, lc);
    EXPECT_EQ(r, rc);
}

TEST(WarmizerFx, ToneLowPassOnlyBelowEighteenKilohertz)
{
    // No heat and no body: wet is the driven input itself, so the tone stage is
    // measurable on its own. It is two identical one-poles y += (x - y)(1 - p) with
    // p = exp(-2 pi fc / fs): |H| = ((1 - p) / |1 - p e^-jw|)^2. Open at 18 kHz.
    auto gainAt = [](float toneHz, double frequencyHz) {
        WarmizerFx fx = preparedWith({0.0f, 0.0f, 0.001f, toneHz, false, false});
        return std::abs(dsptest::measureGain(
            [&](float x) {
                float l = 0.1f * x, r = 0.1f * x;
                fx.processSample(l, r);
                return 10.0f * l;
            },
            kRate, frequencyHz, 9600, 4800));
    };
    // Pressure 0.001 gives a drive of 2^0.001 and no reduction at -20 dB.
    const double drive = std::exp2(0.001);
    EXPECT_NEAR(gainAt(18000.0f, 1000.0) / drive, 1.0, 1e-5);
    EXPECT_NEAR(gainAt(18000.0f, 15000.0) / drive, 1.0, 1e-5);
    const double pole = std::exp(-2.0 * std::numbers::pi * 1000.0 / kRate);
    const double w = 2.0 * std::numbers::pi * 300.0 / kRate;
    const double onePole = (1.0 - pole) / std::abs(std::complex<double>(1.0 - pole * std::cos(w), pole * std::sin(w)));
    EXPECT_NEAR(dsptest::toDb(gainAt(1000.0f, 300.0) / drive), dsptest::toDb(onePole * onePole), 0.01);
}

}  // namespace
