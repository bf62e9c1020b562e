#pragma once
// A small standard MIDI file writer for the instrument tests: a list of notes
// in beats, or of channel messages at their ticks, becomes a format 0 file (one
// track, one tempo), the kind any sequencer exports, which the tests then read
// back through the renderer's own file reader.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

namespace instrument_test {
struct FileNote
{
    double beat;    // start, in quarter notes
    double length;  // in quarter notes
    int note;
    int velocity;
    int channel = 0;
};

// One channel message of a file: its tick and its two or three bytes.
struct FileMessage
{
    std::uint32_t tick;
    std::uint8_t bytes[3];
    int size = 3;
};

// A format 0 file of the messages, in the order given (their ticks never go
// back), at `division` ticks per quarter note.
inline std::vector<std::uint8_t> standardMidiFile(const std::vector<FileMessage>& messages, int division, double bpm)
{
    std::vector<std::uint8_t> body;
    auto quantity = [&](std::uint32_t value) {
        std::uint8_t groups[5];
        int count = 0;
        do {
            groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
            value >>= 7;
        } while (value != 0);
        while (count-- > 0)
            body.push_back(static_cast<std::uint8_t>(groups[count] | (count > 0 ? 0x80 : 0x00)));
    };
    const auto microseconds = static_cast<std::uint32_t>(std::lround(60e6 / bpm));
    body.insert(body.end(), {0x00, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microseconds >> 16),
                             static_cast<std::uint8_t>(microseconds >> 8), static_cast<std::uint8_t>(microseconds)});
    std::uint32_t last = 0;
    for (const FileMessage& m : messages) {
        quantity(m.tick - last);
        last = m.tick;
        body.insert(body.end(), m.bytes, m.bytes + m.size);
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file{'M',
                                   'T',
                                   'h',
                                   'd',
                                   0,
                                   0,
                                   0,
                                   6,
                                   0,
                                   0,
                                   0,
                                   1,
                                   static_cast<std::uint8_t>(division >> 8),
                                   static_cast<std::uint8_t>(division & 0xFF),
                                   'M',
                                   'T',
                                   'r',
                                   'k'};
    const auto length = static_cast<std::uint32_t>(body.size());
    file.insert(file.end(), {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                             static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

inline std::vector<std::uint8_t> standardMidiFile(const std::vector<FileNote>& notes, double bpm)
{
    constexpr int kDivision = 480;  // ticks per quarter note
    struct Message
    {
        bool on;
        FileMessage message;
    };
    std::vector<Message> messages;
    auto tickOf = [](double beat) { return static_cast<std::uint32_t>(std::lround(std::max(beat, 0.0) * kDivision)); };
    for (const FileNote& n : notes) {
        const auto channel = static_cast<std::uint8_t>(n.channel & 0x0F);
        const auto key = static_cast<std::uint8_t>(std::clamp(n.note, 0, 127));
        messages.push_back({true,
                            {tickOf(n.beat),
                             {static_cast<std::uint8_t>(0x90 | channel), key,
                              static_cast<std::uint8_t>(std::clamp(n.velocity, 1, 127))}}});
        messages.push_back({false, {tickOf(n.beat + n.length), {static_cast<std::uint8_t>(0x80 | channel), key, 0}}});
    }
    // In time order; at one tick the note-offs go first, as sequencers write them.
    std::stable_sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) {
        return std::make_tuple(a.message.tick, a.on) < std::make_tuple(b.message.tick, b.on);
    });
    std::vector<FileMessage> inOrder;
    for (const Message& m : messages)
        inOrder.push_back(m.message);
    return standardMidiFile(inOrder, kDivision, bpm);
}

}  // namespace instrument_test
