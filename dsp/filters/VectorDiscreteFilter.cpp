/*
 * Runs one or two state-variable stages with a two-sample input average. set stores response and
 * slope each call, but recomputes g and the two damping values only when key.update reports a
 * change. process first refreshes the morph compensation when the morph value changes. It then
 * runs the first stage, and the second when the slope is set. The stages are cleared whenever the
 * input or any state is not finite.
 */
#include "dsp/filters/VectorDiscreteFilter.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

using namespace filtermath;

void VectorDiscreteFilter::prepare(double sampleRate) noexcept
{
    rate = rateWithin(sampleRate, 8000.0, 384000.0);
    key.invalidate();
    reset();
}

void VectorDiscreteFilter::reset() noexcept
{
    clearStages();
    // -1 lies outside the limited morph range, so the next process recomputes compensation.
    morphKey = -1.0f;
    drive.reset();
}

void VectorDiscreteFilter::clearStages() noexcept
{
    stages[0] = {};
    stages[1] = {};
}

void VectorDiscreteFilter::set(FilterMode newResponse, bool slope24, float cutoff, float r) noexcept
{
    const int code = static_cast<int>(newResponse);
    // Codes outside 0..2 fall to 0, the default low-pass branch of runStage.
    response = code >= 0 && code <= 2 ? code : 0;
    slope = slope24;
    if (!key.update(rate, 0, cutoff, r, 0.995))
        return;
    morphKey = -1.0f;
    resonance = static_cast<double>(r);
    g = 2.0 * std::sin(kPi * static_cast<double>(cutoff) / (2.0 * rate));
    const double F = 2.0 / g - g / 2.0;
    // Example: r = 0 gives root 1 and k1 = k2 = 2; r = 0.0625 gives root 0.5, k1 = 1, k2 = 1.25; r
    // = 1 gives k1 = 0, k2 = 1. Both are capped by F = 2 / g - g / 2.
    const double root = 1.0 - std::pow(resonance, 0.25);
    k1 = std::min(F, 2.0 * root);
    k2 = std::min(F, 1.0 + root * root);
}

double VectorDiscreteFilter::runStage(Stage& stage, double u, double k) noexcept
{
    // The stage takes two half updates: the first uses the input averaged with the previous
    // sample, the second the current input, and the output averages the two half-step values.
    const double t = stage.lp + g * stage.bp;
    const double e = (u + stage.previous) / 2.0 - t;
    double out;
    double lp;
    double bp;
    switch (response) {
    case 1: {
        const double e1 = e - k * stage.bp;
        const double bp1 = stage.bp + g * e1;
        lp = t + g * bp1;
        const double w = (u - lp) - k * bp1;
        out = (w + e1) / 2.0;
        bp = bp1 + g * w;
        break;
    }
    case 2: {
        const double bp1 = stage.bp + g * (e - k * stage.bp);
        lp = t + g * bp1;
        bp = bp1 + g * ((u - lp) - k * bp1);
        out = (bp + bp1) / 2.0;
        break;
    }
    default: {
        const double bp1 = stage.bp + g * (e - k * stage.bp);
        lp = t + g * bp1;
        out = (lp + t) / 2.0;
        bp = bp1 + g * ((u - lp) - k * bp1);
        break;
    }
    }
    stage.lp = zeroBelow(lp, 1e-30);
    stage.bp = zeroBelow(bp, 1e-30);
    stage.previous = u;
    return out;
}

float VectorDiscreteFilter::process(float x, float driveAmount, float morph) noexcept
{
    // Only the stages are cleared, so the cached morph and drive survive a bad input.
    if (!std::isfinite(x)) {
        clearStages();
        return 0.0f;
    }
    const float m = static_cast<float>(limit(finiteOr(morph, 0.0), 0.0, 1.0));
    if (m != morphKey) {
        morphKey = m;
        // Example: resonance 0.5 gives 1/3 at morph 0 and 1 at morph 1.
        compensation = (1.0 + 4.0 * resonance * static_cast<double>(m)) / (1.0 + 4.0 * resonance);
    }
    double y = runStage(stages[0], drive.apply(x, driveAmount), k1);
    if (slope)
        y = runStage(stages[1], y, k2);
    const bool finite = std::isfinite(y) && std::isfinite(stages[0].lp) && std::isfinite(stages[0].bp)
                        && std::isfinite(stages[1].lp) && std::isfinite(stages[1].bp);
    if (!finite) {
        clearStages();
        return 0.0f;
    }
    return static_cast<float>(y * compensation);
}

}  // namespace orvane
