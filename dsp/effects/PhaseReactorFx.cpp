/*
 * While disabled, or while amount, drive and feedback are all zero, processSample leaves the frame
 * untouched. Otherwise it advances the smoothers and modulation, refreshes the all-pass
 * coefficients every sixteenth frame, and runs each channel through processChannel. processChannel
 * removes the low band if asked, adds scaled feedback and passes the signal through eight or
 * sixteen lattice sections. It then drives the result into antialiasedShape, whose curve blend
 * comes from the smoothed shape setting. prepare must come first: it sets the rate-dependent
 * coefficient, re-limits the stored record and ends in reset.
 */
#include "dsp/effects/PhaseReactorFx.h"

#include "dsp/effects/EffectParameterLimits.h"
#include "dsp/primitives/Flush.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace orvane {

namespace {

// The shape index as a smoother target of 0, 1 or 2, so a curve change crossfades.
float shapeTarget(std::int32_t shape) { return static_cast<float>(std::clamp(shape, 0, 2)); }

}  // namespace

void PhaseReactorFx::prepare(double rate) noexcept
{
    sampleRate = std::isfinite(rate) ? std::clamp(rate, 8000.0, 384000.0) : 48000.0;
    // The 180 Hz one-pole split, about 0.0233 at 48 kHz.
    lowCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 180.0 / sampleRate));
    modulation.prepare(sampleRate);
    for (LinearSmoother* s : {&amountSmoother, &frequencyLog2Smoother, &driveSmoother, &feedbackSmoother,
                              &cleanLowSmoother, &shapeSmoother, &sixteenStagesSmoother})
        s->prepare(sampleRate, 0.03f);
    // Re-limits the stored record at the new rate; reset then snaps the smoothers and computes the
    // section coefficients.
    setParameters(parameters);
    reset();
}

void PhaseReactorFx::setParameters(const Parameters& p) noexcept
{
    const Parameters defaults;
    parameters.enabled = p.enabled;
    parameters.amount = limitParameter(p.amount, 0.0f, 1.0f, defaults.amount);
    parameters.frequencyHz = limitParameter(p.frequencyHz, 40.0f, 8000.0f, defaults.frequencyHz);
    parameters.drive = limitParameter(p.drive, 0.0f, 1.0f, defaults.drive);
    parameters.feedback = limitParameter(p.feedback, 0.0f, 1.0f, defaults.feedback);
    parameters.cleanLow = p.cleanLow;
    // An out-of-range shape index is clamped rather than replaced by the default.
    parameters.shape = std::clamp(p.shape, 0, 2);
    parameters.sixteenStages = p.sixteenStages;
    amountSmoother.setTarget(parameters.amount);
    frequencyLog2Smoother.setTarget(std::log2(parameters.frequencyHz));
    driveSmoother.setTarget(parameters.drive);
    feedbackSmoother.setTarget(parameters.feedback);
    cleanLowSmoother.setTarget(parameters.cleanLow ? 1.0f : 0.0f);
    shapeSmoother.setTarget(shapeTarget(parameters.shape));
    sixteenStagesSmoother.setTarget(parameters.sixteenStages ? 1.0f : 0.0f);
}

void PhaseReactorFx::snapSmoothers() noexcept
{
    amountSmoother.reset(parameters.amount);
    frequencyLog2Smoother.reset(std::log2(parameters.frequencyHz));
    driveSmoother.reset(parameters.drive);
    feedbackSmoother.reset(parameters.feedback);
    cleanLowSmoother.reset(parameters.cleanLow ? 1.0f : 0.0f);
    shapeSmoother.reset(shapeTarget(parameters.shape));
    sixteenStagesSmoother.reset(parameters.sixteenStages ? 1.0f : 0.0f);
}

void PhaseReactorFx::updateCoefficients(float amount, float log2Frequency) noexcept
{
    const double f = std::exp2(static_cast<double>(log2Frequency));
    for (std::size_t k = 0; k < stageCoefficient.size(); ++k) {
        // Section frequencies step by 0.075 of the centre, from 0.7 f at k = 0 to 1.825 f at k =
        // 15, each kept between 20 Hz and 0.4 fs.
        const double fk = std::clamp((0.7 + 0.075 * static_cast<double>(k)) * f, 20.0, 0.4 * sampleRate);
        const double t = std::tan(std::numbers::pi * fk / sampleRate);
        // Bilinear first-order all-pass coefficient from the prewarped tangent: 420 Hz at 48 kHz
        // gives t ≈ 0.0275 and alpha ≈ -0.946.
        const double alpha = (t - 1.0) / (t + 1.0);
        // Amount moves kappa from 1 to alpha. At 1, nu is 0 and the section output equals its
        // input; amount 0.5 in the example above gives about 0.027. The -0.99999 floor keeps nu
        // above zero.
        const double kappa = std::clamp(1.0 + static_cast<double>(amount) * (alpha - 1.0), -0.99999, 1.0);
        stageCoefficient[k] = static_cast<float>(kappa);
        // nu = sqrt(1 - kappa²) makes each lattice section normalised; the max guards against
        // rounding below zero.
        stageNorm[k] = static_cast<float>(std::sqrt(std::max(1.0 - kappa * kappa, 0.0)));
    }
}

void PhaseReactorFx::clearAudioState() noexcept
{
    channels[0] = Channel{};
    channels[1] = Channel{};
    coefficientCountdown = 0;
}

void PhaseReactorFx::reset() noexcept
{
    clearAudioState();
    modulation.reset();
    suspended = false;
    idle = false;
    snapSmoothers();
    sixteenActive = parameters.sixteenStages;
    // All sixteen sections are always computed, so turning on sixteen stages needs no extra
    // update.
    updateCoefficients(parameters.amount, std::log2(parameters.frequencyHz));
}

void PhaseReactorFx::suspend() noexcept
{
    // Only the first of consecutive calls clears; later ones just keep the flag set.
    if (!suspended)
        clearAudioState();
    suspended = true;
}

void PhaseReactorFx::setModulation(float amountOffset, float frequencyOctaves, float driveOffset,
                                   float feedbackOffset) noexcept
{
    modulation.setTargets({amountOffset, frequencyOctaves, driveOffset, feedbackOffset}, {1.0f, 4.0f, 1.0f, 1.0f});
}

double PhaseReactorFx::shape(double x, int curve) noexcept
{
    switch (curve) {
    case 0: return x / std::sqrt(1.0 + x * x);
    case 1: return std::clamp(x, -1.0, 1.0);
    default: return std::sin(x);
    }
}

double PhaseReactorFx::antiderivative(double x, int curve) noexcept
{
    switch (curve) {
    case 0: return std::sqrt(1.0 + x * x);
    // Hard-clip antiderivative: x²/2 inside ±1 and |x| - 0.5 outside, both equal to 0.5 at the
    // joins.
    case 1: return std::fabs(x) <= 1.0 ? x * x / 2.0 : std::fabs(x) - 0.5;
    default: return -std::cos(x);
    }
}

double PhaseReactorFx::antialiasedShape(double x, double previousX, float blend) noexcept
{
    // A blend of 0.3 mixes curves 0 and 1 by 0.3, and 1.4 mixes curves 1 and 2 by 0.4. A blend of
    // 2 gives lower 1 and fraction 1, which is the pure sine.
    const int lower = std::clamp(static_cast<int>(blend), 0, 1);
    const int upper = lower + 1;
    const double fraction = std::clamp(static_cast<double>(blend) - lower, 0.0, 1.0);
    auto curveValue = [&](int curve) {
        // Nearly equal arguments make the difference quotient tend to 0/0, so the curve at the
        // midpoint stands in.
        if (std::fabs(x - previousX) < 1e-7 * (std::fabs(x) + 1.0 + std::fabs(previousX)))
            return shape((x + previousX) / 2.0, curve);
        return (antiderivative(x, curve) - antiderivative(previousX, curve)) / (x - previousX);
    };
    return std::lerp(curveValue(lower), curveValue(upper), fraction);
}

void PhaseReactorFx::processSample(float& left, float& right) noexcept
{
    // Disabled: audio passes untouched, and suspend clears state only on the first such frame.
    if (!parameters.enabled) {
        suspend();
        return;
    }
    suspended = false;
    modulation.advance();

    const float a = std::clamp(amountSmoother.advance() + modulation[0], 0.0f, 1.0f);
    const float log2Frequency = frequencyLog2Smoother.advance() + modulation[1];
    const float d = std::clamp(driveSmoother.advance() + modulation[2], 0.0f, 1.0f);
    const float b = std::clamp(feedbackSmoother.advance() + modulation[3], 0.0f, 1.0f);
    const float c = cleanLowSmoother.advance();
    const float s = shapeSmoother.advance();
    const float k = sixteenStagesSmoother.advance();

    // All three at zero: the frame passes through, and state is cleared once on entering idle.
    if (a == 0.0f && d == 0.0f && b == 0.0f) {
        if (!idle) {
            clearAudioState();
            idle = true;
        }
        return;
    }
    // Leaving idle forces the coefficients to be recomputed on this frame.
    if (idle)
        coefficientCountdown = 0;
    idle = false;

    // The upper half has faded out with the switch's ramp: it starts again from silence.
    if (k == 0.0f && sixteenActive) {
        for (Channel& channel : channels)
            std::fill(channel.stage.begin() + 8, channel.stage.end(), 0.0f);
    }
    sixteenActive = k > 0.0f;

    if (coefficientCountdown-- <= 0) {
        // The modulated frequency is held to 40..8000 Hz before going back to log2.
        const float f = std::clamp(std::exp2(log2Frequency), 40.0f, 8000.0f);
        updateCoefficients(a, std::log2(f));
        coefficientCountdown = 15;
    }

    left = processChannel(channels[0], flushToZero(left), d, b, c, s, k);
    right = processChannel(channels[1], flushToZero(right), d, b, c, s, k);
}

float PhaseReactorFx::processChannel(Channel& ch, float x, float d, float b, float c, float s, float k) const noexcept
{
    ch.low = flushToZero(ch.low + (x - ch.low) * lowCoefficient);
    // Feedback gain goes up to 0.65, and the input is scaled by 1 - g, so full feedback keeps 0.35
    // of it.
    const float g = 0.65f * b;
    float v = (1.0f - g) * (x - c * ch.low + g * ch.feedback);
    const std::size_t count = k > 0.0f ? 16u : 8u;
    float m8 = 0.0f;
    for (std::size_t n = 0; n < count; ++n) {
        const float kappa = stageCoefficient[n];
        const float nu = stageNorm[n];
        const float sigma = ch.stage[n];
        // Normalised lattice step: the output is kappa·v + nu·state, and the new state is nu·v -
        // kappa·state.
        const float y = kappa * v + nu * sigma;
        ch.stage[n] = flushToZero(nu * v - kappa * sigma);
        v = flushToZero(y);
        // A tap after the eighth section lets the stage ramp crossfade between the eight- and
        // sixteen-section outputs.
        if (n == 7)
            m8 = v;
    }
    const float o = std::lerp(m8, v, k);
    // Stored feedback is limited to ±16, which bounds the loop.
    ch.feedback = std::clamp(o, -16.0f, 16.0f);

    // Drive gain runs from 1 to 16, quadratic in drive; dividing by sqrt(r), which is 4 at full
    // drive, offsets part of that gain.
    const float r = 1.0f + 15.0f * d * d;
    const double angle = std::clamp(static_cast<double>(r) * o, -256.0, 256.0);
    const auto y = static_cast<float>(antialiasedShape(angle, ch.previousAngle, s) / std::sqrt(r));
    ch.previousAngle = angle;
    // Drive crossfades from the chain output to the shaped one; the low band is added back in
    // proportion to cleanLow.
    return flushToZero(std::lerp(o, y, d) + c * ch.low);
}

}  // namespace orvane
