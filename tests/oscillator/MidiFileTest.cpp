#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/media/StandardMidiFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& b, std::initializer_list<int> values)
{
    for (int v : values)
        b.push_back(static_cast<std::uint8_t>(v));
}

Bytes chunk(const char* id, const Bytes& body)
{
    Bytes b(id, id + 4);
    const auto n = static_cast<std::uint32_t>(body.size());
    append(b, {static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 255), static_cast<int>((n >> 8) & 255),
               static_cast<int>(n & 255)});
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes header(int format, int tracks, int division)
{
    return chunk("MThd", {0, static_cast<std::uint8_t>(format), 0, static_cast<std::uint8_t>(tracks),
                          static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division & 255)});
}

TEST(StandardMidiFile, FormatOneWithTempoChangesAndRunningStatus)
{
    // 480 ticks per quarter. Track 0: tempo 120 bpm, then 60 bpm at tick 960.
    // Track 1: a text event, sysex, note 60 on at 0 and off (velocity-0
    // note-on, running status) at 480, note 64 on at 960 (2 beats = 1 s) and
    // off at 1440 (one beat later at 60 bpm: 2 s), a variable-length delta.
    Bytes tempo;
    append(tempo, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});        // 500000 us
    append(tempo, {0x87, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});  // +960: 1000000 us
    append(tempo, {0x00, 0xFF, 0x2F, 0x00});
    Bytes notes;
    append(notes, {0x00, 0xFF, 0x01, 0x02, 'h', 'i'});
    append(notes, {0x00, 0xF0, 0x02, 0x7E, 0xF7});
    append(notes, {0x00, 0x91, 60, 100});
    append(notes, {0x83, 0x60, 60, 0});         // +480, running status, velocity 0
    append(notes, {0x83, 0x60, 64, 90});        // +480 = tick 960
    append(notes, {0x83, 0x60, 0x81, 64, 30});  // +480: note-off
    append(notes, {0x00, 0xFF, 0x2F, 0x00});
    Bytes file = header(1, 2, 480);
    for (const Bytes& t : {chunk("MTrk", tempo), chunk("XXXX", {1, 2, 3}), chunk("MTrk", notes)})
        file.insert(file.end(), t.begin(), t.end());

    const auto events = gmpi_host::parseMidiNotes(file, "test.mid");
    ASSERT_EQ(events.size(), 4u);
    struct Row
    {
        double seconds;
        bool on;
        int note;
        int velocity;
    };
    const Row expected[] = {{0.0, true, 60, 100}, {0.5, false, 60, 0}, {1.0, true, 64, 90}, {2.0, false, 64, 30}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(events[i].seconds, expected[i].seconds, 1e-12);
        EXPECT_EQ(events[i].on, expected[i].on);
        EXPECT_EQ(events[i].note, expected[i].note);
        EXPECT_EQ(events[i].velocity, expected[i].velocity);
        EXPECT_EQ(events[i].channel, 1);
    }
}

TEST(StandardMidiFile, FormatZeroNoteOffsComeFirstAtEqualTimes)
{
    Bytes track;
    append(track, {0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0, 0x00, 0x90, 60, 70, 0x00, 0xFF, 0x2F, 0x00});
    // A note-on listed before a note-off at the same tick is still played after it.
    append(track, {});
    Bytes file = header(0, 1, 96);
    const Bytes t = chunk("MTrk", track);
    file.insert(file.end(), t.begin(), t.end());
    const auto events = gmpi_host::parseMidiNotes(file, "zero.mid");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].on);
    EXPECT_FALSE(events[1].on);
    EXPECT_TRUE(events[2].on);
    EXPECT_NEAR(events[1].seconds, 0.5, 1e-12);  // 96 ticks at the default 120 bpm
}

// Events of several tracks come merged in time order, at equal ticks in the
// order of the tracks, timed by a tempo change that sits in another track than
// the events it moves. A copy of a reader goes on from where it stood.
TEST(StandardMidiFile, EventsOfAllTracksComeInTimeOrder)
{
    Bytes first;
    append(first, {0x00, 0xB0, 7, 100});       // tick 0: volume
    append(first, {0x83, 0x60, 0xB0, 7, 90});  // tick 480: volume
    append(first, {0x00, 0xFF, 0x2F, 0x00});
    Bytes second;
    append(second, {0x00, 0x91, 60, 100});                             // tick 0: note on
    append(second, {0x81, 0x70, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});  // tick 240: 60 bpm
    append(second, {0x81, 0x70, 0x81, 60, 0});                         // tick 480: note off
    append(second, {0x00, 0xFF, 0x2F, 0x00});
    Bytes file = header(1, 2, 480);
    for (const Bytes& t : {chunk("MTrk", first), chunk("MTrk", second)})
        file.insert(file.end(), t.begin(), t.end());

    struct Row
    {
        double seconds;
        int status;
        int data1;
        double tempo;
    };
    // 240 ticks at 120 bpm, then 240 at 60 bpm.
    const Row expected[] = {
        {0.0, 0xB0, 7, 0.0}, {0.0, 0x91, 60, 0.0}, {0.25, 0xFF, 0, 60.0}, {0.75, 0xB0, 7, 0.0}, {0.75, 0x81, 60, 0.0}};
    const auto events = gmpi_host::parseMidiEvents(file, "merge.mid");
    ASSERT_EQ(events.size(), 5u);
    gmpi_host::MidiEventReader reader(file, "merge.mid");
    gmpi_host::MidiEvent e;
    ASSERT_TRUE(reader.next(e));
    ASSERT_TRUE(reader.next(e));
    gmpi_host::MidiEventReader copy = reader;
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(events[i].seconds, expected[i].seconds);
        EXPECT_EQ(events[i].status, expected[i].status);
        EXPECT_EQ(events[i].data1, expected[i].data1);
        EXPECT_DOUBLE_EQ(events[i].tempo, expected[i].tempo);
        if (i >= 2) {
            for (gmpi_host::MidiEventReader* r : {&reader, &copy}) {
                ASSERT_TRUE(r->next(e));
                EXPECT_EQ(e.status, expected[i].status);
                EXPECT_DOUBLE_EQ(e.seconds, expected[i].seconds);
            }
        }
    }
    EXPECT_FALSE(reader.next(e));
    EXPECT_EQ(reader.tick(), 480u);
}

TEST(StandardMidiFile, DamagedOrUnsupportedFilesAreRefused)
{
    Bytes good = header(0, 1, 96);
    const Bytes t = chunk("MTrk", {0x00, 0x90, 60, 64, 0x00, 0xFF, 0x2F, 0x00});
    good.insert(good.end(), t.begin(), t.end());
    ASSERT_NO_THROW(gmpi_host::parseMidiNotes(good, "good.mid"));

    Bytes format2 = good;
    format2[9] = 2;
    Bytes truncated(good.begin(), good.end() - 5);
    Bytes noStatus = header(0, 1, 96);
    const Bytes bad = chunk("MTrk", {0x00, 60, 64});
    noStatus.insert(noStatus.end(), bad.begin(), bad.end());
    Bytes longDelta = header(0, 1, 96);
    const Bytes endless = chunk("MTrk", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
    longDelta.insert(longDelta.end(), endless.begin(), endless.end());
    Bytes zeroDivision = good;
    zeroDivision[12] = 0;
    zeroDivision[13] = 0;

    struct Row
    {
        const char* what;
        Bytes bytes;
        const char* fragment;
    };
    const Row rows[] = {
        {"not MIDI", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a standard MIDI file"},
        {"format 2", format2, "format 2"},
        {"truncated", truncated, "damaged"},
        {"data without status", noStatus, "without a status byte"},
        {"five-byte delta", longDelta, "four bytes"},
        {"zero division", zeroDivision, "zero"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            gmpi_host::parseMidiNotes(row.bytes, "x.mid");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(row.fragment), std::string::npos) << e.what();
        }
    }
}

}  // namespace
