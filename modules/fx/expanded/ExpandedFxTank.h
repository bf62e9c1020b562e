#pragma once

#include <array>
#include <cstdint>

#include "modules/fx/expanded/DiffusionTank.h"
#include "modules/fx/expanded/ExpandedFxParameters.h"

namespace orvane {

// State of the slot's tank front end (Space, type 14, with the tank switch on); its
// processing is ExpandedFx::tankFrontEnd in ExpandedFxTank.cpp.
struct ExpandedFxTank
{
    DiffusionTank tank;
    std::array<float, tankControls.size()> tankValues{};  // modulated, in table units
    std::int32_t tankCountdown = 0;                       // frames until the tank is set again

    // Sizes the tank's lines for the rate (allocates).
    void prepare(double sampleRate) { tank.prepare(sampleRate); }
    void reset() noexcept
    {
        tank.reset();
        tankCountdown = 0;
    }
};

}  // namespace orvane
