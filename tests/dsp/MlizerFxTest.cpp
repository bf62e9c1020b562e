#include "dsp/effects/MlizerFx.h"

#include "tests/dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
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
        float l = noise[n] * 12.0f;  // beyond the +-8 input limit: idle leaves it untouched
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
    for (int n = 0; n < 500; ++n)  // the 5 ms glide back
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

// With the drive and the transient at 0 the effect is linear in its input and
// its output has a closed form. The processed signal is s = x - c low (c the clean
// low band switch, low the 180 Hz one-pole of x) and B is s through the smoothing
// one-pole; out = lerp(s, M, amount) + c low, where M = 1.15 B X + 2.2 R rings B
// with the carriers X = 0.65 sin(f) + 0.35 sin(1.414 f) and adds R, the mean of the
// four resonators' imaginary parts, each the damped sine (1 - r) r^m sin(w m).
// A sine at f0 thus comes out at f0 scaled by that law, and the ring puts the
// sidebands 1.15 x 0.65 / 2 |B| amount at f + f0 and 1.15 x 0.35 / 2 |B| amount at
// 1.414 f + f0.
TEST(MlizerFx, OutputIsTheDrivenSignalCrossFadedIntoRingModulationAndResonators)
{
    using Complex = std::complex<double>;
    constexpr double kCarrierHz = 1000.0;
    const auto onePole = [](double coefficient, double w) {
        return coefficient / (1.0 - (1.0 - coefficient) * std::polar(1.0, -w));
    };
    const double lowCoefficient = static_cast<float>(1.0 - std::exp(-kTwoPi * 180.0 / kRate));
    const double smoothingCoefficient = static_cast<float>(1.0 - std::exp(-kTwoPi * 0.26));

    struct Row
    {
        float amount;
        bool cleanLow;
        double inputHz;
    };
    for (const Row& row : {Row{1.0f, false, 1000.0},                          // on the first resonator
                           Row{0.5f, false, 1000.0}, Row{1.0f, false, 40.0},  // far below every resonator
                           Row{1.0f, true, 40.0},                             // ... and kept out of the processing
                           Row{0.7f, true, 600.0}}) {
        SCOPED_TRACE(testing::Message() << "amount " << row.amount << ", clean low " << row.cleanLow << ", "
                                        << row.inputHz << " Hz");
        const double w0 = kTwoPi * row.inputHz / kRate;
        const double c = row.cleanLow ? 1.0 : 0.0;
        const double a = row.amount;
        const Complex low = onePole(lowCoefficient, w0);
        const Complex processed = 1.0 - c * low;
        const Complex smoothed = processed * onePole(smoothingCoefficient, w0);
        Complex resonators = 0.0;
        for (std::size_t k = 0; k < 4; ++k) {
            const double wk = kTwoPi * MlizerFx::kRatios[k] * kCarrierHz / kRate;
            const double r = std::exp(-std::numbers::pi * MlizerFx::kRatios[k] * kCarrierHz / (18.0 * kRate));
            resonators += (1.0 - r) / Complex(0.0, 2.0)
                          * (1.0 / (1.0 - r * std::polar(1.0, wk - w0)) - 1.0 / (1.0 - r * std::polar(1.0, -wk - w0)));
        }
        const Complex expected = (1.0 - a) * processed + a * 2.2 * 0.25 * resonators * smoothed + c * low;

        MlizerFx fx = preparedWith({row.amount, static_cast<float>(kCarrierHz), 0.0f, 0.0f, row.cleanLow, false});
        const int settle = static_cast<int>(kRate);
        const int measure = static_cast<int>(kRate);
        std::vector<double> out;
        for (int n = 0; n < settle + measure; ++n) {
            float l = static_cast<float>(std::sin(w0 * n));
            float r = l;
            fx.processSample(l, r);
            if (n >= settle)
                out.push_back(l);
        }
        // The complex amplitude of the output at hz, by correlation over the whole
        // second (whole periods of every integer frequency).
        const auto at = [&](double hz) {
            Complex sum = 0.0;
            for (int m = 0; m < measure; ++m) {
                const double phase = kTwoPi * hz * (settle + m) / kRate;
                sum += out[static_cast<std::size_t>(m)] * Complex(std::sin(phase), std::cos(phase));
            }
            return 2.0 * sum / static_cast<double>(measure);
        };
        // Rounding in single precision leaves errors near 1e-6 of full scale.
        EXPECT_NEAR(std::abs(at(row.inputHz) - expected), 0.0, 1e-3 * std::abs(expected) + 1e-5)
            << "measured " << at(row.inputHz) << ", expected " << expected;
        EXPECT_NEAR(std::abs(at(kCarrierHz + row.inputHz)), 1.15 * 0.65 / 2.0 * a * std::abs(smoothed),
                    2e-3 * std::abs(smoothed) + 1e-5);
        EXPECT_NEAR(std::abs(at(1.414213562 * kCarrierHz + row.inputHz)), 1.15 * 0.35 / 2.0 * a * std::abs(smoothed),
                    2e-3 * std::abs(smoothed) + 1e-5);
    }
}

// An attack raises the level into the shaper by G = 1 + 3 t clamp(w, 0, 2), where
// w is the lead of a fast (0.8 ms) envelope of the peak over a slow (25 ms) one,
// relative to the slow one plus 0.005. With the amount and the drive at 0 the
// output is G x itself: up to 1 + 6 t at an onset, back to 1 on a steady level,
// and never below 1 as the level falls.
TEST(MlizerFx, AttacksRaiseTheLevelByTheTransientGain)
{
    const double fast = 1.0 - std::exp(-1.0 / (0.0008 * kRate));
    const double slow = 1.0 - std::exp(-1.0 / (0.025 * kRate));
    for (float t : {1.0f, 0.4f}) {
        SCOPED_TRACE(testing::Message() << "transient " << t);
        MlizerFx fx = preparedWith({0.0f, 1100.0f, t, 0.0f, false, false});
        double fastEnvelope = 0.0;
        double slowEnvelope = 0.0;
        double largest = 0.0;
        double lastGain = 0.0;
        // Silence, a level of 0.5, then 0.05, each sample of alternating sign so
        // that the peak stays level.
        for (int n = 0; n < 36000; ++n) {
            const double level = n < 1000 ? 0.0 : n < 25000 ? 0.5 : 0.05;
            const float x = static_cast<float>(n % 2 == 0 ? level : -level);
            float l = x;
            float r = -x;
            fx.processSample(l, r);
            fastEnvelope += (std::fabs(x) - fastEnvelope) * fast;
            slowEnvelope += (std::fabs(x) - slowEnvelope) * slow;
            const double gain =
                1.0 + 3.0 * t * std::clamp((fastEnvelope - slowEnvelope) / (slowEnvelope + 0.005), 0.0, 2.0);
            if (x == 0.0f) {
                ASSERT_EQ(l, 0.0f) << n;
                continue;
            }
            ASSERT_NEAR(l / x, gain, 1e-3) << n;
            ASSERT_NEAR(r / -x, gain, 1e-3) << n;
            largest = std::max(largest, static_cast<double>(l / x));
            lastGain = l / x;
            if (n >= 25000) {
                ASSERT_EQ(l, x) << "a falling level is not raised, " << n;
            }
            if (n == 24999) {
                EXPECT_NEAR(l / x, 1.0, 1e-3) << "a steady level is not raised";
            }
        }
        EXPECT_NEAR(largest, 1.0 + 6.0 * t, 1e-3);
        EXPECT_EQ(lastGain, 1.0);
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

}  // namespace
