#pragma once

#include <cstdint>

namespace orvane {

// The character filter's models; values are fixed (presets and owners store them).
enum class FilterModel : std::int32_t
{
    Clean = 0,
    Ladder = 1,
    OTA = 2,
    Comb = 3,
    StateVariable = 4,
    Formant = 5,
    PureAnalog = 6,
    OtaCascade = 7,
    OtaFollower = 8,
    DiodeLadder = 9,
    SallenKey = 10,
    SaturatedStateVariable = 11,
    StateVariableMorph = 12,
    OnePole = 13,
    PhaseChain = 14,
    PhaseNotch = 15,
    PhaseDifference = 16,
    PhaseHighPass = 17,
    BandNotch = 18,
    DampedComb = 19,
    FeedbackDrive = 20,
};

}  // namespace orvane
