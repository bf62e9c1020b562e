#pragma once

#include <array>
#include <cstdint>

#include "modules/fx/rack/FxSlotParameters.h"

namespace orvane {

// Everything an effect rack is set to: the graph and the slot-rack routing, the paths
// of the slots and the sixteen slot records. The record is large (each slot carries a
// record for every expanded type); owners keep it on the heap.
struct FxParameters
{
    static constexpr int kSlots = 16;

    // ---- graph ----
    bool graphMode = false;                       // process through the graph instead of the slot rack
    bool graphParallel = false;                   // graph main path in two parallel halves
    std::int32_t busMutes = 0;                    // bit 0: bus A off; bit 1: bus B off
    std::uint8_t busForce = 0;                    // bit 0: always return bus A; bit 1: always return bus B
    float busAHold = 0.0f;                        // above 0 also turns bus A off
    float directGain = 1.0f;                      // linear
    float busAReturn = 1.0f;                      // linear
    float busBReturn = 1.0f;                      // linear
    std::array<std::int32_t, kSlots> slotBus{};   // 0 main, 1 bus A, 2 bus B
    std::array<std::int32_t, kSlots> slotBand{};  // 0 before the split, 1 low, 2 high, 3 after
    bool bandSplit = false;
    float splitFrequency = 1000.0f;  // Hz

    // ---- slot rack ----
    std::int32_t routing = 0;  // 0 linear, 1 parallel, 2 send and return
    float parallelMix = 0.5f;  // 0..1
    float sendLevel = 0.0f;    // dB
    float returnLevel = 0.0f;  // dB
    float dryLevel = 0.0f;     // dB
    bool autoGain = false;
    std::array<std::int32_t, kSlots> placement{};  // 0 main, 1 branch or send, 2 after the routing

    std::array<FxSlotParameters, kSlots> slots{};
    std::array<std::int32_t, kSlots> slotOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
};

// The record a rack starts from, built once (the first call builds it); its fields are
// what the rack takes for a setting that is not a finite number.
const FxParameters& defaultFxParameters();

}  // namespace orvane
