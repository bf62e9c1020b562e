#pragma once
// Values a host sends on pins, made safe to compute with: a sample or a setting
// that is not finite plays as 0 (or as its fallback), and a whole number is limited to the int32
// range in floating point before the conversion.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ov25 {
inline double finiteOrZero(double value) noexcept { return std::isfinite(value) ? value : 0.0; }

inline float finiteOr(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

// Truncated towards zero.
inline std::int32_t truncatedOrZero(double value) noexcept
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

}  // namespace ov25
