#include "modules/fx/expanded/VectorPeakFilter.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/FilterMath.h"

namespace orvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

float finiteOr(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

double flushTiny(double x) noexcept { return filtermath::zeroBelow(x, 1e-30); }

}  // namespace

void VectorPeakFilter::prepare(double sampleRate) noexcept
{
    rate_ = std::isfinite(sampleRate) ? std::clamp(sampleRate, 8000.0, 384000.0) : 48000.0;
    // g and the damping were designed for the previous rate: the next set redesigns.
    designed_ = false;
    reset();
}

void VectorPeakFilter::reset() noexcept { low_ = band_ = previous_ = 0.0; }

void VectorPeakFilter::set(float cutoffHz, float resonance, float drive, float variation) noexcept
{
    const float f = std::clamp(finiteOr(cutoffHz, 1000.0f), 1.0f, static_cast<float>(0.44 * rate_));
    const float r = std::clamp(finiteOr(resonance, 0.0f), 0.0f, 0.995f);
    const float d = std::clamp(finiteOr(drive, 0.0f), 0.0f, 1.0f);
    if (!designed_ || f != cutoffHz_ || r != resonance_) {
        // Two steps a sample: the filter runs at twice the rate. The damping stops at
        // 2/g - g/2, where the two-step form is on the edge of stability; the averaged
        // input of the first step and the averaged output cancel that mode.
        g_ = 2.0 * std::sin(kPi * f / (2.0 * rate_));
        damping_ = std::min(2.0 / g_ - g_ / 2.0, 2.0 * (1.0 - std::pow(static_cast<double>(r), 0.25)));
        cutoffHz_ = f;
        resonance_ = r;
    }
    if (!designed_ || d != drive_) {
        driveFactor_ = std::pow(static_cast<double>(d) + 1.0, 4.0);
        drive_ = d;
    }
    designed_ = true;
    const double v = std::clamp(finiteOr(variation, 0.0f), 0.0f, 1.0f);
    variationGain_ = (1.0 + 4.0 * r * v) / (1.0 + 4.0 * r);
}

float VectorPeakFilter::process(float input) noexcept
{
    if (!std::isfinite(input)) {
        reset();
        return 0.0f;
    }
    double x = input;
    if (driveFactor_ > 1.000001)
        x = 3.0 * std::tanh(driveFactor_ * x / 3.0);

    const double in1 = 0.5 * (x + previous_);
    const double low1 = low_ + g_ * band_;
    const double high1 = in1 - damping_ * band_ - low1;
    const double band1 = band_ + g_ * high1;
    const double low2 = low1 + g_ * band1;
    const double high2 = x - damping_ * band1 - low2;
    const double band2 = band1 + g_ * high2;
    const double y = 0.5 * (low1 + high1 + band1) + 0.5 * (low2 + high2 + band2);
    if (!std::isfinite(low2) || !std::isfinite(band2) || !std::isfinite(y)) {
        reset();
        return 0.0f;
    }
    low_ = flushTiny(low2);
    band_ = flushTiny(band2);
    previous_ = x;
    return static_cast<float>(y * variationGain_);
}

}  // namespace orvane
