// orvane2-render: plays a standard MIDI file, or a built-in phrase, through the
// instrument's module bundle and writes a stereo WAV.
//
//   orvane2-render [--preset ID|NAME] [--midi FILE.mid | --phrase chords|bass|lead]
//                  [--tempo BPM] [--out DIR | --out FILE.wav] [--rate HZ]
//                  [--block SAMPLES] [--float] [--bundle FILE] [--patch FILE]
//
// The instrument patch plays a factory preset (by id or name; "factory:init"
// when none is given). --patch plays a text voice patch instead, with the
// block parameters at their defaults. Prints the path of the WAV it wrote;
// progress goes to the terminal, when there is one.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "modules/shared/DaxelBlock.h"
#include "instrument/ControlRoutes.h"
#include "instrument/InstrumentPatch.h"
#include "instrument/InstrumentSound.h"
#include "platform/host/ModuleHost.h"
#include "platform/host/PatchDescription.h"
#include "platform/media/OutputFile.h"
#include "platform/media/StandardMidiFile.h"
#include "platform/host/VoicePatch.h"
#include "platform/media/WavFile.h"
#include "presets/FactoryBank.h"

namespace {
struct Options
{
    std::string midi;
    std::string phrase = "chords";
    std::string preset;
    std::string out = ".";
    std::string patch;
    std::string bundle = ORVANE2_BUNDLE_PATH;
    float rate = 48000.0f;
    float tempo = 120.0f;
    bool tempoGiven = false;
    int block = 64;
    bool floatSamples = false;
};

// A MIDI file longer than this is taken for a damaged one rather than rendered.
constexpr double kLongestFileSeconds = 3600.0;
// Echo and reverb tails ring on after the last note: at most this long.
constexpr double kLongestTailSeconds = 6.0;

constexpr const char* kUsage = "Usage: orvane2-render [--preset ID|NAME] [--midi FILE.mid | --phrase chords|bass|lead] "
                               "[--tempo BPM] [--out DIR|FILE.wav] [--rate HZ] [--block SAMPLES] [--float] "
                               "[--bundle FILE] [--patch FILE].";

[[noreturn]] void usage(const std::string& why) { throw std::runtime_error(why + " " + kUsage); }

// Asked for the usage: it goes to standard output and the program ends well.
struct HelpAsked
{};

Options parseArguments(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage("The option " + a + " needs a value.");
            return argv[++i];
        };
        auto number = [&](const std::string& text) {
            try {
                std::size_t used = 0;
                const double v = std::stod(text, &used);
                if (used == text.size() && std::isfinite(v))
                    return v;
            } catch (const std::logic_error&) {
            }
            usage("The option " + a + " needs a number, not \"" + text + "\".");
        };
        if (a == "--midi")
            o.midi = value();
        else if (a == "--phrase") {
            o.phrase = value();
            if (o.phrase != "chords" && o.phrase != "bass" && o.phrase != "lead")
                usage("The phrase \"" + o.phrase + "\" is not known; the phrases are chords, bass and lead.");
        } else if (a == "--preset")
            o.preset = value();
        else if (a == "--out")
            o.out = value();
        else if (a == "--patch")
            o.patch = value();
        else if (a == "--bundle")
            o.bundle = value();
        else if (a == "--float")
            o.floatSamples = true;
        else if (a == "--rate") {
            const std::string text = value();
            const double r = number(text);
            // The header states a whole number of hertz: the rendering keeps to it.
            if (r < 8000.0 || r > 384000.0 || r != std::floor(r))
                usage("The sample rate must be a whole number of hertz from 8000 to 384000, not " + text + ".");
            o.rate = static_cast<float>(r);
        } else if (a == "--tempo") {
            const double t = number(value());
            if (t < 20.0 || t > 400.0)
                usage("The tempo must lie between 20 and 400 beats per minute.");
            o.tempo = static_cast<float>(t);
            o.tempoGiven = true;
        } else if (a == "--block") {
            const double b = number(value());
            if (b < 1.0 || b > 4096.0 || b != std::floor(b))
                usage("The block size must be a whole number from 1 to 4096.");
            o.block = static_cast<int>(b);
        } else if (a == "--help" || a == "-h")
            throw HelpAsked{};
        else
            usage("The option \"" + a + "\" is not known.");
    }
    if (!o.patch.empty() && !o.preset.empty())
        usage("A text patch (--patch) plays no preset; give --patch or --preset, not both.");
    return o;
}

using gmpi_host::MidiEvent;

MidiEvent message(double seconds, int status, int data1, int data2)
{
    MidiEvent e;
    e.seconds = seconds;
    e.status = static_cast<std::uint8_t>(status);
    e.data1 = static_cast<std::uint8_t>(data1);
    e.data2 = static_cast<std::uint8_t>(data2);
    e.size = 3;
    return e;
}

struct Note
{
    double beat, length;
    int note, velocity;
};

// Notes (in beats) to note-on and note-off messages at a tempo; at equal times
// note-offs come first.
std::vector<MidiEvent> notesAt(const std::vector<Note>& notes, double bpm)
{
    const double secondsPerBeat = 60.0 / bpm;
    std::vector<MidiEvent> events;
    for (const Note& n : notes) {
        events.push_back(message(n.beat * secondsPerBeat, 0x90, n.note, n.velocity));
        events.push_back(message((n.beat + n.length) * secondsPerBeat, 0x80, n.note, 0));
    }
    return events;
}

void sortEvents(std::vector<MidiEvent>& events)
{
    std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) {
        if (a.seconds != b.seconds)
            return a.seconds < b.seconds;
        return (a.status & 0xF0) == 0x80 && (b.status & 0xF0) != 0x80;
    });
}

// The built-in phrases, at the host tempo.
//  chords: four chords of two beats in C minor under a melody;
//  bass:   two bars of a syncopated line, its slides played legato;
//  lead:   a legato melody with the mod wheel rising and falling.
std::vector<MidiEvent> builtInPhrase(const std::string& name, double bpm)
{
    std::vector<MidiEvent> events;
    if (name == "bass") {
        events = notesAt({{0, 0.45, 36, 110},
                          {0.5, 0.45, 36, 90},
                          {1, 0.7, 39, 100},
                          {1.75, 0.45, 36, 96},
                          {2.25, 0.9, 43, 110},
                          {3, 0.45, 41, 92},
                          {3.5, 0.45, 39, 92},
                          {4, 0.45, 36, 110},
                          {4.5, 0.45, 48, 100},
                          {5, 0.6, 46, 96},
                          {5.5, 0.6, 43, 96},
                          {6, 1.2, 41, 110},
                          {7, 0.95, 36, 100}},
                         bpm);
    } else if (name == "lead") {
        // Overlapping notes make the legato that Glide follows.
        events = notesAt({{0, 1.1, 67, 100},
                          {1, 0.6, 70, 96},
                          {1.5, 0.6, 72, 100},
                          {2, 1.6, 75, 110},
                          {3.5, 0.6, 74, 96},
                          {4, 0.6, 72, 96},
                          {4.5, 0.6, 70, 96},
                          {5, 2.5, 67, 104}},
                         bpm);
        const double secondsPerBeat = 60.0 / bpm;
        for (int step = 0; step <= 32; ++step) {
            // Up over the first half, down over the second.
            const double beat = 7.5 * step / 32.0;
            const int value = static_cast<int>(std::lround(127.0 * (step <= 16 ? step / 16.0 : (32 - step) / 16.0)));
            events.push_back(message(beat * secondsPerBeat, 0xB0, 1, value));
        }
    } else {
        events = notesAt(
            {// Chords: C minor, A flat, E flat, B flat.
             {0, 1.9, 48, 80},
             {0, 1.9, 60, 72},
             {0, 1.9, 63, 72},
             {0, 1.9, 67, 72},
             {2, 1.9, 44, 80},
             {2, 1.9, 60, 72},
             {2, 1.9, 63, 72},
             {2, 1.9, 68, 72},
             {4, 1.9, 51, 80},
             {4, 1.9, 58, 72},
             {4, 1.9, 63, 72},
             {4, 1.9, 67, 72},
             {6, 2.0, 46, 80},
             {6, 2.0, 58, 72},
             {6, 2.0, 62, 72},
             {6, 2.0, 65, 72},
             // Melody.
             {0, 0.95, 72, 100},
             {1, 0.45, 75, 96},
             {1.5, 0.45, 74, 92},
             {2, 0.95, 72, 100},
             {3, 0.95, 70, 94},
             {4, 1.45, 67, 100},
             {5.5, 0.45, 68, 90},
             {6, 2.0, 70, 104}},
            bpm);
    }
    sortEvents(events);
    return events;
}

std::string outputPath(const Options& o, const std::string& soundName)
{
    namespace fs = std::filesystem;
    const fs::path out(o.out);
    if (out.extension() == ".wav" || out.extension() == ".WAV")
        return out.string();
    std::string name = o.midi.empty() ? "orvane2-" + o.phrase : fs::path(o.midi).stem().string();
    if (!soundName.empty()) {
        std::string stem;
        for (char c : soundName)
            stem.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-');
        name += "-" + stem;
    }
    return (out / (name + ".wav")).string();
}

// Either host patch behind one face.
struct Player
{
    std::unique_ptr<ov25::instrument::InstrumentPatch> instrument;
    std::unique_ptr<gmpi_host::VoicePatch> voicePatch;

    void play(int offset, const MidiEvent& e)
    {
        if (instrument) {
            if (e.isTempo())
                instrument->setTempo(static_cast<float>(e.tempo));
            else
                instrument->midi(offset, e.status, e.data1, e.data2);
            return;
        }
        const int kind = e.status & 0xF0;
        if (kind == 0x90 && e.data2 > 0)
            voicePatch->noteOn(offset, e.data1, static_cast<float>(e.data2) / 127.0f);
        else if (kind == 0x80 || kind == 0x90)
            voicePatch->noteOff(offset, e.data1);
    }
    void process(int count, float* left, float* right)
    {
        if (instrument)
            instrument->process(count, left, right);
        else
            voicePatch->process(count, left, right);
    }
    // Whether the event takes a place of the messages one process call takes
    // (room()); the patch drops what a call brings past its room.
    bool takesRoom(const MidiEvent& e) const
    {
        const int kind = e.status & 0xF0;
        if (instrument)
            return !e.isTempo() && e.status >= 0x80 && e.status < 0xF0;
        return kind == 0x80 || kind == 0x90;
    }
    int room() const
    {
        return instrument ? ov25::instrument::InstrumentPatch::kMidiPerBlock
                          : static_cast<int>(gmpi_host::VoicePatch::kNotesPerBlock);
    }
    int activeVoices() const { return instrument ? instrument->activeVoices() : voicePatch->activeVoices(); }
    int latency() const { return instrument ? instrument->latency() : voicePatch->latency(); }
};

double decibels(double level) { return std::round(200.0 * std::log10(std::max(level, 1e-9))) / 10.0; }

// The events to play, one at a time: a built-in phrase's list, or a MIDI file
// read as it plays. A copy is a second cursor from where the first stood.
class EventSource
{
public:
    explicit EventSource(std::vector<MidiEvent> list)
        : list_(std::make_shared<const std::vector<MidiEvent>>(std::move(list)))
    {}
    explicit EventSource(gmpi_host::MidiEventReader file) : file_(std::move(file)) {}

    bool next(MidiEvent& e)
    {
        if (file_)
            return file_->next(e);
        if (at_ >= list_->size())
            return false;
        e = (*list_)[at_++];
        return true;
    }

private:
    std::shared_ptr<const std::vector<MidiEvent>> list_;
    std::size_t at_ = 0;
    std::optional<gmpi_host::MidiEventReader> file_;
};

bool isNote(const MidiEvent& e)
{
    const int kind = e.status & 0xF0;
    return kind == 0x80 || kind == 0x90;
}

// RMS of both channels over the samples during which at least one key is
// down, taken as the samples are written: a second cursor over the events
// follows the keys. Samples after the last note message count for nothing.
class HeldLevel
{
public:
    HeldLevel(EventSource events, std::int64_t lastNoteSample, double rate)
        : events_(std::move(events)), lastNoteSample_(lastNoteSample), rate_(rate)
    {
        pending_ = events_.next(event_);
    }

    void add(std::int64_t sample, float left, float right)
    {
        for (; pending_ && sampleOf(event_) <= sample; pending_ = events_.next(event_))
            if (isNote(event_))
                down_ = std::max(down_ + ((event_.status & 0xF0) == 0x90 && event_.data2 > 0 ? 1 : -1), 0);
        if (down_ > 0 && sample < lastNoteSample_) {
            sum_ += static_cast<double>(left) * left + static_cast<double>(right) * right;
            count_ += 2;
        }
    }
    double level() const { return count_ > 0 ? std::sqrt(sum_ / static_cast<double>(count_)) : 0.0; }

private:
    std::int64_t sampleOf(const MidiEvent& e) const { return std::llround(std::max(e.seconds, 0.0) * rate_); }

    EventSource events_;
    MidiEvent event_;
    bool pending_ = false;
    std::int64_t lastNoteSample_;
    double rate_;
    int down_ = 0;
    double sum_ = 0.0;
    std::size_t count_ = 0;
};

// The output file named by --out: the file itself when it ends in .wav,
// otherwise a file named after the input in that folder, which is made.
std::string prepareOutput(const Options& o, const std::string& soundName)
{
    namespace fs = std::filesystem;
    const std::string path = outputPath(o, soundName);
    const fs::path parent = fs::path(path).parent_path();
    if (parent.empty())
        return path;
    std::error_code error;
    if (fs::is_directory(parent, error))
        return path;
    if (fs::exists(parent, error) && path == o.out)
        throw std::runtime_error("The output's folder \"" + parent.string() + "\" is a file, not a folder.");
    // Standard output or a pipe: the check says why a render cannot go there.
    if (gmpi_host::writtenAsStream(o.out))
        gmpi_host::checkOutputName(o.out, "WAV file", gmpi_host::Writing::withRewind);
    if (fs::exists(parent, error))
        throw std::runtime_error("The output \"" + parent.string()
                                 + "\" is not a folder; give --out a folder, or a file "
                                   "name ending in .wav.");
    gmpi_host::makeOutputFolder(parent.string());
    return path;
}

int run(int argc, char** argv)
{
    const Options o = parseArguments(argc, argv);
    std::optional<EventSource> source;
    if (o.midi.empty())
        source.emplace(builtInPhrase(o.phrase, o.tempo));
    else
        source.emplace(gmpi_host::MidiEventReader::open(o.midi));

    // What the whole song holds, in one pass over its events.
    double lastEvent = 0.0;
    std::int64_t lastNoteSample = 0;
    std::int64_t noteCount = 0;
    {
        EventSource scan = *source;
        for (MidiEvent e; scan.next(e);) {
            lastEvent = e.seconds;
            if (isNote(e))
                lastNoteSample = std::llround(std::max(e.seconds, 0.0) * o.rate);
            noteCount += (e.status & 0xF0) == 0x90 && e.data2 > 0 ? 1 : 0;
        }
    }
    if (!o.midi.empty() && lastEvent > kLongestFileSeconds)
        throw std::runtime_error("The MIDI file \"" + o.midi
                                 + "\" lasts longer than an hour; its times or tempo are not plausible.");

    // The sound: a factory preset for the instrument patch.
    ov25::instrument::InstrumentSound sound;
    std::string soundName;
    if (o.patch.empty()) {
        const std::vector<ov25::FactoryPreset> bank = ov25::makeFactoryBank();
        const std::size_t index = ov25::findFactoryPreset(bank, o.preset.empty() ? "factory:init" : o.preset);
        sound = ov25::instrument::instrumentSoundFrom(bank[index].snapshot);
        soundName = sound.name;
    }

    // The output's name is checked before the patch is built and the song played.
    const std::string path = prepareOutput(o, soundName);
    gmpi_host::checkOutputName(path, "WAV file", gmpi_host::Writing::withRewind);

    gmpi_host::Bundle bundle(o.bundle);
    gmpi_host::HostOptions host;
    host.sampleRate = o.rate;
    host.blockSize = o.block;
    Player player;
    if (o.patch.empty()) {
        ov25::instrument::InstrumentOptions instrument;
        instrument.tempo = o.tempo;
        player.instrument = std::make_unique<ov25::instrument::InstrumentPatch>(bundle, sound, host, instrument);
    } else {
        const gmpi_host::PatchDescription description = gmpi_host::PatchDescription::load(o.patch);
        const gmpi_host::BlockParameterDefaults defaults{
            ov25::kDaxelParameterCount, [](int k) { return ov25::daxelDefaults[static_cast<std::size_t>(k)]; }};
        player.voicePatch = std::make_unique<gmpi_host::VoicePatch>(
            bundle, description, host, &ov25::instrument::ControlRoutes::blockParameterPin, defaults);
    }

    // A file's own tempo changes follow the tempo given, which holds from the start.
    if (o.tempoGiven && player.instrument)
        player.instrument->setTempo(o.tempo);

    const auto lastEventSample = static_cast<std::int64_t>(std::llround(lastEvent * o.rate));
    // A WAV file holds at most 4 GiB of samples: a render that cannot fit is
    // refused before it starts, and none is made longer than what fits.
    const std::int64_t bytesPerFrame = o.floatSamples ? 8 : 6;
    const std::int64_t wavFrames = std::int64_t{0xFFFFFF00} / bytesPerFrame;
    if (lastEventSample + o.block > wavFrames)
        throw std::runtime_error("The MIDI file \"" + o.midi + "\" is too long for one WAV file at "
                                 + std::to_string(static_cast<long long>(o.rate)) + " Hz.");
    const std::int64_t limit = std::min(lastEventSample + static_cast<std::int64_t>(kLongestTailSeconds * o.rate),
                                        wavFrames + player.latency() - o.block);

    gmpi_host::WavWriter wav(path, static_cast<int>(o.rate),
                             o.floatSamples ? gmpi_host::WavSampleFormat::Float32 : gmpi_host::WavSampleFormat::Pcm24);
    HeldLevel held(*source, lastNoteSample, o.rate);
    float peak = 0.0f;
    // The patch's latency is dropped from the front, to line the sound up
    // with the notes; modules report theirs when they first run.
    std::int64_t latency = -1;
    std::int64_t rendered = 0;

    std::vector<float> blockLeft(static_cast<std::size_t>(o.block)), blockRight(static_cast<std::size_t>(o.block));
    MidiEvent event;
    bool pending = source->next(event);
    std::vector<MidiEvent> atSample;
    atSample.reserve(static_cast<std::size_t>(player.room()) + 1);
    std::int64_t quietSince = -1;
    // Stop once every voice has ended and the output has stayed below
    // -100 dBFS for a quarter of a second.
    const auto silenceNeeded = static_cast<std::int64_t>(0.25 * o.rate);
    std::int64_t silentFor = 0;
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    int shownPercent = -1;
    for (std::int64_t t = 0; t < limit; t += o.block) {
        // Nothing is dropped: where the block brings more messages than the
        // patch takes in one call, the call ends before the sample of the first
        // that does not fit, and the messages of that sample go to the call
        // after it, so every message arrives at its own sample (past the room
        // of one sample, at the samples that follow). The messages of a sample
        // wait in `atSample` until one of a later sample comes, as only then is
        // it known whether the call takes them.
        for (int done = 0; done < o.block;) {
            const std::int64_t start = t + done;
            std::int64_t sample = start;
            int end = o.block, taken = 0;
            for (const MidiEvent& e : atSample)
                taken += player.takesRoom(e) ? 1 : 0;
            auto playSample = [&] {
                for (const MidiEvent& e : atSample)
                    player.play(static_cast<int>(sample - start), e);
                atSample.clear();
            };
            for (; pending; pending = source->next(event)) {
                const auto at = std::max(static_cast<std::int64_t>(std::llround(event.seconds * o.rate)), start);
                if (at >= t + o.block)
                    break;
                if (at != sample) {
                    playSample();
                    sample = at;
                }
                if (player.takesRoom(event) && taken++ == player.room()) {
                    if (sample > start)
                        end = static_cast<int>(sample - t);
                    else {
                        end = done + 1;
                        playSample();
                    }
                    break;
                }
                atSample.push_back(event);
            }
            if (end == o.block)
                playSample();
            player.process(end - done, blockLeft.data() + done, blockRight.data() + done);
            done = end;
        }
        rendered += o.block;
        if (latency < 0)
            latency = player.latency();
        const auto skip = static_cast<int>(std::clamp<std::int64_t>(latency - t, 0, o.block));
        for (int i = skip; i < o.block; ++i) {
            const float l = blockLeft[static_cast<std::size_t>(i)], r = blockRight[static_cast<std::size_t>(i)];
            held.add(t + i - latency, l, r);
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
        }
        wav.write(blockLeft.data() + skip, blockRight.data() + skip, static_cast<std::size_t>(o.block - skip));
        bool silent = true;
        for (int i = 0; i < o.block; ++i)
            silent = silent && std::fabs(blockLeft[static_cast<std::size_t>(i)]) < 1e-5f
                     && std::fabs(blockRight[static_cast<std::size_t>(i)]) < 1e-5f;
        silentFor = silent ? silentFor + o.block : 0;
        if (showProgress) {
            const int percent = static_cast<int>(100 * std::min<std::int64_t>(t, lastEventSample)
                                                 / std::max<std::int64_t>(lastEventSample, 1));
            if (percent != shownPercent) {
                shownPercent = percent;
                std::fprintf(stderr, "\rorvane2-render: %3d%% of the notes played", percent);
            }
        }
        if (!pending && player.activeVoices() == 0) {
            if (quietSince < 0)
                quietSince = t;
            if (t - quietSince >= player.latency() + o.block && silentFor >= silenceNeeded)
                break;
        }
    }
    if (showProgress)
        std::fprintf(stderr, "\r%*s\r", 48, "");
    wav.finish();

    std::cerr << "orvane2-render: " << (soundName.empty() ? "" : "\"" + soundName + "\", ") << noteCount << " notes, "
              << static_cast<double>(wav.frames()) / o.rate << " s at " << o.rate << " Hz, latency "
              << std::clamp<std::int64_t>(latency, 0, rendered) << " samples, peak " << decibels(peak) << " dBFS, RMS "
              << decibels(held.level()) << " dBFS while keys are down\n";
    std::error_code noFolder;
    const std::filesystem::path shown = std::filesystem::absolute(path, noFolder);
    std::cout << (noFolder ? path : shown.string()) << "\n";
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    gmpi_host::stopCleanlyOnSignals("orvane2-render");
    try {
        return run(argc, argv);
    } catch (const HelpAsked&) {
        std::cout << "orvane2-render renders MIDI through the instrument into a WAV file.\n" << kUsage << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "orvane2-render: " << e.what() << "\n";
        return 1;
    }
}
