#pragma once

#include <algorithm>
#include <cmath>

namespace orvane {

// A parameter as it enters an effect: a non-finite value takes the record's default,
// a finite one is limited to [low, high].
[[nodiscard]] inline float limitParameter(float value, float low, float high, float defaultValue) noexcept
{
    return std::isfinite(value) ? std::clamp(value, low, high) : defaultValue;
}

}  // namespace orvane
