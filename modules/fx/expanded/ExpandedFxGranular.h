#pragma once

#include <array>
#include <cstdint>

namespace orvane {

// State of the Granular type (21): the grain voices of its clouds ("Granular Delay",
// "Time Stretch") and the cycle of its repeats ("Stutter", "Retrigger", "Reverse",
// "Buffer Freeze"). The processing is ExpandedFx::granular in ExpandedFxGranular.cpp;
// every read goes to the slot's input history, which the slot's capture stage freezes
// while HOLD is on.
struct ExpandedFxGranular
{
    // Its controls, in the slot's controls[], and its modes.
    enum Control
    {
        kSize = 0,
        kPitch,
        kDensity,
        kSpray,
        kSpeed,
        kHold,
        kFeedback
    };
    enum Mode
    {
        kGranularDelay = 0,
        kStutter,
        kRetrigger,
        kReverse,
        kTimeStretch,
        kBufferFreeze
    };

    static constexpr int kMaxGrains = 8;  // 4 run with linear reads, 8 with cubic reads

    struct Grain
    {
        double position = 0.0;  // frames back in the history
        std::int32_t age = 0;
        std::int32_t length = 0;
        float pan = 0.0f;
        bool active = false;
    };

    std::array<Grain, kMaxGrains> grains{};
    std::int32_t grainCountdown = 0;  // frames until the next grain may start

    // Repeat cycle.
    std::int32_t repeatLength = 0;   // grain length the cycle was built for
    std::int32_t repeatCounter = 0;  // frame within the cycle
    double repeatPhase = 0.0;        // playback offset within the slice, frames, in [0, length)

    // Every grain silenced (a change of read quality changes how many may run).
    void stopGrains() noexcept
    {
        for (Grain& g : grains)
            g.active = false;
    }

    void reset() noexcept
    {
        grains = {};
        grainCountdown = 0;
        repeatLength = 0;
        repeatCounter = 0;
        repeatPhase = 0.0;
    }
};

}  // namespace orvane
