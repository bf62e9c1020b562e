#pragma once
// Passes MIDI through and, when its preset number changes, silences every
// channel: sustain off, all notes off and all sound off on all 16 channels, so
// no note hangs across a preset change.

#include "platform/gmpi/MpBase2.h"

#include <cstdint>

namespace ov25 {
class PresetTransition final : public gmpi::MpBase2
{
public:
    PresetTransition();
    void onSetPins() override;
    void onMidiMessage(int pin, const unsigned char* midiMessage, int size) override;

    static constexpr int kChannels = 16;
    // Sustain, all notes off, all sound off: the order they go out per channel.
    static constexpr unsigned char kSilencingControllers[3] = {64, 123, 120};

private:
    void silenceAllChannels();

    // Pins
    gmpi::MidiInPin midiIn;
    gmpi::MidiOutPin midiOut;
    gmpi::IntInPin preset;
    gmpi::IntOutPin presetSent;

    // State
    bool started = false;
    std::int32_t lastPreset = 0;
};

}  // namespace ov25
