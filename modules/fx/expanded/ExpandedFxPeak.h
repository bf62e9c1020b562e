#pragma once

#include <array>
#include <cstdint>

#include "modules/fx/expanded/ExpandedFxParameters.h"
#include "modules/fx/expanded/PeakDynamics.h"

namespace orvane {

// State of the slot's peak front end (CompV2, type 28, with the peak switch on);
// its processing is ExpandedFx::peak in ExpandedFxPeak.cpp. The envelope and the
// last reduction live in peakDynamics next to its settings.
struct ExpandedFxPeak
{
    PeakDynamics peakDynamics;
    std::array<float, peakControls.size()> peakValues{};  // modulated, in table units
    std::int32_t peakCountdown = 0;                       // frames until the law is set again

    void prepare(double sampleRate) noexcept { peakDynamics.prepare(sampleRate); }
    void reset() noexcept
    {
        peakDynamics.reset();
        peakCountdown = 0;
    }
};

}  // namespace orvane
