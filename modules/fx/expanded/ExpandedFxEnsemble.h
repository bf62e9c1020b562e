#pragma once

#include <array>
#include <cstdint>

#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

// State of the slot's Ensemble (type 23); its processing is ExpandedFx::ensemble in
// ExpandedFxEnsemble.cpp.
struct ExpandedFxEnsemble
{
    std::array<double, 6> voicePhases{};
    std::array<float, 6> driftValues{};
    std::array<float, 6> driftTargets{};
    std::array<std::int32_t, 6> driftCountdowns{};
    float driftCoefficient = 0.0f;  // set by prepare
    fx_signal::ColourStage colour;  // the wet path's drive, tone and low cut
    // Tri Chorus: CENTER LEVEL's gain, kept until the level moves.
    std::uint32_t centerLevelBits = 0;
    bool centerSet = false;
    float centerGain = 1.0f;

    // Sets the drift coefficient for the rate.
    void prepare(double sampleRate) noexcept;
    // Voices back at their start phases, drift and colour cleared.
    void reset() noexcept;
};

}  // namespace orvane
