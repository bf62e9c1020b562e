#include "platform/media/StandardMidiFile.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace gmpi_host
{
namespace
{
class Reader
{
public:
    Reader(const std::vector<std::uint8_t>& bytes, std::size_t begin, std::size_t end, const std::string& source)
        : bytes_(bytes), at_(begin), end_(end), source_(source)
    {
    }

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
        for (int i = 0; i < 4; ++i)
        {
            const std::uint8_t b = byte();
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80u) == 0)
                return v;
        }
        damaged("a length or time field runs over four bytes");
    }
    void skip(std::uint32_t count)
    {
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

struct TimedNote
{
    std::uint64_t tick;
    std::size_t order;
    MidiNoteEvent event;
};

struct TimedMessage
{
    std::uint64_t tick;
    std::size_t order;
    MidiEvent event;
};

struct Tempo
{
    std::uint64_t tick;
    std::size_t order;
    double microsecondsPerQuarter;
};

// Reads the whole file: its note events (for parseMidiNotes), every channel
// message and tempo change (for parseMidiEvents), and the tick-to-seconds map.
struct ParsedFile
{
    std::vector<TimedNote> notes;
    std::vector<TimedMessage> messages;
    std::vector<Tempo> tempos;
    bool smpte = false;
    double smpteSecondsPerTick = 0.0;
    std::uint32_t division = 0;

    // Seconds of each tick, in ascending calls (120 beats per minute until the
    // first tempo event).
    struct Clock
    {
        const ParsedFile& file;
        std::size_t t = 0;
        std::uint64_t segmentTick = 0;
        double segmentSeconds = 0.0;
        double secondsPerTick;
        explicit Clock(const ParsedFile& f)
            : file(f), secondsPerTick(f.smpte ? f.smpteSecondsPerTick : 500000.0 / 1e6 / f.division)
        {
        }
        double seconds(std::uint64_t tick)
        {
            while (!file.smpte && t < file.tempos.size() && file.tempos[t].tick <= tick)
            {
                segmentSeconds += static_cast<double>(file.tempos[t].tick - segmentTick) * secondsPerTick;
                segmentTick = file.tempos[t].tick;
                secondsPerTick = file.tempos[t].microsecondsPerQuarter / 1e6 / file.division;
                ++t;
            }
            return segmentSeconds + static_cast<double>(tick - segmentTick) * secondsPerTick;
        }
    };
};

ParsedFile parseFile(const std::vector<std::uint8_t>& bytes, const std::string& sourceName);

// The events of items already in tick order, each with its time in seconds.
template <typename Event, typename Timed>
std::vector<Event> inSeconds(const ParsedFile& parsed, const std::vector<Timed>& items)
{
    std::vector<Event> out;
    out.reserve(items.size());
    ParsedFile::Clock clock(parsed);
    for (const Timed& item : items)
    {
        Event e = item.event;
        e.seconds = clock.seconds(item.tick);
        out.push_back(e);
    }
    return out;
}

// The events of a file take some fifty times its size in memory; real MIDI
// files stay far below this.
constexpr std::uintmax_t kLargestMidiFile = 64u << 20;

std::vector<std::uint8_t> readMidiBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        throw std::runtime_error("The MIDI file \"" + path + "\" could not be opened.");
    const std::streamoff size = file.tellg();
    if (size < 0)
        throw std::runtime_error("The MIDI file \"" + path + "\" could not be read.");
    if (static_cast<std::uintmax_t>(size) > kLargestMidiFile)
        throw std::runtime_error("The MIDI file \"" + path + "\" is too large to be read (over 64 MiB).");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size))
        throw std::runtime_error("The MIDI file \"" + path + "\" could not be read.");
    return bytes;
}
} // namespace

std::vector<MidiNoteEvent> parseMidiNotes(const std::vector<std::uint8_t>& bytes, const std::string& sourceName)
{
    ParsedFile parsed = parseFile(bytes, sourceName);
    std::vector<TimedNote>& notes = parsed.notes;
    std::stable_sort(notes.begin(), notes.end(), [](const TimedNote& a, const TimedNote& b) {
        if (a.tick != b.tick)
            return a.tick < b.tick;
        return !a.event.on && b.event.on;
    });
    return inSeconds<MidiNoteEvent>(parsed, notes);
}

std::vector<MidiEvent> parseMidiEvents(const std::vector<std::uint8_t>& bytes, const std::string& sourceName)
{
    ParsedFile parsed = parseFile(bytes, sourceName);
    std::vector<TimedMessage> all = std::move(parsed.messages);
    for (const Tempo& t : parsed.tempos)
    {
        MidiEvent e;
        e.status = 0xFF;
        e.tempo = t.microsecondsPerQuarter > 0.0 ? 60e6 / t.microsecondsPerQuarter : 0.0;
        all.push_back({t.tick, t.order, e});
    }
    std::stable_sort(all.begin(), all.end(), [](const TimedMessage& a, const TimedMessage& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    return inSeconds<MidiEvent>(parsed, all);
}

std::vector<MidiEvent> readMidiEvents(const std::string& path)
{
    return parseMidiEvents(readMidiBytes(path), path);
}

namespace
{
ParsedFile parseFile(const std::vector<std::uint8_t>& bytes, const std::string& sourceName)
{
    ParsedFile parsed;
    Reader file(bytes, 0, bytes.size(), sourceName);
    if (bytes.size() < 14 || file.big(4) != 0x4D546864u) // "MThd"
        throw std::runtime_error("The file \"" + sourceName + "\" is not a standard MIDI file.");
    const std::uint32_t headerLength = file.big(4);
    if (headerLength < 6)
        file.damaged("its header is too short");
    const std::uint32_t format = file.big(2);
    const std::uint32_t trackCount = file.big(2);
    const std::uint32_t division = file.big(2);
    file.skip(headerLength - 6);
    if (format > 1)
        throw std::runtime_error("The MIDI file \"" + sourceName + "\" is of format " + std::to_string(format) +
                                 "; only formats 0 and 1 can be played.");

    // Seconds per tick: from the tempo map for ticks per quarter note, fixed for
    // SMPTE time code (frames per second x ticks per frame).
    const bool smpte = (division & 0x8000u) != 0;
    double smpteSecondsPerTick = 0.0;
    parsed.smpte = smpte;
    parsed.division = division;
    if (smpte)
    {
        const int framesPerSecond = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        const int ticksPerFrame = static_cast<int>(division & 0xFFu);
        if (framesPerSecond <= 0 || ticksPerFrame == 0)
            file.damaged("its time division is not valid");
        const double fps = framesPerSecond == 29 ? 30000.0 / 1001.0 : framesPerSecond;
        smpteSecondsPerTick = 1.0 / (fps * ticksPerFrame);
        parsed.smpteSecondsPerTick = smpteSecondsPerTick;
    }
    else if (division == 0)
    {
        file.damaged("its time division is zero");
    }

    std::vector<TimedNote>& notes = parsed.notes;
    std::vector<Tempo>& tempos = parsed.tempos;
    std::size_t order = 0;
    std::uint32_t tracksRead = 0;
    while (!file.done() && tracksRead < trackCount)
    {
        if (bytes.size() - file.position() < 8)
            file.damaged("a chunk header is cut short");
        const std::uint32_t id = file.big(4);
        const std::uint32_t length = file.big(4);
        if (length > bytes.size() - file.position())
            file.damaged("a chunk runs past the end of the file");
        const std::size_t begin = file.position();
        file.skip(length);
        if (id != 0x4D54726Bu) // "MTrk"; other chunks are skipped
            continue;
        ++tracksRead;

        Reader track(bytes, begin, begin + length, sourceName);
        std::uint64_t tick = 0;
        std::uint8_t running = 0;
        while (!track.done())
        {
            tick += track.vlq();
            std::uint8_t status = track.peek();
            if (status & 0x80u)
                track.byte();
            else if (running == 0)
                track.damaged("a data byte arrives without a status byte");
            else
                status = running;

            if (status == 0xFF)
            {
                running = 0;
                const std::uint8_t type = track.byte();
                const std::uint32_t size = track.vlq();
                if (type == 0x51 && size == 3)
                    tempos.push_back({tick, order++, static_cast<double>(track.big(3))});
                else if (type == 0x2F)
                    break;
                else
                    track.skip(size);
                continue;
            }
            if (status == 0xF0 || status == 0xF7)
            {
                running = 0;
                track.skip(track.vlq());
                continue;
            }
            if (status >= 0xF0)
                track.damaged("it holds a real-time or common message inside a track");

            running = status;
            const int kind = status & 0xF0;
            const int channel = status & 0x0F;
            const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
            std::uint8_t data[2] = {0, 0};
            for (int i = 0; i < dataBytes; ++i)
            {
                data[i] = track.byte();
                if (data[i] & 0x80u)
                    track.damaged("a data byte has its top bit set");
            }
            {
                MidiEvent m;
                m.status = status;
                m.data1 = data[0];
                m.data2 = data[1];
                m.size = dataBytes + 1;
                parsed.messages.push_back({tick, order, m});
            }
            if (kind == 0x90 || kind == 0x80)
            {
                MidiNoteEvent e;
                e.on = kind == 0x90 && data[1] > 0;
                e.channel = channel;
                e.note = data[0];
                e.velocity = data[1];
                notes.push_back({tick, order++, e});
            }
        }
    }
    if (tracksRead == 0)
        file.damaged("it holds no track");
    std::stable_sort(tempos.begin(), tempos.end(), [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
    return parsed;
}
} // namespace

std::vector<MidiNoteEvent> readMidiNotes(const std::string& path)
{
    return parseMidiNotes(readMidiBytes(path), path);
}

} // namespace gmpi_host
