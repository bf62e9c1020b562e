#pragma once

#include <array>
#include <cstdint>

#include "modules/fx/expanded/ExpandedFxParameters.h"
#include "modules/fx/expanded/UpDownDynamics.h"

namespace orvane {

// State of the slot's up/down front end (Dynamics, type 27, with the up/down switch
// on); its processing is ExpandedFx::upDown in ExpandedFxUpDown.cpp.
struct ExpandedFxUpDown
{
    UpDownDynamics upDownDynamics;
    std::array<float, upDownControls.size()> upDownValues{};  // modulated, in table units
    std::int32_t upDownCountdown = 0;                         // frames until the processor is set again

    void prepare(double sampleRate) noexcept { upDownDynamics.prepare(sampleRate); }
    void reset() noexcept
    {
        upDownDynamics.reset();
        upDownCountdown = 0;
    }
};

}  // namespace orvane
