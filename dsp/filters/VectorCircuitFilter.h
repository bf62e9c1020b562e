#pragma once

#include "dsp/filters/VectorDrive.h"
#include "dsp/filters/VectorSetKey.h"

namespace orvane {

// Vector circuit model: four trapezoidal integrators in a state-variable loop whose
// loop coefficients c0..c3 and output weights c4, c5 were fitted to three analog
// circuits (variants 0..2) at seven resonance knots. The analog prototype is
// (c4 s + c5) / (s^4 + c0 s^3 + c1 s^2 + c2 s + c3) with s normalised to the cutoff;
// c3 is held below the Routh-Hurwitz limit so the loop stays stable.
class VectorCircuitFilter
{
public:
    struct Coefficients
    {
        double c0, c1, c2, c3, c4, c5;
    };

    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void set(int variant, float cutoffHz, float resonance) noexcept;
    [[nodiscard]] float process(float x, float drive) noexcept;

    // Resonance knots and the fitted coefficients [variant 0..2][knot 0..6].
    static const double resonanceKnots_[7];
    static const Coefficients coefficients_[3][7];

    // The loop and output coefficients after interpolation and the stability limit.
    [[nodiscard]] const Coefficients& coefficients() const noexcept { return c; }

private:
    // parameters and set key
    double rate = 48000.0;
    VectorSetKey key;
    // derived
    Coefficients c{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double g = 0.0;
    double H = 1.0;
    double gD = 0.0;
    double gC = 0.0;
    double gc3 = 0.0;
    // running state
    double s[4] = {};
    VectorDrive drive;
};

}  // namespace orvane
