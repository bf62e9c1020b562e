#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/filters/FilterMath.h"

namespace orvane {

// The body shared by the vector formant models (VectorFormants, VectorVowelFilter):
// an early FIR of up to 128 taps resampled from a 24-sample impulse given at 48 kHz,
// in parallel with N two-pole resonators, both set from a table over a grid of
// 9 vowel x 3 structure (or speaker group) x 4 resonance points.
template <int N>
class FormantBody
{
public:
    static constexpr int kMaxTaps = 128;
    static constexpr int kImpulseLength = 24;
    static constexpr double kTableRate = 48000.0;

    // A position on the grid: the cell's lower corner and the fractions within it.
    struct Cell
    {
        int vowel = 0;
        int structure = 0;
        int resonance = 0;
        double vowelFraction = 0.0;
        double structureFraction = 0.0;
        double resonanceFraction = 0.0;

        // Trilinear interpolation of value(vowel, structure, resonance) over the
        // cell's eight corners.
        template <class Value>
        [[nodiscard]] double blend(const Value& value) const
        {
            using filtermath::lerp;
            double corner[2][2];
            for (int j = 0; j < 2; ++j)
                for (int l = 0; l < 2; ++l)
                    corner[j][l] = lerp(value(vowel, structure + j, resonance + l),
                                        value(vowel + 1, structure + j, resonance + l), vowelFraction);
            const double r0 = lerp(corner[0][0], corner[1][0], structureFraction);
            const double r1 = lerp(corner[0][1], corner[1][1], structureFraction);
            return lerp(r0, r1, resonanceFraction);
        }
    };

    // Zero coefficients and cleared states: the body then returns only 0.
    void clearCoefficients() noexcept
    {
        activeTaps = 0;
        for (double& t : taps)
            t = 0.0;
        for (Resonator& r : resonators)
            r = {};
    }

    // Clears the input ring and the resonator states; coefficients stay.
    void clearState() noexcept
    {
        for (Resonator& r : resonators) {
            r.s1 = 0.0;
            r.s2 = 0.0;
        }
        for (double& h : ring)
            h = 0.0;
        writeIndex = 0;
    }

    // `count` taps (at most 128) at `rate`: tap i is the impulse at position
    // i x 48000 / rate, interpolated linearly (impulseAt(n) gives sample n, and must
    // give 0 from sample 24), times 48000 / rate.
    template <class Impulse>
    void setTaps(int count, double rate, const Impulse& impulseAt) noexcept
    {
        const double scale = kTableRate / rate;
        activeTaps = count < 0 ? 0 : (count > kMaxTaps ? kMaxTaps : count);
        for (int i = 0; i < kMaxTaps; ++i) {
            if (i >= activeTaps) {
                taps[i] = 0.0;
                continue;
            }
            const double p = i * scale;
            const int j = static_cast<int>(p);
            const double f = p - j;
            const double e0 = impulseAt(j);
            const double e1 = impulseAt(j + 1);
            taps[i] = (e0 * (1.0 - f) + e1 * f) * scale;
        }
    }

    // Resonator k at `rate` for frequency hz (already limited), decay per second,
    // cosine and sine amplitudes and gain: impulse response
    // gain x 48000 / rate x R^n (cos-amplitude cos wn - sin-amplitude sin wn) in sum
    // with its conjugate.
    void setResonator(int k, double rate, double hz, double decay, double cosine, double sine, double gain) noexcept
    {
        const double scale = kTableRate / rate;
        const double w = 2.0 * filtermath::kPi * hz / rate;
        const double radius = std::exp(-std::max(decay, 1.0) / rate);
        Resonator& r = resonators[k];
        r.b0 = scale * gain * cosine;
        r.b1 = -scale * gain * radius * (cosine * std::cos(w) + sine * std::sin(w));
        r.a1 = -2.0 * radius * std::cos(w);
        r.a2 = radius * radius;
    }

    // One sample: the FIR over the ring plus every resonator. A resonator whose output
    // is not finite clears its states and is left out; the sum may still be
    // non-finite (a non-finite input in the ring), which the caller replaces.
    [[nodiscard]] double process(double u) noexcept
    {
        ring[writeIndex] = u;
        double sum = 0.0;
        for (int i = 0; i < activeTaps; ++i)
            sum += taps[i] * ring[(writeIndex - i) & (kMaxTaps - 1)];
        writeIndex = (writeIndex + 1) & (kMaxTaps - 1);
        for (Resonator& r : resonators) {
            if (r.b0 == 0.0 && r.b1 == 0.0)
                continue;
            const double y = r.b0 * u + r.s1;
            if (!std::isfinite(y)) {
                r.s1 = 0.0;
                r.s2 = 0.0;
                continue;
            }
            r.s1 = filtermath::flushBelow(r.s2 + r.b1 * u - r.a1 * y, 1e-30);
            r.s2 = filtermath::flushBelow(-r.a2 * y, 1e-30);
            sum += y;
        }
        return sum;
    }

    [[nodiscard]] int tapCount() const noexcept { return activeTaps; }

private:
    struct Resonator
    {
        double b0 = 0.0;
        double b1 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
    };

    // derived
    std::int32_t activeTaps = 0;
    double taps[kMaxTaps] = {};
    Resonator resonators[N];
    // running state
    double ring[kMaxTaps] = {};
    std::int32_t writeIndex = 0;
};

}  // namespace orvane
