#pragma once
// Reads the notes of a standard MIDI file (format 0 or 1) with its tempo map,
// so that a host can play them through a voice patch.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gmpi_host {
struct MidiNoteEvent
{
    double seconds = 0.0;  // from the start of the file
    bool on = false;       // a note-on with velocity 0 is read as a note-off
    int channel = 0;       // 0..15
    int note = 0;          // 0..127
    int velocity = 0;      // 0..127
};

// Note events of all tracks in time order; at equal times note-offs come first.
// Throws std::runtime_error for a file that is not a readable format 0 or 1 file.
std::vector<MidiNoteEvent> parseMidiNotes(const std::vector<std::uint8_t>& bytes, const std::string& sourceName);
std::vector<MidiNoteEvent> readMidiNotes(const std::string& path);

// Every channel message (notes, controllers, pitch bend, pressure, program
// changes) and every tempo change of all tracks, in time order; at equal
// times the order of the file (tracks one after another) is kept.
struct MidiEvent
{
    double seconds = 0.0;
    // A channel message: status (0x80..0xEF) and its data bytes; size 2 or 3.
    // A tempo change: status 0xFF, size 0 and `tempo` in beats per minute.
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    int size = 0;
    double tempo = 0.0;
    bool isTempo() const noexcept { return status == 0xFF; }
};

// Throws std::runtime_error as parseMidiNotes does.
std::vector<MidiEvent> parseMidiEvents(const std::vector<std::uint8_t>& bytes, const std::string& sourceName);
std::vector<MidiEvent> readMidiEvents(const std::string& path);

// The events of parseMidiEvents one at a time, in the same order and with the
// same times, for a player that should not hold a whole song of events: the
// reader holds the file's bytes, its tempo map and a cursor per track. The
// whole file is checked when the reader is made, so a damaged file is refused
// before anything plays. A copy is a second cursor over the same bytes.
class MidiEventReader
{
public:
    // Throws std::runtime_error as parseMidiNotes does.
    MidiEventReader(std::vector<std::uint8_t> bytes, const std::string& sourceName);
    // Reads a regular file of at most 64 MiB.
    static MidiEventReader open(const std::string& path);

    // The next event; false once every event has been given.
    bool next(MidiEvent& event);
    // The tick of the event the last call of next() gave.
    std::uint64_t tick() const noexcept { return tick_; }

private:
    struct File;
    struct Cursor
    {
        std::size_t at = 0;
        std::size_t end = 0;
        std::uint32_t track = 0;
        std::uint8_t running = 0;
        std::uint64_t tick = 0;  // of `pending`
        MidiEvent pending;
    };
    bool advance(Cursor& cursor) const;
    double secondsAt(std::uint64_t tick);

    std::shared_ptr<const File> file_;
    std::vector<Cursor> heap_;  // the tracks with events still to give, earliest first
    std::uint64_t tick_ = 0;
    // Where the tick-to-seconds walk through the tempo map stands.
    std::size_t tempo_ = 0;
    std::uint64_t segmentTick_ = 0;
    double segmentSeconds_ = 0.0;
    double secondsPerTick_ = 0.0;
};

}  // namespace gmpi_host
