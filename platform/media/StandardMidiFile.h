#pragma once
// Reads the notes of a standard MIDI file (format 0 or 1) with its tempo map,
// so that a host can play them through a voice patch.

#include <cstdint>
#include <string>
#include <vector>

namespace gmpi_host
{
struct MidiNoteEvent
{
    double seconds = 0.0; // from the start of the file
    bool on = false;      // a note-on with velocity 0 is read as a note-off
    int channel = 0;      // 0..15
    int note = 0;         // 0..127
    int velocity = 0;     // 0..127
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

} // namespace gmpi_host
