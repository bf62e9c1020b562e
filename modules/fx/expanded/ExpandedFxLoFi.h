#pragma once

#include <array>

namespace orvane {

// State of LoFi (type 20): the held samples of the bit crusher and sample reducer and
// the decaying vinyl click; its processing is ExpandedFx::lofi in ExpandedFxLoFi.cpp.
// The tone low-pass lives in the slot's channel filters, wow and flutter in its LFO
// phases, the tape in its history.
struct ExpandedFxLoFi
{
    std::array<float, 2> hold{};  // per channel
    float clickLevel = 0.0f;

    void reset() noexcept
    {
        hold = {};
        clickLevel = 0.0f;
    }
};

}  // namespace orvane
