#pragma once

#include "dsp/filters/CharacterFilter.h"

#include "tests/dsp/TestSignals.h"

#include <vector>

namespace charactertest {

using orvane::CharacterFilter;
using orvane::DriveStyle;
using orvane::FilterMode;
using orvane::FilterModel;

// A style outside 0..3: the input reaches the model unshaped.
inline constexpr auto kNoDrive = static_cast<DriveStyle>(-1);

// The order in which every owner configures the filter.
inline void configure(CharacterFilter& filter, FilterModel model, FilterMode response, bool slope24, float cutoffHz,
                      float resonance)
{
    filter.setModel(model);
    filter.setMode(response);
    filter.setSlope24(slope24);
    filter.setCutoffAndResonance(cutoffHz, resonance);
}

inline std::vector<float> run(CharacterFilter& filter, const std::vector<float>& input, float drive = 1.0f,
                              DriveStyle style = DriveStyle::Tanh)
{
    std::vector<float> out;
    out.reserve(input.size());
    for (float x : input)
        out.push_back(filter.processSample(x, drive, style));
    return out;
}

}  // namespace charactertest
