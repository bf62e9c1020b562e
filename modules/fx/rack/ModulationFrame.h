#pragma once

#include <array>

namespace orvane {

// Modulation an effect rack reads once per frame, indexed by slot. Gains are in dB,
// level and mix are offsets added to the slot's values, and each insert effect and
// expanded effect takes its own modulation inputs (the rack's processor kinds read
// the first five expanded entries of their slot).
struct ModulationFrame
{
    static constexpr int kSlots = 16;
    using PerSlot = std::array<float, kSlots>;

    std::array<float, 100> owner{};  // the owner's own values; the rack reads none
    PerSlot inputGain{};             // dB
    PerSlot outputGain{};            // dB
    PerSlot level{};
    PerSlot mix{};
    std::array<PerSlot, 4> phaseReactor{};  // [input][slot]
    std::array<PerSlot, 4> mlizer{};
    std::array<PerSlot, 4> warmizer{};
    std::array<std::array<float, 16>, kSlots> expanded{};  // [slot][input]
};

static_assert(sizeof(ModulationFrame) == 612 * sizeof(float), "a modulation frame is 612 floats");

}  // namespace orvane
