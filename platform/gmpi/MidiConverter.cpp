#include "platform/gmpi/MidiConverter.h"

namespace gmpi::midi_2_0 {
int midi1MessageLength(unsigned char status) noexcept
{
    if (status < 0x80)
        return 0;
    switch (status & 0xF0) {
    case 0xC0:  // program change
    case 0xD0:  // channel pressure
        return 2;
    case 0xF0: break;
    default: return 3;
    }
    switch (status) {
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
        return 2;
    case 0xF2:  // song position
        return 3;
    case 0xF6:  // tune request
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:  // real time
        return 1;
    default:  // F0 and F7 (exclusive), F4, F5, F9, FD (undefined)
        return 0;
    }
}

void MidiConverter1::emit(const unsigned char* bytes, int size, int timestamp)
{
    if (callback_)
        callback_(bytes, size, timestamp);
}

void MidiConverter1::convertPacket(const unsigned char* p, int timestamp)
{
    const unsigned status = p[1] & 0xF0u;
    const unsigned char channel = p[1] & 0x0Fu;
    const std::uint32_t value =
        (std::uint32_t(p[4]) << 24) | (std::uint32_t(p[5]) << 16) | (std::uint32_t(p[6]) << 8) | std::uint32_t(p[7]);
    unsigned char out[3] = {static_cast<unsigned char>(status | channel), 0, 0};
    switch (status) {
    case 0x80:  // note off: 16-bit velocity in the high half
    case 0x90: {
        out[1] = p[2] & 0x7Fu;
        unsigned velocity = (value >> 25) & 0x7Fu;
        if (status == 0x90 && velocity == 0)
            velocity = 1;  // a MIDI 2.0 note-on is never a note-off
        out[2] = static_cast<unsigned char>(velocity);
        emit(out, 3, timestamp);
        break;
    }
    case 0xA0:  // poly pressure
    case 0xB0:  // control change
        out[1] = p[2] & 0x7Fu;
        out[2] = static_cast<unsigned char>((value >> 25) & 0x7Fu);
        emit(out, 3, timestamp);
        break;
    case 0xC0:  // program change: program in byte 4
        out[1] = p[4] & 0x7Fu;
        emit(out, 2, timestamp);
        break;
    case 0xD0:  // channel pressure
        out[1] = static_cast<unsigned char>((value >> 25) & 0x7Fu);
        emit(out, 2, timestamp);
        break;
    case 0xE0: {  // pitch bend: 32 bits down to 14
        const std::uint32_t bend = value >> 18;
        out[1] = static_cast<unsigned char>(bend & 0x7Fu);
        out[2] = static_cast<unsigned char>((bend >> 7) & 0x7Fu);
        emit(out, 3, timestamp);
        break;
    }
    default:  // per-note and registered controllers have no MIDI 1.0 form here
        break;
    }
}

void MidiConverter1::processMidi(const unsigned char* data, int size, int timestamp)
{
    if (data == nullptr || size <= 0)
        return;

    // Universal MIDI Packets: message type in the top nibble of the first byte.
    const unsigned messageType = data[0] >> 4;
    if (messageType == 0x2 && size >= 4) {
        const int length = midi1MessageLength(data[1]);
        if (length >= 2 && (data[1] & 0xF0u) != 0xF0u && (data[2] & 0x80u) == 0
            && (length < 3 || (data[3] & 0x80u) == 0))
            emit(data + 1, length, timestamp);
        return;
    }
    if (messageType == 0x4 && size >= 8) {
        convertPacket(data, timestamp);
        return;
    }

    // A MIDI 1.0 byte stream, with running status inside this one delivery.
    unsigned char message[3] = {};
    int length = 0;  // bytes the current message needs
    int filled = 0;  // bytes gathered so far
    unsigned char runningStatus = 0;
    bool inExclusive = false;

    for (int i = 0; i < size; ++i) {
        const unsigned char byte = data[i];
        if (byte >= 0xF8) {
            // Real-time bytes may appear anywhere and do not disturb a message.
            if (midi1MessageLength(byte) == 1)
                emit(&byte, 1, timestamp);
            continue;
        }
        if (byte & 0x80u) {
            // A status byte: any unfinished message is dropped.
            inExclusive = (byte == 0xF0);
            length = midi1MessageLength(byte);
            filled = 0;
            runningStatus = (byte < 0xF0) ? byte : 0;
            if (length == 0)
                continue;
            message[filled++] = byte;
            if (length == 1) {
                emit(message, 1, timestamp);
                length = 0;
                filled = 0;
            }
            continue;
        }
        if (inExclusive)
            continue;
        if (length == 0 || filled == 0) {
            if (runningStatus == 0)
                continue;  // a data byte with no status to belong to
            length = midi1MessageLength(runningStatus);
            message[0] = runningStatus;
            filled = 1;
        }
        message[filled++] = byte;
        if (filled == length) {
            emit(message, length, timestamp);
            filled = 0;
            length = runningStatus != 0 ? midi1MessageLength(runningStatus) : 0;
        }
    }
}

}  // namespace gmpi::midi_2_0
