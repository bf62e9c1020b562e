#include "dsp/effects/MlizerFx.h"

#include "tests/dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using orvane::MlizerFx;
using Parameters = orvane::MlizerFxParameters;

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

MlizerFx preparedWith(const Parameters& p, double rate = kRate)
{
    MlizerFx fx;
    fx.setParameters(p);
    fx.prepare(rate);
    return fx;
}

void expectTransparent(MlizerFx& fx, std::uint32_t seed)
{
    const auto noise = dsptest::noise(600, seed);
    for (std::size_t n = 0; n < noise.size(); ++n) {
        float l = noise[n] * 12.0f; // beyond the +-8 input limit: idle leaves it untouched
        float r = -noise[n];
        fx.processSample(l, r);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(l), std::bit_cast<std::uint32_t>(noise[n] * 12.0f)) << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(-noise[n])) << n;
    }
    EXPECT_TRUE(fx.isIdle());
}

TEST(MlizerFx, IdleSettingsReturnTheInputExactly)
{
    MlizerFx fx = preparedWith({0.0f, 1100.0f, 0.0f, 0.0f, true, true});
    expectTransparent(fx, 3u);

    // Busy settings held at zero by modulation are idle as well, and leave it as soon
    // as the modulation is released.
    MlizerFx modulated = preparedWith({0.5f, 1100.0f, 0.5f, 0.5f, false, false});
    modulated.setModulation(-1.0f, 0.0f, -1.0f, -1.0f);
    for (int n = 0; n < 4000; ++n) {
        float l = 0.2f, r = 0.2f;
        modulated.processSample(l, r);
    }
    expectTransparent(modulated, 4u);
    modulated.setModulation(0.0f, 0.0f, 0.0f, 0.0f);
    float l = 0.2f, r = 0.2f;
    for (int n = 0; n < 500; ++n) // the 5 ms glide back
        modulated.processSample(l, r);
    EXPECT_FALSE(modulated.isIdle());
    EXPECT_NE(l, 0.2f);
}

TEST(MlizerFx, ResonatorsAreDampedSines)
{
    // Each resonator is the complex one-pole z' = r e^{iw} z + (1 - r) I, so its
    // imaginary part after frame n is (1 - r) sum_j r^(n-j) sin((n-j) w) I_j: a damped
    // sine convolved with the smoothed shaper output I, which the channel exposes.
    for (bool eight : {false, true}) {
        SCOPED_TRACE(eight);
        const float frequency = 700.0f;
        MlizerFx fx = preparedWith({1.0f, frequency, 0.0f, 0.3f, false, eight});
        const std::size_t count = eight ? 8u : 4u;
        std::vector<double> excitation;
        for (std::size_t n = 0; n < 400; ++n) {
            float l = n == 0 ? 1.0f : 0.0f;
            float r = 0.0f;
            fx.processSample(l, r);
            excitation.push_back(std::clamp(fx.getChannel(0).smoothed, -8.0f, 8.0f));
            for (std::size_t k = 0; k < count; ++k) {
                // The effect's frequency passes through its log2 smoother in single precision.
                const double fk = std::min(MlizerFx::kRatios[k] * std::exp2(std::log2(frequency)), 0.4 * kRate);
                const double w = kTwoPi * fk / kRate;
                const double radius = std::exp(-std::numbers::pi * fk / (18.0 * kRate));
                double expected = 0.0;
                for (std::size_t j = 0; j <= n; ++j)
                    expected += (1.0 - radius) * std::pow(radius, static_cast<double>(n - j))
                                * std::sin(static_cast<double>(n - j) * w) * excitation[j];
                ASSERT_NEAR(fx.getChannel(0).resonatorImag[k], expected, 1e-9) << "mode " << k << " frame " << n;
            }
        }
    }
}

TEST(MlizerFx, FrequencyModulationAndCarrierLimits)
{
    // +4 octaves on 1100 Hz reach the 5000 Hz limit; resonator 7 (6.791 x 5000 Hz) is
    // held at 0.4 fs = 19200 Hz, and the carrier at 0.07 fs = 3360 Hz.
    MlizerFx fx = preparedWith({0.8f, 1100.0f, 0.2f, 0.4f, false, true});
    fx.setModulation(0.0f, 4.0f, 0.0f, 0.0f);
    const auto noise = dsptest::noise(6000, 8u);
    for (float x : noise) {
        float l = x, r = x;
        fx.processSample(l, r);
    }
    EXPECT_NEAR(fx.getModeCos(0), std::cos(kTwoPi * 5000.0 / kRate), 1e-6);
    EXPECT_NEAR(fx.getModeSin(1), std::sin(kTwoPi * 5000.0 * 1.414213562 / kRate), 1e-6);
    EXPECT_NEAR(fx.getModeCos(7), std::cos(kTwoPi * 19200.0 / kRate), 1e-12);
    EXPECT_NEAR(fx.getModeRadius(7), std::exp(-std::numbers::pi * 19200.0 / (18.0 * kRate)), 1e-12);

    const double before = fx.getCarrierPhase1();
    float l = 0.1f, r = 0.1f;
    fx.processSample(l, r);
    const double step = std::remainder(fx.getCarrierPhase1() - before, kTwoPi);
    EXPECT_NEAR(step, kTwoPi * 3360.0 / kRate, 1e-9);
}

TEST(MlizerFx, UpperResonatorsStartFromSilenceAfterSwitchingOff)
{
    MlizerFx fx = preparedWith({0.9f, 500.0f, 0.3f, 0.5f, false, true});
    const auto noise = dsptest::noise(3000, 12u);
    for (float x : noise) {
        float l = x, r = -x;
        fx.processSample(l, r);
    }
    EXPECT_NE(fx.getChannel(0).resonatorImag[6], 0.0);
    fx.setParameters({0.9f, 500.0f, 0.3f, 0.5f, false, false});
    for (float x : noise) {
        float l = x, r = -x;
        fx.processSample(l, r);
    }
    for (std::size_t k = 4; k < 8; ++k) {
        EXPECT_EQ(fx.getChannel(0).resonatorImag[k], 0.0) << k;
        EXPECT_EQ(fx.getChannel(1).resonatorReal[k], 0.0) << k;
    }
}

TEST(MlizerFx, SuspendClearsOnceAndTheNextFrameRunsFromSilence)
{
    MlizerFx used = preparedWith({0.9f, 800.0f, 0.6f, 0.7f, true, true});
    const auto noise = dsptest::noise(2000, 14u);
    for (float x : noise) {
        float l = x, r = x;
        used.processSample(l, r);
    }
    used.suspend();
    EXPECT_TRUE(used.isSuspended());
    EXPECT_EQ(used.getChannel(0).resonatorImag[0], 0.0);
    EXPECT_EQ(used.getCarrierPhase1(), 0.0);
    used.suspend();
    MlizerFx fresh = preparedWith({0.9f, 800.0f, 0.6f, 0.7f, true, true});
    for (float x : noise) {
        float l1 = x, r1 = x, l2 = x, r2 = x;
        used.processSample(l1, r1);
        fresh.processSample(l2, r2);
        ASSERT_EQ(l1, l2);
        ASSERT_EQ(r1, r2);
    }
    EXPECT_FALSE(used.isSuspended());
}

} // namespace
