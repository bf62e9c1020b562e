#pragma once

#include "modules/fx/expanded/FxDelayLine.h"

#include <array>
#include <cstdint>
#include <span>

namespace orvane {

// Late reverb network of the space algorithm: a feedback delay network of 16
// modulated lines (8 in its economy setting) fed by a six-stage stereo all-pass
// diffuser. Each line's feedback passes an anti-aliased tanh drive, a three-band
// decay filter and two lattice all-passes before an orthogonal matrix (Hadamard,
// or a Householder reflection with a permutation for the plate shape) mixes the
// lines. Two extra taps per line thicken the output.
//
// The mode argument selects the network shape (line scale, diffusion, decay and
// matrix). Only prepare allocates.
class SpatialReverb
{
public:
    static constexpr int maxLines = 16;
    static constexpr int diffuserStages = 6;

    // Sizes every line for sampleRate (the only allocation), then resets.
    void prepare(double sampleRate);

    // Rewinds every line and clears the running state.
    void reset() noexcept;

    // One frame. left/right carry the input in and the wet network output out.
    // controls and detail are the space type's 16 controls and 24 detail values.
    void process(float& left, float& right, std::span<const float, 16> controls, int mode, bool highQuality,
                 std::span<const float, 24> detail) noexcept;

private:
    void update(std::span<const float, 16> controls, int mode, int lineCount, bool highQuality,
                std::span<const float, 24> detail) noexcept;

    // Lines and their feedback all-passes
    std::array<FxDelayLine, maxLines> lines;
    std::array<std::array<FxDelayLine, diffuserStages>, 2> diffusers;
    std::array<std::array<FxDelayLine, 2>, maxLines> allpasses;
    std::array<std::array<int32_t, 2>, maxLines> allpassLengths{};
    std::array<std::array<float, diffuserStages>, 2> diffuserLengths{};

    // Per-line running state and derived gains
    std::array<float, maxLines> lowBandStates{};
    std::array<float, maxLines> highBandStates{};
    std::array<float, maxLines> delays{};
    std::array<float, maxLines> delaySteps{};
    std::array<float, maxLines> gains{};
    std::array<float, maxLines> lowGains{};
    std::array<float, maxLines> highGains{};
    std::array<double, maxLines> phases{};
    std::array<double, maxLines> driveStates{};
    std::array<std::array<double, 2>, maxLines> tapDriveStates{};

    // Input filters
    std::array<float, 2> lowCutStates{};
    std::array<float, 2> dcStates{};

    // Coefficients
    double sampleRate = 48000.0;
    float lowCutCoefficient = 0.0f;
    float dcCoefficient = 0.0f;
    float diffusion = 0.0f;
    float inputAllpassGain = 0.0f;
    float inputAllpassNorm = 1.0f;
    float lowCrossoverCoefficient = 0.0f;
    float highCrossoverCoefficient = 0.0f;
    float drive = 1.0f;
    float loopAllpassGain = 0.0f;
    float loopAllpassNorm = 1.0f;
    float tapGain = 0.0f;
    float tapNorm = 1.0f;

    // Update bookkeeping
    int32_t updateCountdown = 0;
    int32_t activeLines = 0;
    bool firstUpdate = true;
};

}  // namespace orvane
