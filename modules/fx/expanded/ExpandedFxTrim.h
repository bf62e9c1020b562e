#pragma once

#include <cstdint>

namespace orvane {

// State of the slot's trim front end (Stereo, type 17, with the trim switch on);
// its processing is ExpandedFx::trim in ExpandedFxTrim.cpp.
struct ExpandedFxTrim
{
    float trimGain = 1.0f;
    std::int32_t trimCountdown = 0;  // frames until the gain follows the trim again

    void reset() noexcept
    {
        trimGain = 1.0f;
        trimCountdown = 0;
    }
};

}  // namespace orvane
