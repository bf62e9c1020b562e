#pragma once
// The LFO slots of the voice patch: for each LFO the block parameters (index k
// of the Daxel parameter block, -1 where the slot has none) that set its start
// phase, its key follow and its tempo sync. The LFO Tuning module and the editor
// panel read the same table. Also the tempo-synced cycle lengths.

#include <array>
#include <cstdint>

namespace ov25 {
struct LfoControl
{
    std::int32_t phase;
    std::int32_t keyFollow;
    std::int32_t sync;
};

inline constexpr int kLfoSlots = 18;

// Slot 4n + m belongs to oscillator n + 1 (m: 0 pitch, 1 cutoff, 2 resonance,
// 3 pan LFO); slot 16 is the global pitch LFO, slot 17 the global cutoff LFO.
// Only the resonance and pan LFOs have a phase and a key follow.
inline constexpr std::array<LfoControl, kLfoSlots> lfoControls = {{
    {-1, -1, 101},
    {-1, -1, 102},
    {87, 88, 103},
    {85, 86, 104},
    {-1, -1, 105},
    {-1, -1, 106},
    {91, 92, 107},
    {89, 90, 108},
    {-1, -1, 109},
    {-1, -1, 110},
    {95, 96, 111},
    {93, 94, 112},
    {-1, -1, 113},
    {-1, -1, 114},
    {99, 100, 115},
    {97, 98, 116},
    {-1, -1, 117},
    {-1, -1, 118},
}};

// Length of one LFO cycle in beats for the synced division index i = 0..10:
// 128 / 2^i, from 128 beats down to an eighth of a beat.
inline constexpr int kLfoDivisions = 11;
inline constexpr std::array<double, kLfoDivisions> lfoBeats = {128.0, 64.0, 32.0, 16.0, 8.0,  4.0,
                                                               2.0,   1.0,  0.5,  0.25, 0.125};

}  // namespace ov25
