#pragma once

#include <cstdint>

namespace orvane {

// Response selector shared by the state-variable filter and the character filter.
// Values 6 to 8 are responses that individual character-filter models define for
// themselves; the state-variable filter passes its input for them (and for any other
// value) after advancing its state. Owners that read a mode from a control clamp it
// to 0..8.
enum class FilterMode : std::int32_t
{
    LowPass = 0,
    HighPass = 1,
    BandPass = 2,
    Bypass = 3,
    Notch = 4,
    Peak = 5,
    Response6 = 6,
    Response7 = 7,
    Response8 = 8,
};

}  // namespace orvane
