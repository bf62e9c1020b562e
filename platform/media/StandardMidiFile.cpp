/*
 * Parses a standard MIDI file held in memory and hands out its channel messages and tempo changes
 * one at a time, in time order. The constructor checks the header, runs decode() through every
 * track once to find damage and collect the tempo map, then gives each track a Cursor holding its
 * next event and keeps the cursors in a min-heap by tick and track. next() pops the earliest
 * cursor, turns its tick into seconds with secondsAt(), which only walks forward through the tempo
 * map, then advances that cursor and pushes it back. allEvents and allNotes drain a reader into
 * vectors.
 */
#include "platform/media/StandardMidiFile.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/media/InputFile.h"

namespace gmpi_host {
namespace {
// Reads the bytes between `begin` and `end` of a buffer. Any read past `end` throws the damage
// sentence, so callers need no bounds checks of their own. It holds references to the bytes and
// the source name, so both must outlive it.
class Reader
{
public:
    Reader(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end, const std::string& source)
        : bytes_(bytes), at_(begin), end_(end), source_(source)
    {}

    [[noreturn]] void damaged(const std::string& why) const
    {
        throw std::runtime_error("The MIDI file \"" + source_ + "\" is damaged: " + why + ".");
    }
    bool done() const noexcept { return at_ >= end_; }
    std::size_t position() const noexcept { return at_; }
    std::uint8_t peek() const
    {
        if (at_ >= end_)
            damaged("a track ends in the middle of an event");
        return bytes_[at_];
    }
    std::uint8_t byte()
    {
        const std::uint8_t b = peek();
        ++at_;
        return b;
    }
    // Big-endian: big(2) over 0x01 0xE0 gives 0x01E0 = 480.
    std::uint32_t big(int count)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i)
            v = (v << 8) | byte();
        return v;
    }
    // Variable-length quantity: at most four bytes, seven bits each.
    std::uint32_t vlq()
    {
        std::uint32_t v = 0;
        // Each byte adds seven bits, most significant first. For example, 0x81 0x00 gives (1 << 7)
        // | 0 = 128. A fourth byte that still has its top bit set falls out of the loop and
        // throws.
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte();
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80u) == 0)
                return v;
        }
        damaged("a length or time field runs over four bytes");
    }
    void skip(std::uint32_t count)
    {
        // The count is compared with the remaining length rather than added to `at_`, so a huge
        // count cannot wrap the position around.
        if (count > end_ - at_)
            damaged("an event runs past the end of its track");
        at_ += count;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_;
    std::size_t end_;
    const std::string& source_;
};

// A player needs the file's bytes and little more; real MIDI files stay far
// below this.
constexpr std::uintmax_t kLargestMidiFile = 64u << 20;

enum class Step
{
    Message,
    Tempo,
    End,
};

struct Decoded
{
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    int size = 0;
    std::uint32_t microsecondsPerQuarter = 0;
};

// The next channel message or tempo change of a track, from the reader's
// position on: meta events other than tempo changes and system exclusive
// messages are passed over. End at the end of the track or at its End of Track
// event. `tick` and `running` carry the track's time and running status.
Step decode(Reader& track, std::uint64_t& tick, std::uint8_t& running, Decoded& out)
{
    while (!track.done()) {
        // The delta time is added before the status byte is looked at, so skipped meta and system
        // exclusive events still move the track's time forward.
        tick += track.vlq();
        // With its top bit clear the byte is data: it is left unread and the last channel status
        // is reused (running status).
        std::uint8_t status = track.peek();
        if (status & 0x80u)
            track.byte();
        else if (running == 0)
            track.damaged("a data byte arrives without a status byte");
        else
            status = running;

        if (status == 0xFF) {
            // A meta event cancels running status, so a data byte that follows one is refused as
            // damage.
            running = 0;
            const std::uint8_t type = track.byte();
            const std::uint32_t size = track.vlq();
            // Only a three-byte Set Tempo counts. A type 0x51 event of any other length is skipped
            // like an unknown meta event.
            if (type == 0x51 && size == 3) {
                out.microsecondsPerQuarter = track.big(3);
                if (out.microsecondsPerQuarter == 0)
                    track.damaged("a Set Tempo event gives the quarter note no length (0 microseconds)");
                return Step::Tempo;
            }
            // End of Track stops the track even when bytes follow it. Its length is not skipped,
            // and the bytes after it are never read.
            if (type == 0x2F)
                return Step::End;
            track.skip(size);
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            running = 0;
            track.skip(track.vlq());
            continue;
        }
        // What reaches here is 0xF1..0xF6 or 0xF8..0xFE, since 0xFF, 0xF0 and 0xF7 were handled
        // above.
        if (status >= 0xF0)
            track.damaged("it holds a real-time or common message inside a track");

        running = status;
        const int kind = status & 0xF0;
        // Program change and channel pressure carry one data byte, so their size is 2 and data2
        // stays 0.
        const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        std::uint8_t data[2] = {0, 0};
        for (int i = 0; i < dataBytes; ++i) {
            data[i] = track.byte();
            if (data[i] & 0x80u)
                track.damaged("a data byte has its top bit set");
        }
        out.status = status;
        out.data1 = data[0];
        out.data2 = data[1];
        out.size = dataBytes + 1;
        return Step::Message;
    }
    return Step::End;
}
}  // namespace

// The parsed file, shared between copies of a reader and never changed after the constructor. Each
// Track holds the offsets of one MTrk chunk's data within `bytes`.
struct MidiEventReader::File
{
    struct Track
    {
        std::size_t begin, end;
    };
    struct Tempo
    {
        std::uint64_t tick;
        double microsecondsPerQuarter;
    };

    std::vector<std::uint8_t> bytes;
    std::string source;
    std::vector<Track> tracks;
    std::vector<Tempo> tempos;  // by tick; at equal ticks in the order of the file
    bool smpte = false;
    double smpteSecondsPerTick = 0.0;
    std::uint32_t division = 0;
};

namespace {
// For the heap of track cursors: the earliest event first, and at equal ticks
// the earlier track, so that events come in the order of the file.
template <typename Cursor>
bool later(const Cursor& a, const Cursor& b)
{
    // The standard heap algorithms keep the greatest element on top, so this "greater" comparison
    // makes the heap give the earliest event first.
    return a.tick != b.tick ? a.tick > b.tick : a.track > b.track;
}
}  // namespace

MidiEventReader::MidiEventReader(std::vector<std::uint8_t> bytes, const std::string& sourceName)
{
    auto file = std::make_shared<File>();
    file->bytes = std::move(bytes);
    file->source = sourceName;
    const std::vector<std::uint8_t>& data = file->bytes;

    Reader header(data, 0, data.size(), sourceName);
    // Fourteen bytes is the smallest header chunk: 8 for its id and length, 6 for its fields. A
    // shorter file is reported as not a MIDI file rather than as damaged.
    if (data.size() < 14 || header.big(4) != 0x4D546864u)  // "MThd"
        throw std::runtime_error("The file \"" + sourceName + "\" is not a standard MIDI file.");
    const std::uint32_t headerLength = header.big(4);
    if (headerLength < 6)
        header.damaged("its header is too short");
    const std::uint32_t format = header.big(2);
    const std::uint32_t trackCount = header.big(2);
    const std::uint32_t division = header.big(2);
    // Bytes of the header beyond its six known ones are skipped. headerLength is already at least
    // 6 here, so the subtraction cannot wrap.
    if (headerLength - 6 > data.size() - header.position())
        header.damaged("its header chunk runs past the end of the file");
    header.skip(headerLength - 6);
    if (format > 1)
        throw std::runtime_error("The MIDI file \"" + sourceName + "\" is of format " + std::to_string(format)
                                 + "; only formats 0 and 1 can be played.");

    // Seconds per tick: from the tempo map for ticks per quarter note, fixed for
    // SMPTE time code (frames per second x ticks per frame).
    file->smpte = (division & 0x8000u) != 0;
    file->division = division;
    if (file->smpte) {
        // For SMPTE time, the high byte holds minus the frame rate and the low byte holds ticks
        // per frame. For example, 0xE728 gives 0xE7 = -25, so 25 fps, and 0x28 = 40 ticks, which
        // is 1000 ticks per second, 1 ms each.
        const int framesPerSecond = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        const int ticksPerFrame = static_cast<int>(division & 0xFFu);
        if (framesPerSecond <= 0 || ticksPerFrame == 0)
            header.damaged("its time division is not valid");
        // A frame rate of 29 is the 29.97 fps drop-frame rate, 30000/1001.
        const double fps = framesPerSecond == 29 ? 30000.0 / 1001.0 : framesPerSecond;
        file->smpteSecondsPerTick = 1.0 / (fps * ticksPerFrame);
    } else if (division == 0) {
        header.damaged("its time division is zero");
    }

    // Every track is read through once here, so that damage anywhere is found
    // before the first event is given, and the tempo map is known.
    while (!header.done() && file->tracks.size() < trackCount) {
        if (data.size() - header.position() < 8)
            header.damaged("a chunk header is cut short");
        const std::uint32_t id = header.big(4);
        const std::uint32_t length = header.big(4);
        if (length > data.size() - header.position())
            header.damaged("a chunk runs past the end of the file");
        const std::size_t begin = header.position();
        header.skip(length);
        if (id != 0x4D54726Bu)  // "MTrk"; other chunks are skipped
            continue;
        file->tracks.push_back({begin, begin + length});

        Reader track(data, begin, begin + length, sourceName);
        std::uint64_t tick = 0;
        std::uint8_t running = 0;
        Decoded event;
        // Decoding each track to its end throws on any damage, so a damaged file never yields a
        // reader.
        for (Step step; (step = decode(track, tick, running, event)) != Step::End;)
            if (step == Step::Tempo)
                file->tempos.push_back({tick, static_cast<double>(event.microsecondsPerQuarter)});
    }
    if (file->tracks.empty())
        header.damaged("it holds no track");
    // Tempo changes were appended track by track. The stable sort keeps that order among changes
    // at the same tick.
    std::stable_sort(file->tempos.begin(), file->tempos.end(),
                     [](const File::Tempo& a, const File::Tempo& b) { return a.tick < b.tick; });

    file_ = std::move(file);
    // Before any tempo change the rate is 500000 µs per quarter (120 bpm). With a division of 480
    // that is 0.5 / 480 ≈ 1.04 ms per tick.
    secondsPerTick_ = file_->smpte ? file_->smpteSecondsPerTick : 500000.0 / 1e6 / file_->division;
    for (std::size_t t = 0; t < file_->tracks.size(); ++t) {
        Cursor cursor;
        cursor.at = file_->tracks[t].begin;
        cursor.end = file_->tracks[t].end;
        cursor.track = static_cast<std::uint32_t>(t);
        // Loads the track's first event into the cursor. A track with no events gets no cursor.
        if (advance(cursor))
            heap_.push_back(cursor);
    }
    std::make_heap(heap_.begin(), heap_.end(), later<Cursor>);
}

MidiEventReader MidiEventReader::open(const std::string& path)
{
    return MidiEventReader(readInputFile(path, "MIDI file", kLargestMidiFile), path);
}

bool MidiEventReader::advance(Cursor& cursor) const
{
    // Each call rebuilds a Reader from the cursor's offsets, and running status and time are
    // carried in the cursor. The constructor already decoded these same bytes, so the same events
    // come out here.
    Reader track(file_->bytes, cursor.at, cursor.end, file_->source);
    Decoded decoded;
    const Step step = decode(track, cursor.tick, cursor.running, decoded);
    cursor.at = track.position();
    MidiEvent& e = cursor.pending;
    // Cleared first, so no field of the previous event (tempo, data2) lingers into this one.
    e = MidiEvent{};
    if (step == Step::End)
        return false;
    if (step == Step::Tempo) {
        e.status = 0xFF;
        // Microseconds per quarter become beats per minute: 500000 gives 60e6 / 500000 = 120.
        e.tempo = 60e6 / static_cast<double>(decoded.microsecondsPerQuarter);
        return true;
    }
    e.status = decoded.status;
    e.data1 = decoded.data1;
    e.data2 = decoded.data2;
    e.size = decoded.size;
    return true;
}

// 120 beats per minute until the first tempo change; ticks are asked for in
// ascending order.
double MidiEventReader::secondsAt(std::uint64_t tick)
{
    const File& file = *file_;
    // SMPTE time ignores tempo changes. Each change at or before `tick` closes a segment at the
    // old rate and starts a new one. For example, with division 480 and a change to 250000 at tick
    // 960: tick 960 lies at 960 × 0.5 / 480 = 1.0 s, and tick 1200 at 1.0 + 240 × 0.25 / 480 =
    // 1.125 s.
    while (!file.smpte && tempo_ < file.tempos.size() && file.tempos[tempo_].tick <= tick) {
        segmentSeconds_ += static_cast<double>(file.tempos[tempo_].tick - segmentTick_) * secondsPerTick_;
        segmentTick_ = file.tempos[tempo_].tick;
        secondsPerTick_ = file.tempos[tempo_].microsecondsPerQuarter / 1e6 / file.division;
        ++tempo_;
    }
    return segmentSeconds_ + static_cast<double>(tick - segmentTick_) * secondsPerTick_;
}

bool MidiEventReader::next(MidiEvent& event)
{
    if (heap_.empty())
        return false;
    // pop_heap moves the earliest cursor to the back, where it is read and then either pushed back
    // or dropped.
    std::pop_heap(heap_.begin(), heap_.end(), later<Cursor>);
    Cursor& cursor = heap_.back();
    event = cursor.pending;
    // Taken before advance() overwrites the cursor's tick with that of its next event. Because the
    // heap gives ticks in ascending order, secondsAt() gets them in the order it needs.
    tick_ = cursor.tick;
    event.seconds = secondsAt(cursor.tick);
    if (advance(cursor))
        std::push_heap(heap_.begin(), heap_.end(), later<Cursor>);
    else
        heap_.pop_back();
    return true;
}

namespace {
std::vector<MidiEvent> allEvents(MidiEventReader reader)
{
    std::vector<MidiEvent> events;
    for (MidiEvent e; reader.next(e);)
        events.push_back(e);
    return events;
}

std::vector<MidiNoteEvent> allNotes(MidiEventReader reader)
{
    struct TimedNote
    {
        std::uint64_t tick;
        MidiNoteEvent event;
    };
    std::vector<TimedNote> notes;
    for (MidiEvent e; reader.next(e);) {
        const int kind = e.status & 0xF0;
        if (e.isTempo() || (kind != 0x80 && kind != 0x90))
            continue;
        MidiNoteEvent n;
        n.seconds = e.seconds;
        // A note-on with velocity 0 is read as a note-off.
        n.on = kind == 0x90 && e.data2 > 0;
        n.channel = e.status & 0x0F;
        n.note = e.data1;
        n.velocity = e.data2;
        // reader.tick() gives the tick of the event that next() has just returned.
        notes.push_back({reader.tick(), n});
    }
    // Sorts by tick, and at equal ticks puts note-offs before note-ons, so a note that ends and
    // starts again at the same tick is released before it is struck. Being stable, the sort
    // otherwise keeps the reader's order.
    std::stable_sort(notes.begin(), notes.end(), [](const TimedNote& a, const TimedNote& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        return !a.event.on && b.event.on;
    });
    std::vector<MidiNoteEvent> out;
    out.reserve(notes.size());
    for (const TimedNote& n : notes)
        out.push_back(n.event);
    return out;
}
}  // namespace

std::vector<MidiNoteEvent> parseMidiNotes(const std::vector<std::uint8_t>& bytes, const std::string& sourceName)
{
    return allNotes(MidiEventReader(bytes, sourceName));
}

std::vector<MidiNoteEvent> readMidiNotes(const std::string& path) { return allNotes(MidiEventReader::open(path)); }

std::vector<MidiEvent> parseMidiEvents(const std::vector<std::uint8_t>& bytes, const std::string& sourceName)
{
    return allEvents(MidiEventReader(bytes, sourceName));
}

std::vector<MidiEvent> readMidiEvents(const std::string& path) { return allEvents(MidiEventReader::open(path)); }

}  // namespace gmpi_host
