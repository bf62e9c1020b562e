#pragma once
// The audio side of the editor panel: packs each incoming controller message
// into the MIDI-learn word, publishes the peak levels of two signals about 30
// times a second with a decaying hold, and relays two integers.
//
// MIDI-learn word (bit 31 always 0):
//   serial (1..8191) << 18 | channel (0..15) << 14 | controller (0..119) << 7 | value
// The serial advances with every controller message and wraps from 8191 to 1,
// so two identical messages still give two different words.

#include "platform/gmpi/MidiConverter.h"
#include "platform/gmpi/MpBase2.h"

#include <cstdint>

namespace ov25 {
class DaxelMidiTap final : public gmpi::MpBase2
{
public:
    DaxelMidiTap();
    void onSetPins() override;
    void onMidiMessage(int pin, const unsigned char* midiMessage, int size) override;
    void meter(int sampleFrames);

    static constexpr std::int32_t kLastSerial = 8191;
    static constexpr std::int32_t kLastLearnableController = 119;

private:
    void onMessage(const unsigned char* bytes, int size, int timestamp);

    // Pins
    gmpi::MidiInPin midiIn;
    gmpi::IntOutPin learnWord;
    gmpi::AudioInPin levelLeft, levelRight;
    gmpi::FloatOutPin peakLeftOut, peakRightOut;
    gmpi::IntInPin relayAIn;
    gmpi::IntOutPin relayAOut;
    gmpi::IntInPin relayBIn;
    gmpi::IntOutPin relayBOut;

    // State
    std::int32_t serial = 1;
    std::int32_t meterCountdown = 0;
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    gmpi::midi_2_0::MidiConverter1 midiConverter;
};

}  // namespace ov25
