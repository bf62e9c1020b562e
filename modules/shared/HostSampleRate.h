#pragma once
// The sample rate a host reports, made safe to derive lengths from.

#include <cmath>

namespace ov25 {
inline constexpr float kLowestSampleRate = 8000.0f;
inline constexpr float kHighestSampleRate = 768000.0f;
inline constexpr float kFallbackSampleRate = 48000.0f;

// A host may report 0, a negative or a non-finite rate before it is set up;
// every length in samples is derived from this limited value, so no float-to-int
// conversion of a length can overflow or come out zero or negative.
inline float saneSampleRate(float hostRate) noexcept
{
    if (!std::isfinite(hostRate))
        return kFallbackSampleRate;
    if (hostRate < kLowestSampleRate)
        return kLowestSampleRate;
    if (hostRate > kHighestSampleRate)
        return kHighestSampleRate;
    return hostRate;
}

}  // namespace ov25
