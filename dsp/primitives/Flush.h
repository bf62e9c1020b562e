#pragma once

#include <bit>
#include <cstdint>

namespace orvane {

// A value is "finite normal" when its exponent field is neither all zeros (zero or
// subnormal) nor all ones (infinity or NaN). Testing the bits directly keeps the
// answer independent of the CPU's flush-to-zero flags and of compiler options.
[[nodiscard]] constexpr bool isFiniteNormal(float x) noexcept
{
    const std::uint32_t exponent = (std::bit_cast<std::uint32_t>(x) >> 23) & 0xffu;
    return exponent != 0u && exponent != 0xffu;
}

[[nodiscard]] constexpr bool isFiniteNormal(double x) noexcept
{
    const std::uint64_t exponent = (std::bit_cast<std::uint64_t>(x) >> 52) & 0x7ffu;
    return exponent != 0u && exponent != 0x7ffu;
}

// Replaces zero, subnormal, infinite and NaN values by +0, so that no bad number or
// slow denormal survives in a recursive state or leaves a processing step.
[[nodiscard]] constexpr float flushToZero(float x) noexcept { return isFiniteNormal(x) ? x : 0.0f; }

[[nodiscard]] constexpr double flushToZero(double x) noexcept { return isFiniteNormal(x) ? x : 0.0; }

}  // namespace orvane
