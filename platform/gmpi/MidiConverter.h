#pragma once
// Splits the bytes a host delivers on a MIDI input into complete MIDI 1.0
// messages and hands each, with its sample offset, to one callback. Universal
// MIDI Packets are accepted too: MIDI 1.0 channel-voice packets pass through,
// MIDI 2.0 channel-voice packets are converted down to MIDI 1.0.
//
// The converter never reads past the size it is given. A message whose data byte
// has bit 7 set is incomplete and is dropped; the stray byte starts the next
// message when it is a status byte. System exclusive data is skipped.

#include <cstdint>
#include <functional>

namespace gmpi::midi_2_0 {
class MidiConverter1
{
public:
    // bytes points to one complete message of size bytes (1 to 3).
    using Callback = std::function<void(const unsigned char* bytes, int size, int timestamp)>;

    explicit MidiConverter1(Callback callback) : callback_(std::move(callback)) {}

    void processMidi(const unsigned char* data, int size, int timestamp);

private:
    void emit(const unsigned char* bytes, int size, int timestamp);
    void convertPacket(const unsigned char* packet, int timestamp);

    Callback callback_;
};

// Number of bytes in a MIDI 1.0 message that starts with this status byte, or 0
// for bytes that start no message of their own (data, system exclusive, undefined).
int midi1MessageLength(unsigned char status) noexcept;

}  // namespace gmpi::midi_2_0
