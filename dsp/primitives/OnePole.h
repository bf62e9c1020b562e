#pragma once
// Coefficients of the one-pole smoother y += c (x - y), the form every envelope
// follower, control ramp and tone stage of the instrument uses. Each computes in
// exactly the order written here, so a coefficient is bit-identical wherever it
// is taken; a stage that computes its coefficient another way (a pole instead of
// a step, a rate in samples) keeps its own formula.

#include <cmath>
#include <numbers>

namespace orvane {

// Time constant `seconds` at `sampleRate`: 1 - e^(-1 / (seconds x rate)).
[[nodiscard]] inline double onePoleTimeConstant(double seconds, double sampleRate) noexcept
{
    return 1.0 - std::exp(-1.0 / (seconds * sampleRate));
}

// A low-pass corner at `hz`: 1 - e^(-2 pi hz / rate).
[[nodiscard]] inline double onePoleLowpass(double hz, double sampleRate) noexcept
{
    return 1.0 - std::exp(-2.0 * std::numbers::pi * hz / sampleRate);
}

// The same corner computed in single precision throughout.
[[nodiscard]] inline float onePoleLowpassSingle(float hz, float sampleRate) noexcept
{
    return 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * hz / sampleRate);
}

}  // namespace orvane
