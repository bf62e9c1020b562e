/*
 * Stereo widener: prepare sizes the delay lines for 50 ms and the smoothers for 40 ms at a limited
 * rate, then resets. setParameters limits each field and sets it as its smoother's target. Each
 * call to processSample advances every smoother, reads four taps a quarter period apart, and mixes
 * them into mid and side.
 */
#include "dsp/effects/DimensionFx.h"

#include "dsp/effects/EffectParameterLimits.h"
#include "dsp/primitives/Flush.h"

#include <initializer_list>

namespace orvane {

void DimensionFx::prepare(double sampleRate)
{
    const double fs = ModulatedDelay::limitSampleRate(sampleRate);
    delay.prepare(fs, 0.05);
    for (LinearSmoother* s : {&rateSmoother, &depthSmoother, &delaySmoother, &widthSmoother, &mixSmoother})
        s->prepare(fs, 0.04f);
    // Ends with a snap, so the first samples start on the current parameters instead of ramping
    // toward them.
    reset();
}

void DimensionFx::setParameters(const Parameters& p) noexcept
{
    // A default record supplies the fallback value for each non-finite field.
    const Parameters defaults;
    parameters.enabled = p.enabled;
    parameters.rateHz = limitParameter(p.rateHz, 0.03f, 2.0f, defaults.rateHz);
    parameters.depth = limitParameter(p.depth, 0.0f, 6.0f, defaults.depth);
    parameters.delayMs = limitParameter(p.delayMs, 6.0f, 30.0f, defaults.delayMs);
    parameters.width = limitParameter(p.width, 0.0f, 1.0f, defaults.width);
    parameters.mix = limitParameter(p.mix, 0.0f, 1.0f, defaults.mix);
    rateSmoother.setTarget(parameters.rateHz);
    depthSmoother.setTarget(parameters.depth);
    delaySmoother.setTarget(parameters.delayMs);
    widthSmoother.setTarget(parameters.width);
    mixSmoother.setTarget(parameters.mix);
}

// Jumps each smoother straight onto its stored parameter, with no ramp.
void DimensionFx::snapSmoothers() noexcept
{
    rateSmoother.reset(parameters.rateHz);
    depthSmoother.reset(parameters.depth);
    delaySmoother.reset(parameters.delayMs);
    widthSmoother.reset(parameters.width);
    mixSmoother.reset(parameters.mix);
}

void DimensionFx::reset() noexcept
{
    delay.reset();
    snapSmoothers();
}

void DimensionFx::processSample(float& left, float& right) noexcept
{
    // While bypassed, the smoothers do not advance, so a ramp resumes where it stopped.
    if (!parameters.enabled || !delay.isPrepared())
        return;
    const float rateHz = rateSmoother.advance();
    const float depthMs = depthSmoother.advance();
    const float delayMs = delaySmoother.advance();
    const float width = widthSmoother.advance();
    const float mix = mixSmoother.advance();

    // Four phases a quarter period apart, all taken before the phase advances.
    const double l0 = delay.lfo(0.0);
    const double l1 = delay.lfo(0.25);
    const double l2 = delay.lfo(0.5);
    const double l3 = delay.lfo(0.75);
    delay.advancePhase(rateHz);

    // Each line is read twice: the left line at phases 0 and 0.75, the right line at 0.5 and 0.25.
    const float a = delay.readLeft(delay.delaySamples(delayMs, depthMs, l0));
    const float d = delay.readLeft(delay.delaySamples(delayMs, depthMs, l3));
    const float c = delay.readRight(delay.delaySamples(delayMs, depthMs, l2));
    const float b = delay.readRight(delay.delaySamples(delayMs, depthMs, l1));

    // A bad input is heard as silence and never reaches the lines.
    const float dryLeft = flushToZero(left);
    const float dryRight = flushToZero(right);
    // Only the dry signal is written, so this effect has no feedback path.
    delay.write(dryLeft, dryRight);

    // Each average joins one tap from each line at opposite phases: a with c and b with d.
    const float x = (a + c) / 2.0f;
    const float y = (b + d) / 2.0f;
    const float mid = (x + y) / 2.0f;
    const float side = (x - y) / 2.0f;
    // Width 0 gives 0.35 and width 1 gives 1.65. For example, with x 0.4 and y 0.2, mid is 0.3 and
    // side is 0.1. At the default width of 0.85 the spread is 1.455, giving wet outputs of 0.4455
    // and 0.1545.
    const float spread = 0.35f + 1.3f * width;
    const float wetLeft = mid + side * spread;
    const float wetRight = mid - side * spread;
    // Linear crossfade between the dry and wet signals, weighted by the smoothed mix.
    left = dryLeft * (1.0f - mix) + mix * wetLeft;
    right = dryRight * (1.0f - mix) + mix * wetRight;
}

}  // namespace orvane
