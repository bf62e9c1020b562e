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
inline constexpr int fxStereoControlId = 145;               // FX STEREO
inline constexpr int stackVoicesControlId = 517;            // STACK VOICES
inline constexpr int stackSpreadControlId = 520;            // STACK SPREAD
inline constexpr int blendXControlId = 525;                 // BLEND X
inline constexpr int blendYControlId = 526;                 // BLEND Y
inline constexpr int delayLeftTimeControlId = 580;          // DELAY LEFT TIME
inline constexpr int delayRightTimeControlId = 581;         // DELAY RIGHT TIME
inline constexpr int delaySyncControlId = 582;              // DELAY SYNC
inline constexpr int performanceLfoRateControlId = 633;     // PERFORMANCE LFO RATE
inline constexpr int wheelResponseControlId = 634;          // WHEEL RESPONSE
inline constexpr int performanceLfoShapeControlId = 635;    // PERFORMANCE LFO SHAPE
inline constexpr int wheelGlobalLockControlId = 642;        // WHEEL GLOBAL LOCK
inline constexpr int globalLfoPitchShapeControlId = 242;    // GLOBAL LFO PITCH SHAPE
inline constexpr int globalLfoCutoffControlId = 252;        // GLOBAL LFO CUTOFF
// The wheel settings run from WHEEL VIBRATO to WHEEL FM ON, both included: the
// wheel amounts, the performance LFO rate, the wheel response, the performance
// LFO shape and the six wheel switches.
inline constexpr int firstWheelSettingControlId = 627;  // WHEEL VIBRATO
inline constexpr int lastWheelSettingControlId = 641;   // WHEEL FM ON

// Per-oscillator controls, oscillator 1 to 4.
using OscillatorControlIds = std::array<int, 4>;
inline constexpr OscillatorControlIds oscillatorOnControlIds = {1, 271, 272, 270};         // ON of sections 1..4
inline constexpr OscillatorControlIds noteOscControlIds = {255, 363, 354, 330};            // NOTE OSC n
inline constexpr OscillatorControlIds octaveOscControlIds = {256, 313, 356, 325};          // OCT OSC n
inline constexpr OscillatorControlIds fineOscControlIds = {254, 312, 338, 323};            // FINE OSC n
inline constexpr OscillatorControlIds analogOscFineControlIds = {623, 624, 625, 626};      // ANALOG OSC n FINE
inline constexpr OscillatorControlIds shapeOscControlIds = {250, 368, 333, 344};           // SHAPE OSC n
inline constexpr OscillatorControlIds filterCutoffControlIds = {98, 376, 361, 314};        // FIL n LP
inline constexpr OscillatorControlIds filterResonanceControlIds = {259, 317, 358, 360};    // RESn LP
inline constexpr OscillatorControlIds lfoPitchShapeControlIds = {239, 369, 348, 341};      // LFO n SHAPE
inline constexpr OscillatorControlIds lfoCutoffShapeControlIds = {245, 326, 364, 315};     // LFO n CUTOFF SHAPE
inline constexpr OscillatorControlIds lfoResonanceShapeControlIds = {261, 343, 362, 377};  // LFO n RESO SHAPE
inline constexpr OscillatorControlIds lfoPanShapeControlIds = {267, 370, 340, 373};        // LFO n PAN SHAPE

// The stages of an envelope: attack, decay, sustain, release.
using EnvelopeControlIds = std::array<int, 4>;
inline constexpr std::array<EnvelopeControlIds, 4> ampEnvelopeControlIds = {{
    {10, 38, 213, 204},    // A1 AMP, D1 AMP, S1 AMP, R1 AMP
    {276, 299, 424, 404},  // A2 AMP ..
    {283, 303, 416, 405},  // A3 AMP ..
    {279, 301, 418, 407},  // A4 AMP ..
}};
inline constexpr std::array<EnvelopeControlIds, 4> filterEnvelopeControlIds = {{
    {12, 45, 216, 198},    // AFIL 1, DFIL 1, SFIL 1, RFIL 1
    {284, 305, 422, 410},  // AFIL 2 ..
    {275, 298, 425, 413},  // AFIL 3 ..
    {281, 302, 421, 403},  // AFIL 4 ..
}};
inline constexpr EnvelopeControlIds globalPitchEnvelopeControlIds = {14, 54, 210, 187};   // AGLOBAL .. RGLOBAL
inline constexpr EnvelopeControlIds globalFilterEnvelopeControlIds = {23, 41, 215, 193};  // AGLBFIL TENV ..
inline constexpr EnvelopeControlIds globalAmpEnvelopeControlIds = {15, 55, 211, 200};     // AAMP .. RAMP

// The LFO rates in the order of the voice patch's LFO slots: slot 4n + m is
// oscillator n + 1's pitch, cutoff, resonance or pan LFO (m = 0..3); slot 16
// is the global pitch LFO and slot 17 the global filter LFO.
inline constexpr std::array<int, 18> lfoRateControlIds = {
    99,  106, 262, 266,  // LFO 1 RATE, LFO 1 CUTOFF RATE, LFO 1 RESO RATE, LFO 1 PAN RATE
    374, 347, 332, 320,  // LFO 2 ..
    319, 318, 327, 359,  // LFO 3 ..
    353, 367, 331, 346,  // LFO 4 ..
    89,  86,             // GLOBAL LFO PITCH RATE, GLOBAL FIL TER RES LFO
};

}  // namespace ov25
