#pragma once

#include "modules/fx/expanded/FxDelayLine.h"

#include <array>
#include <cstdint>
#include <span>

namespace orvane {

// Late network of the space algorithm's "Spring" mode: up to three simulated
// springs. Each is a delay line whose feedback runs through a chain of 24 short
// all-passes (z^-L - a) / (1 - a z^-L) with L = 1, 2, 3, 5, 7 or 11 samples. Their
// group delay is longest at low frequencies, so an impulse comes back as a falling
// chirp, as a real spring disperses it. The feedback then takes the spatial
// reverb's anti-aliased drive and its three-band decay.
//
// The stage memories are fixed arrays of 12 cells per stage, all addressed by one
// counter modulo 2310 = 2 x 3 x 5 x 7 x 11, so no stage needs a write pointer of
// its own. The fields are public so that the owning slot and tests can inspect the
// network; only prepare allocates.
class DispersiveSpring
{
public:
    static constexpr int springCount = 3;
    static constexpr int stageCount = 24;
    static constexpr int stageCells = 12;

    // Stores the rate, gives each spring trunc(fs x 0.25) + 32 samples (the only
    // allocation), then resets. The owner passes a rate it has already limited.
    void prepare(double sampleRate);

    // Rewinds the lines and clears every state, the drive and both counters; the
    // first frame afterwards recomputes every coefficient.
    void reset() noexcept;

    // One frame. left/right carry the input in and the springs' output out;
    // controls and detail are the space type's 16 controls and 24 detail values.
    void process(float& left, float& right, std::span<const float, 16> controls,
                 std::span<const float, 24> detail) noexcept;

    // Springs and their dispersion stages
    std::array<FxDelayLine, springCount> lines;
    std::array<std::array<std::array<float, stageCells>, stageCount>, springCount> stageStates{};

    // Per-spring decay bands, delays and gains
    std::array<float, springCount> lowBandStates{};
    std::array<float, springCount> highBandStates{};
    std::array<float, springCount> delays{};
    std::array<float, springCount> lowGains{};
    std::array<float, springCount> gains{};
    std::array<float, springCount> highGains{};

    // Input filters
    std::array<float, 2> dcStates{};
    std::array<float, 2> lowCutStates{};

    // Coefficients
    std::array<float, stageCount> stageCoefficients{};
    float sampleRate = 48000.0f;
    float lowCrossoverCoefficient = 0.0f;
    float highCrossoverCoefficient = 0.0f;
    float lowCutCoefficient = 0.0f;
    float dcCoefficient = 0.0f;

    // Update bookkeeping and drive
    int32_t updateCountdown = 0;
    int32_t stageCounter = 0;
    float drive = 0.0f;
    std::array<double, springCount> driveStates{};

private:
    void update(std::span<const float, 16> controls, std::span<const float, 24> detail) noexcept;
};

}  // namespace orvane
