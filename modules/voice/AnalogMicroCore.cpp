/*
 * Runs the Micro Filters chain one host sample at a time. processBlockKernel calls updateControls,
 * which smooths each filter's cutoff and amount and redesigns only the coefficients whose inputs
 * moved. processChannels then runs two oversampled steps per host sample through the four
 * sections, the saturator and the decimator. prepare must run first and itself ends in clearVoice.
 * clearVoice keeps the smoothed values but sets firstSample_, so the next sample snaps every
 * smoother to its target.
 */
#include "modules/voice/AnalogMicroCore.h"
#include "dsp/primitives/OnePole.h"
#include "modules/shared/HostValues.h"

#include "modules/voice/DecimatorOutputs.h"
#include "modules/voice/Exp2Curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov25 {
namespace {
constexpr double kButterworthQ = 0.7071067811865476;
constexpr double kStateLimit = 1e8;       // an integrator beyond this has run away
constexpr double kSaturatorScale = 20.0;  // the saturator sees the signal at 1/20
constexpr double kLowestCutoffHz = 10.0;
constexpr double kHighestCutoffShare = 0.43;  // of the host rate

// Maps a resonance-amount input to [0, 1], with NaN and infinities mapped to 0, so a bad input
// yields the plain Butterworth Q.
double amountTarget(float value) noexcept
{
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(static_cast<double>(value), 0.0, 1.0);
}
}  // namespace

// At 0.5 V the input gives 0 octaves and 440 Hz; at 0 V, -5 octaves and 13.75 Hz. At 48 kHz, 1.2 V
// gives 56320 Hz, which is clamped to 20640 Hz.
double AnalogMicroCore::cutoffHz(float volts, double sampleRate) noexcept
{
    double octaves = std::isfinite(volts) ? 10.0 * static_cast<double>(volts) - 5.0 : 0.0;
    octaves = std::clamp(octaves, -16.0, 16.0);
    const double hz = 440.0 * exp2Curve(octaves);
    return std::clamp(hz, kLowestCutoffHz, kHighestCutoffShare * sampleRate);
}

// Any filter index other than 0 takes the larger factor. At amount 1, filter 1 reaches Q 4.71 and
// filters 2 and 3 reach Q 7.71.
double AnalogMicroCore::resonanceQ(int filter, double amount) noexcept
{
    return kButterworthQ + (filter == 0 ? 4.0 : 7.0) * amount * amount;
}

void AnalogMicroCore::design(Coefficients& c, double frequencyHz, double q, double rate) noexcept
{
    // Unchanged inputs skip the tan. The -1 markers that prepare restores can never match a
    // clamped frequency, Q or rate, so the first call after prepare always designs.
    if (frequencyHz == c.frequencyHz && q == c.q && rate == c.rate)
        return;
    // Prewarped gain at the doubled rate. The cutoff stays below 0.43 fs, so pi f / (2 fs) stays
    // below 0.22 pi, well short of tan's pole at pi/2.
    const double g = std::tan(std::numbers::pi * frequencyHz / rate);
    c.k = 1.0 / q;
    c.a1 = 1.0 / (1.0 + g * (g + c.k));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    c.frequencyHz = frequencyHz;
    c.q = q;
    c.rate = rate;
}

void AnalogMicroCore::prepare(double sampleRate, bool alwaysStereo) noexcept
{
    fs_ = sampleRate;
    smoothing_ = orvane::onePoleTimeConstant(0.004, fs_);
    alwaysStereo_ = alwaysStereo;
    for (Channel& channel : channels_)
        channel.decimator.prepare();
    for (Coefficients& c : coefficients_)
        c = Coefficients{};
    lastCutoffInput_.fill(0.0f);
    targetHz_.fill(440.0);
    smoothedHz_.fill(440.0);
    smoothedAmount_.fill(0.0);
    clearVoice();
}

void AnalogMicroCore::clearVoice() noexcept
{
    for (Channel& channel : channels_) {
        channel.filter.fill(Integrators{});
        channel.decimator.clear();
        channel.saturator.reset();
        channel.previousInput = 0.0;
    }
    // Makes the next updateControls recompute every target and jump to it, instead of gliding over
    // from the previous voice.
    firstSample_ = true;
    mono_ = !alwaysStereo_;
}

bool AnalogMicroCore::settled(float amount1, float amount2, float amount3) const noexcept
{
    const double amounts[kFilters] = {amountTarget(amount1), amountTarget(amount2), amountTarget(amount3)};
    for (std::size_t n = 0; n < kFilters; ++n) {
        const double hz = smoothedHz_[n];
        // Exact comparison: this is true only once the step smoothing_ x (target - value) rounds
        // away, so a settled smoother can no longer change a coefficient.
        if (hz + smoothing_ * (targetHz_[n] - hz) != hz)
            return false;
        const double a = smoothedAmount_[n];
        if (a + smoothing_ * (amounts[n] - a) != a)
            return false;
    }
    return true;
}

void AnalogMicroCore::updateControls(float cut1, float cut2, float cut3, float amt1, float amt2, float amt3) noexcept
{
    const float cutoffs[kFilters] = {cut1, cut2, cut3};
    const float amountInputs[kFilters] = {amt1, amt2, amt3};
    for (std::size_t n = 0; n < kFilters; ++n) {
        // A NaN input never equals the last one and is recomputed (as 440 Hz).
        if (firstSample_ || !(cutoffs[n] == lastCutoffInput_[n])) {
            lastCutoffInput_[n] = cutoffs[n];
            targetHz_[n] = cutoffHz(cutoffs[n], fs_);
        }
        const double amount = amountTarget(amountInputs[n]);
        // After a voice start the smoothers take their targets at once. Otherwise each one moves
        // by smoothing_ of the remaining distance.
        if (firstSample_) {
            smoothedHz_[n] = targetHz_[n];
            smoothedAmount_[n] = amount;
        } else {
            smoothedHz_[n] += smoothing_ * (targetHz_[n] - smoothedHz_[n]);
            smoothedAmount_[n] += smoothing_ * (amount - smoothedAmount_[n]);
        }
    }
    firstSample_ = false;

    const double rate = 2.0 * fs_;
    design(coefficients_[0], smoothedHz_[0], resonanceQ(0, smoothedAmount_[0]), rate);
    // Filter 1's four poles are two identical sections, so the second coefficient set is a copy
    // and needs no design of its own.
    coefficients_[1] = coefficients_[0];
    design(coefficients_[2], smoothedHz_[1], resonanceQ(1, smoothedAmount_[1]), rate);
    design(coefficients_[3], smoothedHz_[2], resonanceQ(2, smoothedAmount_[2]), rate);
}

namespace {
// One trapezoidal state-variable step giving the low-pass and high-pass
// outputs; a runaway section is cleared and passes silence on.
struct SectionOutputs
{
    double low, high;
};

template <typename Coefficients, typename Integrators>
[[gnu::always_inline]] inline SectionOutputs sectionStep(const Coefficients& c, Integrators& s, double x) noexcept
{
    // Trapezoidal step: b is the band-pass output and l the low-pass output. The high-pass output
    // is x - k b - l.
    const double v3 = x - s.ic2;
    const double b = c.a1 * s.ic1 + c.a2 * v3;
    const double l = s.ic2 + c.a2 * s.ic1 + c.a3 * v3;
    const double ic1 = 2.0 * b - s.ic1;
    const double ic2 = 2.0 * l - s.ic2;
    // The negated test also catches NaN, so a NaN state is cleared just like a runaway one.
    if (!(std::fabs(ic1) <= kStateLimit) || !(std::fabs(ic2) <= kStateLimit)) {
        s = Integrators{};
        return {0.0, 0.0};
    }
    s.ic1 = ic1;
    s.ic2 = ic2;
    return {l, x - c.k * b - l};
}
}  // namespace

template <int Count>
[[gnu::always_inline]] inline void AnalogMicroCore::processChannels(Channel* const* channels, const double* inputs,
                                                                    const CurveTable& logCoshTable,
                                                                    const CurveTable& tanhTable) noexcept
{
    // The channels' chains are independent; stepping them stage by stage
    // lets the processor work on all of them at once.
    double steps[Count][2];
    // Linear-interpolation upsampling: a previous input of 0.2 and a current input of 0.6 give the
    // oversampled steps 0.4 and then 0.6.
    for (int c = 0; c < Count; ++c) {
        const double previous = channels[c]->previousInput;
        steps[c][0] = previous + (inputs[c] - previous) * 0.5;
        steps[c][1] = inputs[c];
    }
    for (int n = 0; n < 2; ++n) {
        double x[Count];
        for (int c = 0; c < Count; ++c)
            x[c] = sectionStep(coefficients_[0], channels[c]->filter[0], steps[c][n]).low;
        for (int c = 0; c < Count; ++c)
            x[c] = sectionStep(coefficients_[1], channels[c]->filter[1], x[c]).low;
        for (int c = 0; c < Count; ++c)
            x[c] = sectionStep(coefficients_[2], channels[c]->filter[2], x[c]).low;
        for (int c = 0; c < Count; ++c) {
            const double high = sectionStep(coefficients_[3], channels[c]->filter[3], x[c]).high;
            // For a steady input, a high-pass value of 10 enters the saturator as 0.5, leaves near
            // 0.462 and is pushed to the decimator as about 9.24.
            const double y = channels[c]->saturator.tick(finiteOrZero(high / kSaturatorScale), logCoshTable, tanhTable);
            channels[c]->decimator.push(finiteOrZero(kSaturatorScale * y));
        }
    }
    for (int c = 0; c < Count; ++c)
        channels[c]->previousInput = inputs[c];
}

void AnalogMicroCore::processBlockKernel(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                                         const float* cutoff1, const float* cutoff2, const float* cutoff3,
                                         const float* amount1, const float* amount2, const float* amount3, int count,
                                         bool isStatic) noexcept
{
    const CurveTable& logCoshTable = logCoshCurve();
    const CurveTable& tanhTable = tanhCurve();
    bool reuseCoefficients = false;
    for (int i = 0; i < count; ++i) {
        // With isStatic set and the first sample already settled, reuseCoefficients stays true and
        // every later sample skips updateControls. Otherwise every sample updates the controls.
        if (!reuseCoefficients) {
            updateControls(cutoff1[i], cutoff2[i], cutoff3[i], amount1[i], amount2[i], amount3[i]);
            // With static controls, once the smoothers rest the rest of the
            // stretch keeps these coefficients.
            if (isStatic && i == 0)
                reuseCoefficients = settled(amount1[0], amount2[0], amount3[0]);
        }

        const double left = finiteOrZero(static_cast<double>(inLeft[i]));
        const double right = finiteOrZero(static_cast<double>(inRight[i]));
        if (mono_ && left != right) {
            // The voice turns stereo from the state the mono voice reached, so
            // the right channel continues without a jump.
            channels_[1] = channels_[0];
            mono_ = false;
        }

        if (mono_) {
            Channel* const one[1] = {&channels_[0]};
            processChannels<1>(one, &left, logCoshTable, tanhTable);
            outLeft[i] = foldedOutput(channels_[0].decimator);
            outRight[i] = outLeft[i];
        } else {
            Channel* const both[2] = {&channels_[0], &channels_[1]};
            const double inputs[2] = {left, right};
            processChannels<2>(both, inputs, logCoshTable, tanhTable);
            outLeft[i] = foldedOutput(channels_[0].decimator);
            outRight[i] = foldedOutput(channels_[1].decimator);
        }
    }
}

}  // namespace ov25
