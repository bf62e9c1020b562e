/*
 * Tests that the filter circuit kernels, PureAnalogFilter and CoupledLoopFilter match closed-form
 * linear transfer functions when fed small sines. They also check that loud noise bursts keep
 * outputs and Newton pass counts within limits. Each test calls prepare, then setCircuit or
 * setParameters, and calls reset before each measured frequency. It compares
 * filtertest::measuredDb of the running filter with db of a complex response built from
 * prewarpedS.
 */
#include "dsp/filters/CoupledLoopFilter.h"
#include "dsp/filters/FilterCircuitKernels.h"
#include "dsp/filters/PureAnalogFilter.h"

#include "tests/dspfilters/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

using filtertest::cd;
using filtertest::db;
using filtertest::prewarpedS;
using orvane::FilterCircuitKernels;
using orvane::FilterCircuitParameters;
using orvane::FilterMode;
using orvane::FilterModel;

// Level of a process at f for a small sine (the nonlinear models are linear there).
template <typename Process>
double smallSignalDb(Process&& process, double rate, double hz, double level = 1e-4)
{
    // The input sine is scaled down by level and the output scaled back up, so the filter sees a
    // tiny signal but the result is a gain relative to unit input.
    return filtertest::measuredDb([&](float x) { return process(static_cast<float>(level * x)) / level; }, rate, hz);
}

// The kernels' 2 Hz DC blocker at the base rate.
cd dcBlocker(double hz, double rate)
{
    // Coefficient of a one-pole high-pass with a 2 Hz corner, since 4π/rate = 2π·2/rate.
    const double c = 1.0 - std::exp(-4.0 * std::numbers::pi / rate);
    const cd z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    // 1 − c/(1 − (1−c)z⁻¹) is 0 at DC (z = 1 gives 1 − c/c) and approaches 1 far above the corner.
    return 1.0 - c / (1.0 - (1.0 - c) * z1);
}

// The Clean model must pass within 0.01 dB through the oversampling round trip at both base rates.
// The last frequency is floor(0.045·rate)·10: 19840 Hz at 44.1 kHz and 21600 Hz at 48 kHz.
TEST(FilterCircuitKernels, HalfBandRoundTripIsFlatForAModelThatPasses)
{
    for (double rate : {44100.0, 48000.0}) {
        FilterCircuitKernels kernels;
        kernels.prepare(rate);
        ASSERT_EQ(kernels.oversampling(), 2);
        kernels.setCircuit(FilterModel::Clean, FilterMode::LowPass, false, 1000.0f, 0.0f, {});
        for (double hz : {100.0, 1000.0, 5000.0, 12000.0, 18000.0, std::floor(0.045 * rate) * 10.0}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, f " << hz);
            // Each frequency starts from cleared state so the previous tone does not leak into the
            // measurement.
            kernels.reset();
            EXPECT_NEAR(filtertest::measuredDb([&](float x) { return kernels.process(x); }, rate, hz), 0.0, 0.01);
        }
    }
    FilterCircuitKernels fast;
    fast.prepare(96000.0);
    EXPECT_EQ(fast.oversampling(), 1);
}

// Each model's response at a 1200 Hz cutoff must stay within 0.05 dB of its analytic linear
// prototype at 48 and 96 kHz.
TEST(FilterCircuitKernels, SmallSignalsFollowTheLinearisedCircuits)
{
    struct Case
    {
        FilterModel model;
        FilterMode response;
        int variantA;
        int variantB;
        float resonance;
    };
    const Case cases[] = {
        {FilterModel::StateVariable, FilterMode::LowPass, 0, 1, 0.3f},
        {FilterModel::StateVariable, FilterMode::HighPass, 0, 1, 0.8f},
        {FilterModel::StateVariable, FilterMode::BandPass, 0, 1, 0.5f},
        {FilterModel::StateVariable, FilterMode::Notch, 0, 1, 0.2f},
        {FilterModel::OtaCascade, FilterMode::LowPass, 0, 1, 0.6f},
        {FilterModel::SallenKey, FilterMode::LowPass, 0, 1, 0.7f},
        {FilterModel::SallenKey, FilterMode::LowPass, 1, 1, 0.5f},
    };
    for (double rate : {48000.0, 96000.0}) {
        for (const Case& c : cases) {
            FilterCircuitKernels kernels;
            kernels.prepare(rate);
            kernels.setCircuit(c.model, c.response, false, 1200.0f, c.resonance, {0.0f, 0.0f, c.variantA, c.variantB});
            // The kernels run at rate × oversampling, so g is prewarped against that inner rate
            // and not the base rate.
            const double inner = rate * kernels.oversampling();
            const double g = std::tan(std::numbers::pi * 1200.0f / inner);
            const double r = c.resonance;
            for (double hz : {100.0, 600.0, 1200.0, 3000.0, 9000.0}) {
                SCOPED_TRACE(testing::Message() << "model " << int(c.model) << " response " << int(c.response)
                                                << " rate " << rate << " f " << hz);
                const cd s = prewarpedS(hz, inner, g);
                // The 10 Hz high-pass before the Sallen-Key kernels (A = 0).
                const cd sp = prewarpedS(hz, inner, std::tan(std::numbers::pi * 10.0 / inner));
                cd h;
                if (c.model == FilterModel::StateVariable) {
                    // Damping falls from 2 at r = 0 to its 0.045 floor at r = 1 (2 − 1.955). For
                    // example, r = 0.3 gives 2 − 1.955·0.09 ≈ 1.824.
                    const double k = std::max(0.045, 2.0 - 1.955 * r * r);
                    const cd d = s * s + k * s + 1.0;
                    h = c.response == FilterMode::HighPass   ? s * s / d
                        : c.response == FilterMode::BandPass ? s / d
                        : c.response == FilterMode::Notch    ? (s * s + 1.0) / d
                                                             : 1.0 / d;
                } else if (c.model == FilterModel::OtaCascade) {
                    // Four equal poles with feedback k = 4.06·r and a (1 + 0.11k) gain lift; r =
                    // 0.6 gives k ≈ 2.436.
                    const double k = 4.06 * r;
                    h = (1.0 + 0.11 * k) / (std::pow(1.0 + s, 4) + k);
                } else if (c.variantA == 0) {
                    // Variant A 0 is a two-pole with damping 3 − 2.86·r, so r = 0.7 gives 0.998,
                    // behind the 10 Hz high-pass.
                    h = sp / (1.0 + sp) / (s * s + (3.0 - 2.86 * r) * s + 1.0);
                } else {
                    // The other variant A is a four-pole loop with k = 4.05·r, also behind the 10
                    // Hz high-pass.
                    const double k = 4.05 * r;
                    h = sp / (1.0 + sp) * (1.0 + 0.14 * k) / (std::pow(1.0 + s, 4) + k);
                }
                // The DC blocker runs at the base rate, so it uses rate and not inner.
                h *= dcBlocker(hz, rate);
                // Points more than 60 dB down are not compared.
                if (db(h) < -60.0)
                    continue;
                kernels.reset();
                EXPECT_NEAR(smallSignalDb([&](float x) { return kernels.process(x); }, rate, hz), db(h), 0.05);
            }
        }
    }
}

// Every nonlinear model, for each variant A, is driven with 32× noise at a 20 kHz cutoff, full
// resonance and full amounts. Output must stay within 16 and the worst Newton pass count must lie
// between 2 and 3, or up to 4 for DiodeLadder.
TEST(FilterCircuitKernels, NewtonPassesStayWithinTheirLimitsOnDrivenBursts)
{
    const FilterModel models[] = {FilterModel::StateVariable, FilterModel::OtaCascade,
                                  FilterModel::OtaFollower,   FilterModel::DiodeLadder,
                                  FilterModel::SallenKey,     FilterModel::SaturatedStateVariable};
    const auto burst = dsptest::noise(3000, 23);
    for (FilterModel model : models) {
        for (int variantA = 0; variantA <= 2; ++variantA) {
            FilterCircuitKernels kernels;
            kernels.prepare(48000.0);
            kernels.setCircuit(model, FilterMode::LowPass, true, 20000.0f, 1.0f, {1.0f, 1.0f, variantA, 0});
            int worst = 0;
            for (float x : burst) {
                const float y = kernels.process(32.0f * x);
                ASSERT_LE(std::abs(y), 16.0f);
                worst = std::max(worst, kernels.lastNewtonPasses());
            }
            SCOPED_TRACE(testing::Message() << "model " << int(model) << " variant A " << variantA);
            EXPECT_LE(worst, model == FilterModel::DiodeLadder ? 4 : 3);
            // A worst count of at least 2 shows the burst actually forced more than one pass.
            EXPECT_GE(worst, 2);
        }
    }
}

// step is called directly with 1000× noise and an extreme cutoff, and its result must stay within
// ±4 for all four responses of both state-variable models.
TEST(FilterCircuitKernels, StateVariableKernelResultStaysWithinFour)
{
    for (FilterModel model : {FilterModel::StateVariable, FilterModel::SaturatedStateVariable}) {
        for (FilterMode response :
             {FilterMode::LowPass, FilterMode::HighPass, FilterMode::BandPass, FilterMode::Notch}) {
            FilterCircuitKernels kernels;
            kernels.prepare(44100.0);
            kernels.setCircuit(model, response, true, 1e30f, 1.0f, {0.0f, 0.0f, 0, 1});
            for (float x : dsptest::noise(4000, 3))
                ASSERT_LE(std::abs(kernels.step(1000.0 * x)), 4.0);
        }
    }
}

TEST(FilterCircuitKernels, SaturatedStateVariableWithoutAmountsIsALinearStateVariableForSmallSignals)
{
    // With A = B = 0 the saturated kernel is the state-variable kernel with blend 0.72
    // and drive 0.9; small signals keep every saturator on its unit slope, so it then
    // equals the plain kernel (blend 0.62, drive 1.65) sample for sample.
    FilterCircuitKernels plain;
    FilterCircuitKernels saturated;
    plain.prepare(48000.0);
    saturated.prepare(48000.0);
    plain.setCircuit(FilterModel::StateVariable, FilterMode::LowPass, false, 900.0f, 0.6f, {});
    saturated.setCircuit(FilterModel::SaturatedStateVariable, FilterMode::LowPass, false, 900.0f, 0.6f, {});
    // Holds the largest absolute sample difference; the 0.01 scale keeps both kernels in their
    // small-signal range.
    double difference = 0.0;
    for (float x : dsptest::noise(500, 4))
        difference = std::max(difference,
                              static_cast<double>(std::abs(plain.process(0.01f * x) - saturated.process(0.01f * x))));
    EXPECT_LT(difference, 1e-6);

    // A zero input with the follower's bias gives zero output (P(d) is subtracted).
    FilterCircuitKernels follower;
    follower.prepare(48000.0);
    follower.setCircuit(FilterModel::OtaFollower, FilterMode::LowPass, false, 2000.0f, 0.5f, {1.0f, 0.5f, 0, 1});
    // The comparison is exact, not approximate.
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(follower.process(0.0f), 0.0f);
}

// Checks feedbackFor at its knots: 5.05 at 300 Hz, 5.0 at 14 kHz and above, and 3.95 at 200 Hz
// with resonance 96/127. It then checks the bias and input gain seen after a process call at drive
// 1 and at a drive clamped to 32.
TEST(PureAnalogFilter, FeedbackAndDriveCurvesAtTheirKnots)
{
    EXPECT_DOUBLE_EQ(orvane::PureAnalogFilter::feedbackFor(300.0f, 1.0f), 5.05);
    EXPECT_DOUBLE_EQ(orvane::PureAnalogFilter::feedbackFor(14000.0f, 1.0f), 5.0);
    EXPECT_DOUBLE_EQ(orvane::PureAnalogFilter::feedbackFor(20000.0f, 1.0f), 5.0);
    // The low-cutoff extra at q = 96 (resonance 96/127) below 400 Hz.
    EXPECT_NEAR(orvane::PureAnalogFilter::feedbackFor(200.0f, 96.0f / 127.0f), 3.95, 1e-6);

    orvane::PureAnalogFilter filter;
    filter.prepare(48000.0);
    filter.setParameters(1000.0f, 0.2f);
    (void)filter.process(0.0f, 1.0f);
    EXPECT_DOUBLE_EQ(filter.bias(), 0.0);
    EXPECT_DOUBLE_EQ(filter.inputGain(), 2.20105764);
    (void)filter.process(0.0f, 1000.0f);  // drive held at 32: the curves' last knot
    EXPECT_NEAR(filter.inputGain(), 30.74241775, 1e-9);
}

// The expected response is 0.7/((1+s)⁴ + feedback), with s prewarped at twice the rate from
// stageG. It is multiplied by the interpolation loss, the shaper slope, the input and make-up
// gains and a 3 Hz DC blocker.
TEST(PureAnalogFilter, SmallSignalsFollowTheLinearisedLadder)
{
    constexpr double rate = 48000.0;
    for (float r : {0.0f, 0.4f, 0.7f}) {
        orvane::PureAnalogFilter filter;
        filter.prepare(rate);
        filter.setParameters(800.0f, r);
        (void)filter.process(0.0f, 2.0f);
        // 6π/rate = 2π·3/rate: the one-pole coefficient for a 3 Hz corner.
        const double dc = 1.0 - std::exp(-6.0 * std::numbers::pi / rate);
        for (double hz : {100.0, 400.0, 800.0, 1600.0}) {
            SCOPED_TRACE(testing::Message() << "r " << r << " f " << hz);
            const double w = 2.0 * std::numbers::pi * hz / rate;
            const cd s = prewarpedS(hz, 2.0 * rate, filter.stageG());
            const cd ladder = 0.7 / (std::pow(1.0 + s, 4) + filter.feedback());
            // Linear interpolation up to twice the rate keeps (1 + cos(w / 2)) / 2 of
            // the signal; the output shaper's slope at the bias; the 3 Hz DC blocker.
            const double interpolation = (1.0 + std::cos(w / 2.0)) / 2.0;
            // The slope factor is 1 when feedbackFor is non-negative and 0 otherwise.
            const double slope = orvane::PureAnalogFilter::feedbackFor(800.0f, r) >= 0.0 ? 1.0 : 0.0;
            const double bias = filter.bias();
            const double b2 = bias * bias;
            // Shaper slope at the bias b: 9(b² − 9)²/(27 + 9b²)². At b = 0 this is 9·81/729 = 1.
            const double shaper = 9.0 * (b2 - 9.0) * (b2 - 9.0) / ((27.0 + 9.0 * b2) * (27.0 + 9.0 * b2));
            const cd z1 = std::polar(1.0, -w);
            const cd blocker = 1.0 - dc / (1.0 - (1.0 - dc) * z1);
            const cd h = ladder * interpolation * shaper * slope * filter.inputGain() * filter.makeUpGain() * blocker;
            filter.reset();
            EXPECT_NEAR(smallSignalDb([&](float x) { return filter.process(x, 2.0f); }, rate, hz, 1e-5), db(h), 0.05);
        }
    }
}

// At resonance 1 and 500 Hz with silent input, the output must stay finite and exceed 0.05 in the
// second half-second. The solver must need no more than two Newton passes, both then and under
// driven bursts.
TEST(PureAnalogFilter, SelfOscillatesFromSilenceAboveFeedbackFour)
{
    orvane::PureAnalogFilter filter;
    filter.prepare(48000.0);
    filter.setParameters(500.0f, 1.0f);
    double peak = 0.0;
    int worstPasses = 0;
    for (int n = 0; n < 48000; ++n) {
        const float y = filter.process(0.0f, 1.0f);
        ASSERT_TRUE(std::isfinite(y));
        // Only samples after the first 24000 (half a second at 48 kHz) count, so the oscillation
        // has time to build.
        if (n > 24000)
            peak = std::max(peak, static_cast<double>(std::abs(y)));
        worstPasses = std::max(worstPasses, filter.lastNewtonPasses());
    }
    EXPECT_GT(peak, 0.05);
    EXPECT_LE(worstPasses, 2);
    // Driven bursts keep to two passes as well.
    for (float x : dsptest::noise(4000, 8)) {
        (void)filter.process(16.0f * x, 32.0f);
        ASSERT_LE(filter.lastNewtonPasses(), 2);
    }
}

// With and without saturation, the small-signal response must match driveNormaliser/((1+s)⁴ +
// loopFeedback) within 0.01 dB.
TEST(CoupledLoopFilter, SmallSignalsFollowTheLinearisedLoop)
{
    constexpr double rate = 48000.0;
    // (Resonance 0.9 puts a 40 dB peak at 1.5 kHz that takes longer than the
    // measurement's second to settle.)
    for (float r : {0.0f, 0.5f, 0.8f}) {
        for (bool saturate : {false, true}) {
            orvane::CoupledLoopFilter filter;
            filter.prepare(rate);
            filter.setParameters(1500.0f, r);
            const double G = filter.stageG();
            for (double hz : {200.0, 1500.0, 4000.0}) {
                SCOPED_TRACE(testing::Message() << "r " << r << " saturate " << saturate << " f " << hz);
                // stageG holds g/(1+g), as the last check confirms, so G/(1 − G) recovers the
                // prewarped g.
                const cd s = prewarpedS(hz, rate, G / (1.0 - G));
                const cd h = filter.driveNormaliser() / (std::pow(1.0 + s, 4) + filter.loopFeedback());
                filter.reset();
                EXPECT_NEAR(smallSignalDb([&](float x) { return filter.process(x, 1.0f, saturate); }, rate, hz), db(h),
                            0.01);
            }
        }
    }
    orvane::CoupledLoopFilter filter;
    filter.prepare(rate);
    filter.setParameters(1000.0f, 0.0f);
    // Resonance 0 gives loop feedback 1 and a drive normaliser of 2/√3.
    EXPECT_DOUBLE_EQ(filter.loopFeedback(), 1.0);
    EXPECT_DOUBLE_EQ(filter.driveNormaliser(), 2.0 / std::sqrt(3.0));
    // A 5 Hz request gives a stageG equal to that of a 10 Hz cutoff, while resonance 1 gives
    // feedback 4.
    filter.setParameters(5.0f, 1.0f);
    EXPECT_DOUBLE_EQ(filter.loopFeedback(), 4.0);
    const double g = std::tan(std::numbers::pi * 10.0 / rate);
    EXPECT_DOUBLE_EQ(filter.stageG(), g / (1.0 + g));
}

}  // namespace
