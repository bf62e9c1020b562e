#pragma once

#include <array>

#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

// State of the slot's two sweep algorithms, the phaser of Sweep (type 24) and the
// flanger of Comb (type 25); their processing is ExpandedFx::phaser and
// ExpandedFx::flanger in ExpandedFxSweep.cpp. Only one of them runs at a time; they
// share the colour stage of the feedback path (tone, low cut, drive).
struct ExpandedFxSweep
{
    static constexpr int kMaxStages = 16;

    std::array<std::array<float, kMaxStages>, 2> phaserStates{};        // [channel][stage]
    std::array<std::array<float, kMaxStages>, 2> phaserCoefficients{};  // current all-pass coefficients
    std::array<std::array<float, kMaxStages>, 2> phaserSteps{};         // per-frame coefficient increments
    std::array<float, 2> phaserFeedback{};                              // filtered feedback per channel
    // Feedback tone (first low-pass stage only), low cut and the antiderivative drive.
    fx_signal::ColourStage colour;

    // Every state, coefficient and the drive history cleared.
    void reset() noexcept
    {
        phaserStates = {};
        phaserCoefficients = {};
        phaserSteps = {};
        phaserFeedback = {};
        colour = {};
    }
};

}  // namespace orvane
