/*
 * Forwards every MIDI message unchanged, at its own block position. When the preset pin changes,
 * it first sends sustain off, all notes off and all sound off on every channel, then copies the
 * new number to presetSent.
 */
#include "modules/fx/PresetTransition.h"
#include "modules/fx/PresetTransitionPins.h"

namespace ov25 {
PresetTransition::PresetTransition()
{
    initializePin(PresetTransitionPins::midiIn, midiIn);
    initializePin(PresetTransitionPins::midiOut, midiOut);
    initializePin(PresetTransitionPins::preset, preset);
    initializePin(PresetTransitionPins::presetSent, presetSent);
}

void PresetTransition::onMidiMessage(int /*pin*/, const unsigned char* midiMessage, int size)
{
    midiOut.send(midiMessage, size, getBlockPosition());
}

void PresetTransition::silenceAllChannels()
{
    const int position = getBlockPosition();
    for (int channel = 0; channel < kChannels; ++channel) {
        // 16 channels by 3 controllers gives 48 packets, all stamped with the same block position.
        for (const unsigned char controller : kSilencingControllers) {
            // A MIDI 2.0 channel-voice control change as a Universal MIDI Packet:
            // message type 4, group 0; status and channel; controller; reserved;
            // then the 32-bit value, 0.
            const unsigned char packet[8] = {0x40, static_cast<unsigned char>(0xB0 | channel), controller, 0, 0, 0, 0,
                                             0};
            midiOut.send(packet, static_cast<int>(sizeof packet), position);
        }
    }
}

void PresetTransition::onSetPins()
{
    const std::int32_t p = preset.getValue();
    // The first call after construction only records the preset; silencing is sent only on a later
    // change.
    if (started && p == lastPreset)
        return;
    if (started)
        silenceAllChannels();
    // presetSent is written only when its value differs.
    if (p != presetSent.getValue())
        presetSent.setValue(p);
    lastPreset = p;
    started = true;
}

}  // namespace ov25
