/*
 * Stereo chorus: prepare sizes the delay lines for 60 ms and the smoothers for 30 ms at a limited
 * rate, then resets. setParameters limits each field and hands it to its smoother as a target, so
 * changes ramp in instead of stepping. processSample needs prepare first, and each call advances
 * every smoother one step.
 */
#include "dsp/effects/ChorusFx.h"

#include "dsp/effects/EffectParameterLimits.h"
#include "dsp/primitives/Flush.h"

#include <initializer_list>

namespace orvane {

void ChorusFx::prepare(double sampleRate)
{
    // The lines and the smoothers share this limited rate, so their ms-based timings agree.
    const double fs = ModulatedDelay::limitSampleRate(sampleRate);
    delay.prepare(fs, 0.06);
    for (LinearSmoother* s : {&rateSmoother, &depthSmoother, &delaySmoother, &feedbackSmoother, &mixSmoother})
        s->prepare(fs, 0.03f);
    // Ends with a snap, so the first samples start on the current parameters instead of ramping
    // toward them.
    reset();
}

void ChorusFx::setParameters(const Parameters& p) noexcept
{
    // A default record supplies the fallback value for each non-finite field.
    const Parameters defaults;
    parameters.enabled = p.enabled;
    parameters.rateHz = limitParameter(p.rateHz, 0.01f, 8.0f, defaults.rateHz);
    parameters.depth = limitParameter(p.depth, 0.0f, 20.0f, defaults.depth);
    parameters.delayMs = limitParameter(p.delayMs, 1.0f, 35.0f, defaults.delayMs);
    parameters.feedback = limitParameter(p.feedback, -0.8f, 0.8f, defaults.feedback);
    parameters.mix = limitParameter(p.mix, 0.0f, 1.0f, defaults.mix);
    rateSmoother.setTarget(parameters.rateHz);
    depthSmoother.setTarget(parameters.depth);
    delaySmoother.setTarget(parameters.delayMs);
    feedbackSmoother.setTarget(parameters.feedback);
    mixSmoother.setTarget(parameters.mix);
}

// Jumps each smoother straight onto its stored parameter, with no ramp.
void ChorusFx::snapSmoothers() noexcept
{
    rateSmoother.reset(parameters.rateHz);
    depthSmoother.reset(parameters.depth);
    delaySmoother.reset(parameters.delayMs);
    feedbackSmoother.reset(parameters.feedback);
    mixSmoother.reset(parameters.mix);
}

void ChorusFx::reset() noexcept
{
    delay.reset();
    snapSmoothers();
}

void ChorusFx::processSample(float& left, float& right) noexcept
{
    // While bypassed, the smoothers do not advance, so a ramp resumes where it stopped once the
    // effect is enabled again.
    if (!parameters.enabled || !delay.isPrepared())
        return;
    const float rateHz = rateSmoother.advance();
    const float depthMs = depthSmoother.advance();
    const float delayMs = delaySmoother.advance();
    const float feedback = feedbackSmoother.advance();
    const float mix = mixSmoother.advance();

    // Both LFOs are read before the phase moves, so the two sides stay exactly a quarter period
    // apart in every frame.
    const double lfoLeft = delay.lfo(0.0);
    const double lfoRight = delay.lfo(0.25);
    delay.advancePhase(rateHz);

    // Both reads come before the write, so a tap never returns this frame's own input.
    const float wetLeft = delay.readLeft(delay.delaySamples(delayMs, depthMs, lfoLeft));
    const float wetRight = delay.readRight(delay.delaySamples(delayMs, depthMs, lfoRight));

    // A bad input is heard as silence and never reaches the lines.
    const float dryLeft = flushToZero(left);
    const float dryRight = flushToZero(right);
    // Feedback is at most 0.8 in magnitude, so each trip round the line loses at least a fifth of
    // the level.
    delay.write(dryLeft + wetLeft * feedback, dryRight + wetRight * feedback);

    // Linear crossfade: at mix 0.25, the output is 0.75 dry plus 0.25 wet.
    left = dryLeft * (1.0f - mix) + mix * wetLeft;
    right = dryRight * (1.0f - mix) + mix * wetRight;
}

}  // namespace orvane
