#pragma once

#include "dsp/primitives/FilterMode.h"
#include "dsp/primitives/Flush.h"

namespace orvane {

// Two-pole state-variable filter discretised with the trapezoidal rule (the
// topology-preserving form of A. Simper's "linear trapezoidal integrated SVF"):
// g = tan(pi fc / fs) prewarps the cutoff, so the digital response matches the
// analog prototype exactly at the cutoff. Coefficients are cached, so owners may call
// the setters every sample; they are recomputed only when the limited cutoff or Q
// changes.
class StateVariableFilter
{
public:
    // Stores the rate (at least 1 Hz), invalidates the cached coefficients and clears
    // the integrators. Mode and coefficient values stay; set cutoff and resonance again.
    void prepare(double sampleRate) noexcept;

    void reset() noexcept
    {
        ic1eq = 0.0f;
        ic2eq = 0.0f;
    }

    // Stores any value; values other than 0..5 pass the input after advancing.
    void setMode(FilterMode newMode) noexcept { mode = newMode; }

    // Resonance 0..1 maps to Q = 0.5 + 19.5 r^2; cutoff limited to [10 Hz, 0.45 fs].
    void setCutoffAndResonance(float cutoffHz, float resonance) noexcept;
    // Q given directly (0.05..50); cutoff limited to [1 Hz, 0.45 fs].
    void setCutoffAndQ(float cutoffHz, float q) noexcept;

    float processSample(float x) noexcept
    {
        x = flushToZero(x);
        if (mode == FilterMode::Bypass)
            return x;
        float band, low;
        step(x, band, low);
        switch (mode) {
        case FilterMode::LowPass: return flushToZero(low);
        case FilterMode::HighPass: return flushToZero(x - k * band - low);
        case FilterMode::BandPass: return flushToZero(band);
        case FilterMode::Notch: return flushToZero((x - k * band - low) + low);
        case FilterMode::Peak: return flushToZero(x + 0.5f * band * (2.0f - k));
        default: return x;
        }
    }

    // processSample for a filter known to be in HighPass mode, always inlined
    // for owners that run it in their per-sample loops.
    [[gnu::always_inline]] float processHighPass(float x) noexcept
    {
        x = flushToZero(x);
        float band, low;
        step(x, band, low);
        return flushToZero(x - k * band - low);
    }

    [[nodiscard]] FilterMode getMode() const noexcept { return mode; }
    [[nodiscard]] float getCutoffHz() const noexcept { return cutoffHz; }
    [[nodiscard]] float getQ() const noexcept { return q; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }

    // The trapezoidal coefficients and integrator states are open to owners that run
    // these equations inline with their own output mix (the character filter's
    // low-pass to high-pass morph). Only the setters write the coefficients; an owner
    // writes the states only with values of the same equations, flushed as above.
    // coefficients
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float k = 2.0f;
    // integrator states
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;

private:
    // Advances the integrators by the flushed input x; band and low are the
    // step's band-pass and low-pass values.
    [[gnu::always_inline]] void step(float x, float& band, float& low) noexcept
    {
        const float u = x - ic2eq;
        band = a1 * ic1eq + a2 * u;
        low = ic2eq + a2 * ic1eq + a3 * u;
        ic1eq = flushToZero(2.0f * band - ic1eq);
        ic2eq = flushToZero(2.0f * low - ic2eq);
    }

    void updateCoefficients(float limitedCutoffHz, float limitedQ) noexcept;

    // cached design arguments
    float cutoffHz = 0.0f;
    float q = 0.0f;
    bool coefficientsValid = false;
    // settings
    double sampleRate = 44100.0;
    FilterMode mode = FilterMode::LowPass;
};

}  // namespace orvane
