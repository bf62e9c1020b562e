#pragma once

#include "dsp/primitives/Flush.h"

#include <cstdint>

namespace orvane {

// Fourth-order Butterworth anti-alias low-pass for a waveshaper running at 2 or 4
// times the host rate: two biquad sections in series (Q 0.5411961 and 1.3065630, the
// pole pairs of a fourth-order Butterworth). The cutoff follows 0.45 times the host
// rate, so it removes what the shaper added above the host's Nyquist region before
// the signal is decimated.
class OversamplingLowpass
{
public:
    // One low-pass section, transposed direct form II. Designed in double, run in float.
    class Biquad
    {
    public:
        // RBJ low-pass: cutoff limited to [10 Hz, 0.45 fs], Q at least 0.05.
        void setLowPass(double sampleRate, double cutoffHz, double q) noexcept;
        void reset() noexcept
        {
            z1 = 0.0f;
            z2 = 0.0f;
        }
        float process(float x) noexcept
        {
            x = flushToZero(x);
            const float y = flushToZero(b0 * x + z1);
            z1 = flushToZero(z2 + b1 * x - a1 * y);
            z2 = flushToZero(b2 * x - a2 * y);
            return y;
        }

    private:
        friend class OversamplingLowpass;
        // Coefficients from cos w and alpha = sin w / (2 Q).
        void design(double cosW, double alpha) noexcept;

        // coefficients (identity until designed)
        float b0 = 1.0f;
        float b1 = 0.0f;
        float b2 = 0.0f;
        float a1 = 0.0f;
        float a2 = 0.0f;
        // state
        float z1 = 0.0f;
        float z2 = 0.0f;
    };

    // Factor 4 or more gives 4, 2 or 3 gives 2, anything else 1 (pass-through).
    // Designs both sections and clears their state.
    void prepare(double baseRate, int factor) noexcept;
    void reset() noexcept
    {
        first.reset();
        second.reset();
    }
    float process(float x) noexcept
    {
        if (factor == 1)
            return x;
        return second.process(first.process(x));
    }

    [[nodiscard]] std::int32_t getFactor() const noexcept { return factor; }

private:
    std::int32_t factor = 1;
    Biquad first;
    Biquad second;
};

}  // namespace orvane
