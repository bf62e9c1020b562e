#pragma once

#include <array>
#include <limits>

#include "dsp/primitives/StateVariableFilter.h"

namespace orvane {

// A stereo overdrive: two high-pass stages per channel (19.98 Hz, Q 0.681, then
// 29.71 Hz, Q 0.718) take the DC and rumble out, the drive gain lifts the signal, a
// slow power follower (45.7 ms) with a fast gain (1 ms) pulls it towards the
// threshold power, and a clip with a quadratic knee between 0.9054 and 1.0946 shapes
// it to a ceiling of 1.0911.
class ReferenceOverdrive
{
public:
    // Written by the owner: linear drive gain and threshold power.
    float driveGain = 1.0f;
    float thresholdPower = 1.0f;
    // The drive amount the two values above were computed from (NaN: none yet), for
    // owners that recompute them only when the amount changes.
    float lastDriveAmount = std::numeric_limits<float>::quiet_NaN();

    // Designs the high-passes and the follower coefficients for the rate (at least
    // 1 Hz), then resets.
    void prepare(double sampleRate) noexcept;

    // Clears the filters, the power envelope (0) and the gain (1); the drive stays.
    void reset() noexcept;

    // One frame in place.
    void process(float& left, float& right) noexcept;

    // The output clip: 1.0911 v up to 0.9054, a quadratic knee, 1.0911 from 1.0946.
    [[nodiscard]] static float clip(float v) noexcept;

    [[nodiscard]] float currentGain() const noexcept { return gain; }

private:
    std::array<std::array<StateVariableFilter, 2>, 2> highPasses{};  // [channel][stage]
    float envelopeCoefficient = 0.0f;
    float gainCoefficient = 0.0f;
    float envelope = 0.0f;  // power
    float gain = 1.0f;
};

}  // namespace orvane
