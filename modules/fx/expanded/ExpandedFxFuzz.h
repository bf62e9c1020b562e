#pragma once

#include <array>

#include "dsp/primitives/OversamplingLowpass.h"

namespace orvane {

// State of Fuzz (type 19): the four-times oversampling low-passes of the drive path
// and the previous frame's drive inputs its ramps start from; its processing is
// ExpandedFx::fuzz in ExpandedFxFuzz.cpp. The band split, DC and tone low-passes live
// in the slot's channel filters.
struct ExpandedFxFuzz
{
    std::array<OversamplingLowpass, 2> oversamplers{};
    // Per channel the low-band and high-band drive inputs of the previous frame (the
    // characteristic curves keep the input itself in entry 0).
    std::array<std::array<float, 2>, 2> previous{};

    void prepare(double sampleRate) noexcept
    {
        for (OversamplingLowpass& o : oversamplers)
            o.prepare(sampleRate, 4);
    }
    // Run when the oversampling switch changes.
    void resetOversampling() noexcept
    {
        for (OversamplingLowpass& o : oversamplers)
            o.reset();
    }
    void reset() noexcept
    {
        resetOversampling();
        previous = {};
    }
};

}  // namespace orvane
