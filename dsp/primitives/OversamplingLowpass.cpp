/*
 * Designs the anti-aliasing low-pass for an oversampling factor of 1, 2 or 4 as two cascaded
 * biquads with cookbook low-pass coefficients.
 */
#include "dsp/primitives/OversamplingLowpass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

void OversamplingLowpass::Biquad::design(double cosW, double alpha) noexcept
{
    const double a0 = 1.0 + alpha;
    // Every coefficient is divided by a0, so a0 becomes 1 and is not stored.
    b0 = static_cast<float>((1.0 - cosW) / 2.0 / a0);
    b1 = static_cast<float>((1.0 - cosW) / a0);
    b2 = b0;
    a1 = static_cast<float>(-2.0 * cosW / a0);
    a2 = static_cast<float>((1.0 - alpha) / a0);
}

void OversamplingLowpass::Biquad::setLowPass(double sampleRate, double cutoffHz, double q) noexcept
{
    const double fs = sampleRate >= 1.0 ? sampleRate : 1.0;
    // The corner is held between 10 Hz and 0.45 of the rate, and a Q below 0.05 counts as 0.05.
    const double fc = cutoffHz < 10.0 ? 10.0 : std::min(cutoffHz, 0.45 * fs);
    const double w = 2.0 * std::numbers::pi * fc / fs;
    const double alpha = std::sin(w) / (2.0 * std::max(q, 0.05));
    design(std::cos(w), alpha);
}

void OversamplingLowpass::prepare(double baseRate, int newFactor) noexcept
{
    // A factor of 3 gives 2, 8 gives 4, and 0 or a negative factor gives 1.
    factor = newFactor >= 4 ? 4 : (newFactor >= 2 ? 2 : 1);
    if (factor == 1) {
        reset();
        return;
    }
    const double base = baseRate >= 1.0 ? baseRate : 1.0;
    const double fo = std::max(base * factor, 1.0);
    // At 48 kHz with factor 4, fc = min(86400, 21600) = 21600 Hz at a rate of 192 kHz.
    const double fc = std::min(0.45 * fo, std::max(0.45 * base, 10.0));
    const double w = 2.0 * std::numbers::pi * fc / fo;
    const double s = std::sin(w);
    const double c = std::cos(w);
    // alpha = sin w / (2 Q) with 2 Q = 1 / cos(pi/8) and 1 / cos(3 pi/8): the two
    // pole pairs of a fourth-order Butterworth low-pass.
    first.design(c, s / 1.082392200292394);
    second.design(c, s / 2.613125929752754);
    reset();
}

}  // namespace orvane
