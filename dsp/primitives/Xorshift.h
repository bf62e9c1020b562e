#pragma once
// The random generator of the modules and effects: Marsaglia's 32-bit xorshift
// with shifts 13, 17 and 5. Each owner keeps its own 32-bit state and seed; a
// state of 0 stays 0.

#include <cstdint>

namespace orvane {

// The state after one step.
[[nodiscard]] constexpr std::uint32_t xorshift32(std::uint32_t state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Steps the state and returns its low 24 bits as a value in [-1, 1), on a grid
// of 2^-23.
inline float xorshiftBipolar(std::uint32_t& state) noexcept
{
    state = xorshift32(state);
    return static_cast<float>(state & 0xFFFFFFu) / 8388608.0f - 1.0f;
}

}  // namespace orvane
