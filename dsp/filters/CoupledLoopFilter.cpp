/*
 * Runs a four-pole trapezoidal low-pass whose feedback loop passes a tanh. setParameters turns
 * resonance into the loop gain q and its normaliser n, and recomputes the stage gain only when the
 * cutoff changes. process solves the loop output by Newton iteration and then advances the four
 * stage states.
 */
#include "dsp/filters/CoupledLoopFilter.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

using namespace filtermath;

void CoupledLoopFilter::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 1.0);
    q = 1.0;
    n = 1.1547005383792517;
    cutoffKey = 1000.0f;
    const double g = std::tan(kPi * std::min(0.45 * rate, 1000.0) / rate);
    G = g / (1.0 + g);
    G4 = G * G * G * G;
    reset();
}

void CoupledLoopFilter::reset() noexcept
{
    y = 0.0;
    for (double& state : s)
        state = 0.0;
}

void CoupledLoopFilter::setParameters(float cutoffHz, float resonance) noexcept
{
    const double r = finiteOr(resonance, 0.0);
    // Resonance 0 gives p = 1 and q = 1, and resonance 1 gives q = 4. At 0.5, p = 0.5, q = 3.25
    // and n = 4.25/sqrt(3), about 2.45.
    const double p = r < 0.0 ? 1.0 : 1.0 - std::min(r, 1.0);
    q = 4.0 - 3.0 * p * p;
    n = (q + 1.0) / std::sqrt(3.0);
    const float c = static_cast<float>(finiteOr(cutoffHz, 1000.0));
    // Only the cutoff is cached; the resonance terms are refreshed on every call.
    if (c == cutoffKey)
        return;
    cutoffKey = c;
    const double f = c < 10.0f ? 10.0 : std::min(static_cast<double>(c), 0.45 * rate);
    const double g = std::tan(kPi * f / rate);
    G = g / (1.0 + g);
    G4 = G * G * G * G;
}

float CoupledLoopFilter::process(float x, float drive, bool saturateOutput) noexcept
{
    const double dr = finiteOr(drive, 1.0);
    const double t = limit(dr, 1.0, 33.0) * n;
    const double k = saturateOutput ? t : limit(dr, 1.0, 32.0);
    const double u = limit(finiteOr(x, 0.0), -64.0, 64.0);
    // w is the fourth stage's output from the states alone, so the loop output must satisfy y =
    // G4·(u − q·tanh(k·y)/k) + w. Five Newton steps starting from the previous y solve that
    // equation.
    const double w = (1.0 - G) * (G * (G * (G * s[0] + s[1]) + s[2]) + s[3]);
    for (int i = 0; i < 5; ++i) {
        const double th = std::tanh(k * y);
        y -= (y - G4 * (u - q * th / k) - w) / (1.0 + G4 * q * (1.0 - th * th));
    }
    double in = u - q * std::tanh(k * y) / k;
    for (double& state : s) {
        const double v = (in - state) * G;
        const double out = state + v;
        // Trapezoidal update state = 2·out − state, with tiny values zeroed and the state held
        // within ±128.
        state = limit(zeroBelow(out + v, 1e-30), -128.0, 128.0);
        in = out;
    }
    y = in;
    const double out = saturateOutput ? std::tanh(t * y) : y * n;
    // A non-finite result clears all state, so the following samples start from silence.
    if (!std::isfinite(out) || !std::isfinite(y)) {
        reset();
        return 0.0f;
    }
    return static_cast<float>(out);
}

}  // namespace orvane
