#pragma once
// The host's stand-ins for the earlier edition's controls: the settings the
// instrument host patch derives from them for its envelopes, LFO waveforms,
// oscillator pitches and levels, and for the modules that play the earlier
// edition's path. Every control is read through the control table, which gives
// its range and the default that stands for a value that is not a number.
//
// The readings:
//  - oscillators 1-4: "ON" (on at 5 or more), "OSC n" level (0..10 -> 0..1),
//    "SHAPE OSC n", "OCT OSC n" and "NOTE OSC n" as the panel shows them
//    (OscillatorReading: four shapes, -2..3 octaves, 0..11 semitones), for
//    both editions' oscillators; "FINE OSC n" (1200 cents a unit) tunes the
//    Legacy Carriers only, since with ENHANCED on the panel's fine knobs set
//    the Analog Bank's own "ANALOG OSC n FINE" instead;
//  - the Micro Filters take oscillator 1's filters: "FIL 1 LP" / "RES1 LP"
//    (four-pole low-pass), "FIL 2 LP" / "RES1 LP2" (two-pole low-pass), "FIL 1
//    HP" / the second "RES1 LP" row (high-pass); cutoffs are SE volts x 10;
//  - the global filter drives the Analog Filter and the Legacy Ladder:
//    "GLBFIL TENVCUTOFF" (volts x 10), "GLBFIL TENVRESO" (0..20 -> 0..1),
//    "GLBFIL TENVHP", "GLOBAL FIL TER TYPE" (state-variable response),
//    "GLBFIL TENVONOFF" (the Envelope Gate's gate) and its envelope "A/D/S/R
//    GLBFIL TENV" (sustain 0..5), four octaves at full envelope;
//  - the amplitude envelope "AAMP", "DAMP", "SAMP" (0..10), "RAMP";
//    "VELO AMP" and "VELO LP" (velocity to level and cutoff), "AFT AMP"
//    (aftertouch to level, through Amp Expression);
//  - the global pitch LFO ("GLOBAL LFO PITCH RATE" as an LFO Tuning rate,
//    "GLOBAL LFO PITCH DEPTH", "GLOBAL LFO PITCH ONOFF") and cutoff LFO
//    ("GLOBAL FIL TER RES LFO" rate, "GLOBAL LFO CUTOFF" depth x 4, "GLOBAL LFO
//    CUTOFF ONOFF"), both sines;
//  - "GLOBAL PITCH" (volts added), "PITCH UP" / "PITCH DOWN" (the bend range,
//    1 = an octave), "MASTER LEVEL" and "MASTER PAN" (the earlier edition's
//    path), "MIDI CHANNEL" (-1 all);
//  - the play settings: "ENHANCED", "PLAY MODE", "VOICE POOL".
// Envelope times: seconds = 4 x 2^(value - 10), so 10 is 4 s, 7 half a second
// and 3 about 31 ms. The per-oscillator envelopes and LFOs are not stood in for.

#include "instrument/InstrumentSound.h"
#include "platform/host/LinearEnvelope.h"
#include "presets/ControlTable.h"

#include <array>
#include <cstdint>

namespace ov25::instrument {
// Control ids of the controls the stand-ins read.
struct LegacyControlIds
{
    static constexpr std::array<int, 4> oscOn = ov25::oscillatorOnControlIds;
    static constexpr std::array<int, 4> oscLevel{93, 372, 366, 337};
    static constexpr std::array<int, 4> shape = ov25::shapeOscControlIds;
    static constexpr std::array<int, 4> octave = ov25::octaveOscControlIds;
    static constexpr std::array<int, 4> note = ov25::noteOscControlIds;
    static constexpr std::array<int, 4> fine = ov25::fineOscControlIds;
    // Micro Filters: four-pole low-pass, two-pole low-pass, high-pass; cutoff and resonance of each.
    static constexpr std::array<int, 6> microFilter{98, 257, 80, 258, 63, 259};
    static constexpr int cutoff = ov25::globalFilterCutoffControlId, resonance = ov25::globalFilterResonanceControlId;
    static constexpr int highPass = 74, filterType = 253, filterEnvOn = 133;
    static constexpr int filterAttack = ov25::globalFilterEnvelopeControlIds[0],
                         filterDecay = ov25::globalFilterEnvelopeControlIds[1],
                         filterSustain = ov25::globalFilterEnvelopeControlIds[2],
                         filterRelease = ov25::globalFilterEnvelopeControlIds[3];
    static constexpr int ampAttack = ov25::globalAmpEnvelopeControlIds[0],
                         ampDecay = ov25::globalAmpEnvelopeControlIds[1],
                         ampSustain = ov25::globalAmpEnvelopeControlIds[2],
                         ampRelease = ov25::globalAmpEnvelopeControlIds[3];
    static constexpr int velocityAmp = 126, velocityCutoff = 151, pressureAmp = 148;
    static constexpr int pitchLfoRate = ov25::lfoRateControlIds[16], pitchLfoDepth = 77, pitchLfoOn = 122;
    static constexpr int cutoffLfoRate = ov25::lfoRateControlIds[17], cutoffLfoDepth = 110, cutoffLfoOn = 129;
    static constexpr int globalPitch = 71, bendUp = 72, bendDown = 73;
    static constexpr int masterLevel = ov25::masterLevelControlId, masterPan = 116, midiChannel = 117;
    static constexpr int enhanced = ov25::enhancedControlId, playMode = ov25::playModeControlId,
                         voicePool = ov25::voicePoolControlId;
};

struct LegacyStandIns
{
    // Play settings: read as soon as a sound or control changes.
    bool enhanced = true;
    bool mono = false;
    int pool = 12;
    int channel = -1;

    // Oscillators 1-4.
    std::array<bool, 4> oscOn{};
    std::array<float, 4> oscLevel{};
    std::array<float, 4> oscPitch{};    // SE volts added to the note pitch
    std::array<float, 4> legacyFine{};  // SE volts the Legacy Carriers add to that
    std::array<std::int32_t, 4> oscWave{};

    // The Micro Filters' cutoffs and amounts, in the order of LegacyControlIds::microFilter.
    std::array<float, 6> microFilter{};

    // The global filter and the envelopes.
    float cutoff = 0.5f, resonance = 0.0f, highPass = 0.0f, filterEnvDepth = 0.0f;
    std::int32_t svfResponse = 0;
    bool filterEnvOn = false;
    gmpi_host::LinearEnvelope::Times ampTimes, filterTimes;

    // Performance and modulation.
    float velocityToAmp = 0.0f, velocityToCutoff = 0.0f, pressureToAmp = 0.0f;
    float pitchLfoRate = -1.0f, cutoffLfoRate = -1.0f, vibratoDepth = 0.0f, cutoffLfoDepth = 0.0f;
    float bendUp = 0.0f, bendDown = 0.0f, globalPitch = 0.0f;

    // The earlier edition's output: the Stereo Branch's level and pan of its pair.
    float legacyLevel = 0.0f, legacyPan = 0.0f;

    // Every setting from the sound, envelope steps at this sample rate.
    void read(const InstrumentSound& sound, float sampleRate);
    void readPlaySettings(const InstrumentSound& sound);

    // Whether the stand-ins read the control with this id.
    static bool reads(int id) noexcept;
    // VOICE POOL of a sound, 6..24.
    static int voicePoolOf(const InstrumentSound& sound) noexcept;
};

}  // namespace ov25::instrument
