#pragma once

#include "modules/fx/expanded/ContourEqualizer.h"

namespace orvane {

// State of the slot's contour front end (ParamEQ, type 26, with the contour switch
// on); its processing is ExpandedFx::contour in ExpandedFxContour.cpp. The high
// shelf's frequency, gain, Q and the amount ramp in the slot's contour smoothers.
struct ExpandedFxContour
{
    ContourEqualizer contourEqualizer;

    void reset() noexcept { contourEqualizer.reset(); }
};

}  // namespace orvane
