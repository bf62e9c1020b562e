#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Small helpers shared by the model filters: value limiting that never lets a NaN
// or an inverted range through, denormal flushing of double states, and the rate
// rules the owners apply when preparing them.
namespace orvane::filtermath {

inline constexpr double kPi = 3.14159265358979323846;

// x when finite, else fallback.
[[nodiscard]] inline double finiteOr(double x, double fallback) noexcept { return std::isfinite(x) ? x : fallback; }

// min(max(x, lo), hi): when lo > hi the upper bound wins, so a range whose upper end
// follows a low sample rate never inverts. x must be finite.
[[nodiscard]] inline double limit(double x, double lo, double hi) noexcept { return std::min(std::max(x, lo), hi); }

// Zero for a value below the threshold in magnitude and for a non-finite value.
[[nodiscard]] inline double flushBelow(double x, double threshold) noexcept
{
    return std::abs(x) >= threshold && std::isfinite(x) ? x : 0.0;
}

// Zero below the threshold; a non-finite value passes, so the caller can see it and
// clear its whole filter.
[[nodiscard]] inline double zeroBelow(double x, double threshold) noexcept { return std::abs(x) < threshold ? 0.0 : x; }

// Linear interpolation with exact end points: returns z at t = 1 and stays between
// a and z for t in 0..1.
[[nodiscard]] inline double lerp(double a, double z, double t) noexcept
{
    if ((a <= 0.0 && z >= 0.0) || (a >= 0.0 && z <= 0.0))
        return t * z + (1.0 - t) * a;
    return a + t * (z - a);
}

// Sample rate at least minimum; 48 kHz when not finite.
[[nodiscard]] inline double rateAtLeast(double rate, double minimum) noexcept
{
    return std::isfinite(rate) ? std::max(rate, minimum) : 48000.0;
}

// Sample rate within lo..hi; 48 kHz when not finite.
[[nodiscard]] inline double rateWithin(double rate, double lo, double hi) noexcept
{
    return std::isfinite(rate) ? limit(rate, lo, hi) : 48000.0;
}

}  // namespace orvane::filtermath
