#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::fx_signal {

// The expanded slot keeps every output, every value written into a history or delay
// line and every recursive state within [-32, 32] (about +30 dBFS): far above any
// sensible level, yet low enough that a runaway feedback loop cannot reach infinity.
inline constexpr float kLimit = 32.0f;

// An output or stored sample: clamped to the limit, a non-finite value becoming 0.
[[nodiscard]] inline float limitSample(float x) noexcept
{
    if (!std::isfinite(x))
        return 0.0f;
    return std::clamp(x, -kLimit, kLimit);
}

// A recursive filter state: limited like a sample, and subnormal values flushed so
// that a decaying state never crawls through denormals.
[[nodiscard]] inline float limitState(float x) noexcept
{
    const float magnitude = std::fabs(x);
    if (!(magnitude >= std::numeric_limits<float>::min() && magnitude <= std::numeric_limits<float>::max()))
        return 0.0f;  // zero, subnormal, infinite or NaN
    return std::clamp(x, -kLimit, kLimit);
}

[[nodiscard]] inline double limitState(double x) noexcept
{
    const double magnitude = std::fabs(x);
    if (!(magnitude >= static_cast<double>(std::numeric_limits<float>::min())
          && magnitude <= std::numeric_limits<double>::max()))
        return 0.0;  // zero, tiny, infinite or NaN
    return std::clamp(x, -static_cast<double>(kLimit), static_cast<double>(kLimit));
}

}  // namespace orvane::fx_signal
