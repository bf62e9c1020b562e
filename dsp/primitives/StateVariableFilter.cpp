/*
 * Limits cutoff and Q, then turns them into the trapezoidal coefficients k, a1, a2 and a3 that the
 * header's step runs on. Both setters end in updateCoefficients. It skips the work when the
 * limited values match the cached ones, and prepare clears that cache so a new rate forces a
 * redesign.
 */
#include "dsp/primitives/StateVariableFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

void StateVariableFilter::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate >= 1.0 ? newSampleRate : 1.0;  // NaN gives 1
    coefficientsValid = false;
    reset();
}

void StateVariableFilter::setCutoffAndResonance(float newCutoffHz, float resonance) noexcept
{
    const float fmax = static_cast<float>(0.45 * sampleRate);
    // std::max/min keep a NaN cutoff or resonance: the coefficients then become NaN
    // and the flushed outputs stay silent until a finite value arrives.
    float cutoff = std::min(std::max(newCutoffHz, 10.0f), fmax);
    // Keeps the cutoff at 1 Hz or more even when 0.45 fs falls below the 10 Hz floor of the line
    // above.
    cutoff = std::max(std::min(cutoff, fmax), 1.0f);
    const float r = std::min(std::max(resonance, 0.0f), 1.0f);
    // Squaring gives finer steps at low resonance: r = 0.5 gives Q = 5.375, r = 1 gives 20.
    const float newQ = 0.5f + 19.5f * r * r;
    updateCoefficients(cutoff, std::min(std::max(newQ, 0.05f), 50.0f));
}

void StateVariableFilter::setCutoffAndQ(float newCutoffHz, float newQ) noexcept
{
    const float fmax = static_cast<float>(0.45 * sampleRate);
    const float cutoff = std::max(std::min(newCutoffHz, fmax), 1.0f);
    updateCoefficients(cutoff, std::min(std::max(newQ, 0.05f), 50.0f));
}

void StateVariableFilter::updateCoefficients(float limitedCutoffHz, float limitedQ) noexcept
{
    // A NaN cutoff or Q never compares equal, so it recomputes on every call.
    if (coefficientsValid && limitedCutoffHz == cutoffHz && limitedQ == q)
        return;
    cutoffHz = limitedCutoffHz;
    q = limitedQ;
    coefficientsValid = true;
    k = 1.0f / q;
    // Example: fc = 1000 Hz at fs = 48000 gives g = tan(0.0654), about 0.0655.
    const float g = static_cast<float>(std::tan(std::numbers::pi * static_cast<double>(cutoffHz) / sampleRate));
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = a1 * g;
    a3 = a2 * g;
}

}  // namespace orvane
