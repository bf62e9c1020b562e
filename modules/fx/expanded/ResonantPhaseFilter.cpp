/*
 * Runs one channel of a drive-then-feedback filter. set turns the settings into an all-pass
 * coefficient, a loop gain and an input gain. process sends each sample through two transposed
 * first-order all-passes, feeds their output back by k against the scaled input, then high-passes
 * the difference and mixes it with a one-sample-late low-pass of the input. set limits the cutoff
 * by rate_, so call it again after prepare changes the rate.
 */
#include "modules/fx/expanded/ResonantPhaseFilter.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/FilterMath.h"

namespace orvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

// States below 1e-30 in magnitude, and any that is not a number, become 0.
double flushTiny(double x) noexcept { return filtermath::flushBelow(x, 1e-30); }

}  // namespace

void ResonantPhaseFilter::prepare(double sampleRate) noexcept
{
    rate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 8000.0) : 48000.0;
    b_ = std::exp(-2.0 * kPi / rate_);
    reset();
}

void ResonantPhaseFilter::reset() noexcept { s1_ = s2_ = m_ = r_ = d_ = t_ = 0.0; }

void ResonantPhaseFilter::set(double cutoffHz, double resonancePercent, double driveDb) noexcept
{
    const double f = std::isfinite(cutoffHz) ? std::clamp(cutoffHz, 8.0, 0.45 * rate_) : 8.0;
    // At a cutoff of 0.45 x rate the tangent is about 6.31, so the π/2 cap holds e at about
    // -0.571. At low cutoffs e nears 1.
    e_ = 1.0 - std::min(std::tan(kPi * f / rate_), kPi / 2.0);
    k_ = std::isfinite(resonancePercent) ? std::clamp(resonancePercent / 100.0, 0.0, 0.9995) : 0.0;
    g_ = 1.0 / (1.0 + k_);
    driveGain_ = std::isfinite(driveDb) && driveDb >= 0.0 ? std::pow(10.0, std::min(driveDb, 32.0) / 20.0) : 1.0;
}

float ResonantPhaseFilter::process(float x) noexcept
{
    const double u = driveGain_ * static_cast<double>(x);
    const double h = u - k_ * m_;
    const double y1 = e_ * h + s1_;
    s1_ = flushTiny(e_ * y1 - h);
    const double y2 = e_ * y1 + s2_;
    s2_ = flushTiny(e_ * y2 - y1);
    m_ = std::isfinite(y2) ? y2 : 0.0;
    const double r = g_ * u - m_;
    d_ = flushTiny(b_ * d_ + (r - r_));
    r_ = std::isfinite(r) ? r : 0.0;
    const double lowOld = t_;
    t_ = flushTiny((1.0 - b_) * u + b_ * t_);
    return static_cast<float>(0.5 * (0.9998 * d_ + g_ * lowOld));
}

}  // namespace orvane
