/*
 * Each case feeds a byte stream through a new MidiConverter1 and collects every message it hands
 * to its callback, with the timestamp passed along. Because convert builds a fresh converter per
 * input, no parse state carries from one case to the next. The cases cover running status,
 * real-time bytes inside a message, malformed or truncated input that yields nothing, skipped
 * system exclusive, and UMP packets whose MIDI 2.0 values come out as 7-bit MIDI 1.0 bytes.
 */
#include "platform/gmpi/MidiConverter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using Bytes = std::vector<unsigned char>;

// One callback call: the bytes copied into a vector of its own, and its timestamp. The defaulted
// == lets whole records be compared.
struct Received
{
    Bytes bytes;
    int timestamp;
    bool operator==(const Received&) const = default;
};

// The default timestamp of 7 lets each case check that every message keeps the timestamp of the
// call that carried it.
std::vector<Received> convert(const Bytes& input, int timestamp = 7)
{
    std::vector<Received> out;
    gmpi::midi_2_0::MidiConverter1 converter([&out](const unsigned char* bytes, int size, int time) {
        out.push_back({Bytes(bytes, bytes + size), time});
    });
    converter.processMidi(input.data(), static_cast<int>(input.size()), timestamp);
    return out;
}

struct Case
{
    const char* name;
    Bytes input;
    std::vector<Bytes> expected;
};

TEST(MidiConverter, SplitsStreamsIntoCompleteMessages)
{
    // In the UMP cases the wide values shrink to 7 or 14 bits: a control value of 0xFFFFFFFF gives
    // 127, a bend of 0x80000000 gives the centre (LSB 0, MSB 64), and a velocity of 0x0010 is kept
    // at 1 rather than 0.
    const std::vector<Case> cases = {
        {"note on", {0x91, 60, 100}, {{0x91, 60, 100}}},
        {"running status", {0xB0, 1, 2, 3, 4}, {{0xB0, 1, 2}, {0xB0, 3, 4}}},
        {"two-byte messages", {0xC2, 5, 0xD3, 9}, {{0xC2, 5}, {0xD3, 9}}},
        {"real time inside a message", {0x90, 0xF8, 60, 1}, {{0xF8}, {0x90, 60, 1}}},
        {"data byte with bit 7 set drops the message", {0xB0, 0x81, 5}, {}},
        {"stray status starts a new message", {0xB0, 7, 0x90, 60, 1}, {{0x90, 60, 1}}},
        {"truncated message", {0x90, 60}, {}},
        {"leading data bytes", {1, 2, 0xE0, 0, 64}, {{0xE0, 0, 64}}},
        {"system exclusive skipped", {0xF0, 1, 2, 3, 0xF7, 0xB0, 64, 0}, {{0xB0, 64, 0}}},
        {"UMP MIDI 1.0 packet", {0x20, 0xB5, 74, 99}, {{0xB5, 74, 99}}},
        {"UMP MIDI 2.0 control change", {0x40, 0xB3, 11, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {{0xB3, 11, 127}}},
        {"UMP MIDI 2.0 note on keeps velocity above 0", {0x40, 0x90, 60, 0, 0x00, 0x10, 0, 0}, {{0x90, 60, 1}}},
        {"UMP MIDI 2.0 pitch bend centre", {0x40, 0xE0, 0, 0, 0x80, 0, 0, 0}, {{0xE0, 0, 64}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto received = convert(c.input);
        ASSERT_EQ(received.size(), c.expected.size());
        for (std::size_t i = 0; i < received.size(); ++i) {
            EXPECT_EQ(received[i].bytes, c.expected[i]);
            EXPECT_EQ(received[i].timestamp, 7);
        }
    }
}

TEST(MidiConverter, NeverReadsPastTheGivenSize)
{
    // The buffer holds a complete message, but the size given covers only its
    // first two bytes.
    const unsigned char buffer[] = {0x90, 60, 100};
    int calls = 0;
    gmpi::midi_2_0::MidiConverter1 converter([&calls](const unsigned char*, int, int) { ++calls; });
    // A size of 2 cuts the message short, a size of 0 gives nothing to read, and a null buffer
    // with a nonzero size must also produce no callback.
    converter.processMidi(buffer, 2, 0);
    converter.processMidi(buffer, 0, 0);
    converter.processMidi(nullptr, 3, 0);
    EXPECT_EQ(calls, 0);
}

}  // namespace
