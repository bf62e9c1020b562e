#pragma once

#include <array>

#include "modules/fx/expanded/ParametricSection.h"

namespace orvane {

// The output stage of a stereo chain: an optional low cut on both channels (two
// Butterworth high-pass sections), then mid/side with the side optionally high-passed
// at the crossover (mono bass: below it both channels carry the mid only), the width
// on the side and the level on both.
//
// Controls, in the order set reads them: LEVEL -60..24 dB [0], WIDTH 0..200 % [1]
// (100 leaves the image, 0 is mono), MONO BASS [2] (on at 0.5 and above), CROSSOVER Hz [3], LOW CUT
// Hz [4], CUT ENABLE [5]; both frequencies are limited to 10 Hz .. 0.45 x rate.
class VectorOutputStage
{
public:
    // Stores the rate (not finite or not positive: 48000), redesigns the sections
    // for it and clears their states.
    void prepare(double sampleRate) noexcept;

    // Clears the section states.
    void reset() noexcept;

    // A non-finite LEVEL or WIDTH takes 0 dB or 100 %, a non-finite frequency its
    // lower limit; a non-finite switch is off.
    void set(const std::array<float, 32>& controls) noexcept;

    // One frame in place.
    void process(float& left, float& right) noexcept;

private:
    void design() noexcept;

    // ---- settings ----
    double rate = 48000.0;
    float levelGain = 1.0f;
    float width = 1.0f;
    bool monoBass = false;
    bool cutEnabled = false;
    float crossoverHz = 120.0f;
    float lowCutHz = 100.0f;

    // ---- sections: both channels through the two low-cut sections; the side
    // (channel 0) through the two crossover sections ----
    std::array<ParametricSection, 2> lowCut{};
    std::array<ParametricSection, 2> sideHighPass{};
};

}  // namespace orvane
