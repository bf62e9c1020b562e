#pragma once

#include <algorithm>
#include <cmath>

namespace orvane::fx_signal {

// How the alternative front ends add a modulation input u to a smoothed value v of
// range [lo, hi]. A non-finite u counts as 0; a huge one ends at the range's ends.

// Linear: u = 1 moves the value across the whole range.
[[nodiscard]] inline float linearLaw(float v, float lo, float hi, float u) noexcept
{
    if (u == 0.0f || !std::isfinite(u))
        return std::clamp(v, lo, hi);
    return static_cast<float>(
        std::clamp(static_cast<double>(v) + static_cast<double>(u) * (static_cast<double>(hi) - lo),
                   static_cast<double>(lo), static_cast<double>(hi)));
}

// Curved with curvature c: the value is first placed on an exponential scale of the
// range (where it sits at p in [0, 1]), moved there by u and mapped back, so that a
// wide range such as 1..100 or 0.01..1000 ms is swept evenly. Without modulation it
// is the linear law, that is the clamped value.
[[nodiscard]] inline float curvedLaw(float v, float lo, float hi, double c, float u) noexcept
{
    if (!std::isfinite(u) || u == 0.0f)
        return linearLaw(v, lo, hi, 0.0f);
    const double span = static_cast<double>(hi) - lo;
    const double share = std::clamp((static_cast<double>(v) - lo) / span, 0.0, 1.0);
    const double p = std::log1p(std::expm1(c) * share) / c + u;
    return static_cast<float>(lo + span * std::expm1(c * std::clamp(p, 0.0, 1.0)) / std::expm1(c));
}

}  // namespace orvane::fx_signal
