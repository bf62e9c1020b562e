#pragma once

#include <array>

#include "modules/fx/expanded/PitchTracker.h"
#include "modules/fx/expanded/ReversePitchCloud.h"

namespace orvane {

// State of the slot's Pitch (type 16); its processing is ExpandedFx::harmony in
// ExpandedFxPitch.cpp, beside the slot's windowed pitch shifter ExpandedFx::pitch,
// the tracker feed trackPitch and the scale steps harmonyInterval.
//
// The shifter's four voice phases live here; the Stereo doubler (type 17) drives
// voices 0 and 1 through the same shifter. The two types never run at once, and a
// type change resets the slot.
struct ExpandedFxPitch
{
    std::array<double, 4> voicePhases{};  // window phase of each shifter voice, cycles
    PitchTracker tracker;                 // "Diatonic Harmony"
    ReversePitchCloud reverseCloud;       // "Crystal Echo"

    // "Micro Detune" and "Doubler": the voices' tone and low cut.
    float toneCoefficient = 0.0f;
    float lowCutCoefficient = 0.0f;
    std::array<std::array<float, 2>, 2> toneLowpass{};  // [voice][stage]
    std::array<float, 2> lowCutState{};

    // "Crystal Echo" reverb settings: the Space defaults with SIZE 65 and PREDELAY 0;
    // control 0 takes REVERB DECAY every frame. Set by prepare.
    std::array<float, 16> spaceDefaultControls{};
    std::array<float, 24> spaceDefaultDetail{};

    // Sizes the cloud, sets the tracker's decimation, builds the pitch kernel table
    // if no one has yet and copies the reverb settings.
    void prepare(double sampleRate);
    // Clears every state. The voices start at staggered phases (0.07, 0.37, 0.61,
    // 0.83) when `staggeredVoices` is set (the slot does so in "Micro Detune" and
    // "Doubler"), else at 0.
    void reset(bool staggeredVoices) noexcept;
};

}  // namespace orvane
