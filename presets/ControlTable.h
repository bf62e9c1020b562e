#pragma once

#include <array>
#include <cstdint>

namespace ov25 {

// One control of the instrument: a value that is part of a sound.
//
// A control has three identities. Its index is its position in `controls`
// (0..432); the panel numbers its per-control parameters and commands by it.
// Its id (1..644, with gaps) is the preset schema's panel index; ids of 500 and
// above belong to the current engine edition, 504 + k being parameter k of the
// enhanced engine's parameter block. Its key is at once the schema's Param id,
// the instrument's parameter handle and the key of the value in a snapshot;
// every key is below 2^31, so it reads the same signed or unsigned. Names are
// for display only and repeat ("ON", "PAN", ...).
struct ControlSpec
{
    std::int32_t id;
    std::uint32_t key;
    const char* name;
    std::int32_t owner;  // section: 1..4 oscillators, 5 global, 6 instrument-wide, 7 oscillator bank
    const char* group;
    // The range runs from `minimum` to `maximum`; four pan-depth rows run
    // downwards (10 to -10), so position 0 is the larger bound there.
    float minimum;
    float maximum;
    float defaultValue;
    std::int32_t steps;    // 0: continuous; N >= 2: N evenly spaced positions, both ends included
    std::uint8_t integer;  // the instrument parameter behind it holds an integer ("MIDI CHANNEL")
};

inline constexpr int controlCount = 433;

// Constant-initialized: usable from any thread at any time after load.
extern const std::array<ControlSpec, controlCount> controls;

// Row by control index; nullptr outside 0..432.
const ControlSpec* controlAt(int index) noexcept;

// Control index of a control id or key; -1 when no control has it.
int controlIndexById(int id) noexcept;
int controlIndexByKey(std::uint32_t key) noexcept;

// Row by control id or key; nullptr when no control has it.
const ControlSpec* controlById(int id) noexcept;
const ControlSpec* controlByKey(std::uint32_t key) noexcept;

// Position 0..1 of a value: (v - minimum) / (maximum - minimum), clamped. A
// value that is not a number stands for the control's default.
double normalizeControl(const ControlSpec& spec, double value) noexcept;

// Snaps a position to the control's step grid (the nearest of `steps`
// positions, halves away from zero); continuous controls keep it. Positions
// are limited to 0..1 first; one that is not a number gives the default's.
double quantizeControl(const ControlSpec& spec, double position) noexcept;

// Value at a position: minimum + p * (maximum - minimum), p quantized first.
double denormalizeControl(const ControlSpec& spec, double position) noexcept;

// A value limited to the interval between the smaller and the larger bound; a
// value that is not a number gives the default.
double clampControl(const ControlSpec& spec, double value) noexcept;

// Whether a value of the "ENHANCED" control (id 500) switches the current
// engine edition on. The preset codec and the panel controller both decide
// it here, so a preset and the live instrument never disagree.
constexpr bool enhancedOn(double value) noexcept { return value >= 0.5; }

inline constexpr int enhancedControlId = 500;
// The play settings that follow ENHANCED between the editions.
inline constexpr int playModeControlId = 518;
inline constexpr int glideModeControlId = 585;
inline constexpr int voicePoolControlId = 587;
// Controls the panel shows or names in a way of their own.
inline constexpr int globalFilterCutoffControlId = 32;      // GLBFIL TENVCUTOFF
inline constexpr int masterLevelControlId = 115;            // MASTER LEVEL
inline constexpr int globalFilterResonanceControlId = 208;  // GLBFIL TENVRESO
inline constexpr int outputTrimControlId = 503;             // OUTPUT TRIM
inline constexpr int delayLeftMsControlId = 583;            // DELAY LEFT MS
inline constexpr int delayRightMsControlId = 584;           // DELAY RIGHT MS
inline constexpr int compHoldControlId = 644;               // COMP HOLD

}  // namespace ov25
