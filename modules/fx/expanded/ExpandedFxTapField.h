#pragma once

#include <array>
#include <cstdint>

#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

// State of the slot's TapField (type 31): the tap tables and the input swell of its
// pre-stage. The processing is ExpandedFx::tapField and ExpandedFx::tapFieldInputGain
// in ExpandedFxTapField.cpp.
struct ExpandedFxTapField
{
    // Its controls, in the slot's controls[].
    enum Control
    {
        kLength = 0,
        kFeedback,
        kTone,
        kDiffusion,
        kSpread,
        kDuck,
        kTaps,
        kSpacing,
        kTaper,
        kPredelay,
        kSwell,
        kChopDepth,
        kChopRate,
        kWidth,
    };

    static constexpr int kMaxTaps = 64;

    // ---- tap layout, rebuilt every 64 frames ----
    std::array<std::array<float, kMaxTaps>, 2> tapDelay{};  // [channel][tap], frames
    std::array<std::array<float, kMaxTaps>, 2> tapGain{};   // [channel][tap], each channel sums to 1
    // tapDelay split into history positions once per layout.
    std::array<std::array<fx_signal::DelayPosition, kMaxTaps>, 2> tapPosition{};
    std::int32_t tapCount = 1;
    std::int32_t farthestTap = 0;         // largest whole-frame index among the tap positions
    std::int32_t tapLayoutCountdown = 0;  // frames until the layout is rebuilt

    // ---- input pre-stage ----
    float swellCoefficient = 1.0f;
    float swellEnvelope = 0.0f;
    std::int32_t silenceCount = 0;  // frames of input below -80 dBFS, up to 20 ms

    // Back to the state after prepare: no layout yet (the first frame builds it) and
    // the swell at rest.
    void reset() noexcept
    {
        tapDelay = {};
        tapGain = {};
        tapPosition = {};
        tapCount = 1;
        farthestTap = 0;
        tapLayoutCountdown = 0;
        swellCoefficient = 1.0f;
        swellEnvelope = 0.0f;
        silenceCount = 0;
    }
};

}  // namespace orvane
