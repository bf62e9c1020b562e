/*
 * One trapezoidal section supplies a high-pass term h, which is added back to the driven input
 * with weight G - 1 set by morph. set designs the section only when the limited cutoff or
 * resonance change.
 */
#include "dsp/filters/VectorShelf.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

using namespace filtermath;

void VectorShelf::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    key.invalidate();
    reset();
}

void VectorShelf::reset() noexcept
{
    stage.clear();
    drive.reset();
}

void VectorShelf::set(float cutoff, float r) noexcept
{
    if (!key.update(rate, 0, cutoff, r, 0.995))
        return;
    const double q = 0.5 / (1.0 - std::pow(static_cast<double>(r), 0.25));
    stage.design(std::tan(kPi * static_cast<double>(cutoff) / rate), 1.0 / q);
}

float VectorShelf::process(float x, float driveAmount, float morph) noexcept
{
    if (!std::isfinite(x)) {
        stage.clear();
        return 0.0f;
    }
    const double in = drive.apply(x, driveAmount);
    // The section is stepped before the morph checks, so its state keeps following the input even
    // while the output is flat or dry.
    const auto [p, q] = stage.step(in, 1e-30);
    const double h = in - stage.k * p - q;
    if (!stage.finite() || !std::isfinite(h)) {
        stage.clear();
        return 0.0f;
    }
    if (!std::isfinite(morph))
        return static_cast<float>(in);
    // Morph 0.75 gives s 0.5 and G 2; 0.25 gives s -0.5 and G 0.875; morph below 0 acts as 0 and
    // above 1 as 1.
    const double s = morph < 0.0f ? -1.0 : 2.0 * std::min(static_cast<double>(morph), 1.0) - 1.0;
    const double G = s >= 0.0 ? 1.0 + 8.0 * s * s * s : 1.0 + s * s * s;
    if (G == 1.0)
        return static_cast<float>(in);
    return static_cast<float>(in + (G - 1.0) * h);
}

}  // namespace orvane
