// Bad input from outside: damaged MIDI files and unknown preset names reach
// the renderer as clear sentences and a failing exit status; parameters that
// are not numbers, infinite or far out of range reach every module's pins
// while notes play, and the instrument stays finite and bounded, then sounds
// as before once the values are sane again.

#include "platform/media/StandardMidiFile.h"
#include "tests/instrument/InstrumentFixture.h"
#include "tests/instrument/RendererRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using namespace instrument_test;

Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division)
{
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            static_cast<std::uint8_t>(format >> 8),
            static_cast<std::uint8_t>(format),
            static_cast<std::uint8_t>(tracks >> 8),
            static_cast<std::uint8_t>(tracks),
            static_cast<std::uint8_t>(division >> 8),
            static_cast<std::uint8_t>(division)};
}

// A track chunk whose length field is the body's length plus `lengthError`.
Bytes track(const Bytes& body, std::int64_t lengthError = 0)
{
    const auto length = static_cast<std::uint32_t>(static_cast<std::int64_t>(body.size()) + lengthError);
    Bytes chunk{'M',
                'T',
                'r',
                'k',
                static_cast<std::uint8_t>(length >> 24),
                static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length)};
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

Bytes join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kEnd{0x00, 0xFF, 0x2F, 0x00};

TEST(BadInput, DamagedMidiFilesGetASentenceAndAFailingExit)
{
    const Bytes note{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0};
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* says;
    };
    const std::vector<Case> cases{
        {"empty", {}, "is not a standard MIDI file."},
        {"truncated-header", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}, "is not a standard MIDI file."},
        {"not-midi", Bytes(64, 'x'), "is not a standard MIDI file."},
        {"chunk-too-long", join(header(0, 1, 96), track(join(note, kEnd), 1000)),
         "a chunk runs past the end of the file."},
        {"chunk-header-cut", join(join(header(1, 2, 96), track(join(note, kEnd))), Bytes{'M', 'T', 'r'}),
         "a chunk header is cut short."},
        {"event-cut", join(header(0, 1, 96), track({0x00, 0x90, 60})), "a track ends in the middle of an event."},
        {"chunk-too-short", join(header(0, 1, 96), track(join(note, kEnd), -6)),
         "a track ends in the middle of an event."},
        {"data-top-bit", join(header(0, 1, 96), track({0x00, 0x90, 60, 0xC4, 0x00, 0xFF, 0x2F, 0x00})),
         "a data byte has its top bit set."},
        {"no-status", join(header(0, 1, 96), track({0x00, 60, 100})), "a data byte arrives without a status byte."},
        {"endless-length", join(header(0, 1, 96), track({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100})),
         "a length or time field runs over four bytes."},
        {"meta-past-track", join(header(0, 1, 96), track({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a'})),
         "an event runs past the end of its track."},
        {"division-zero", join(header(0, 1, 0), track(join(note, kEnd))), "its time division is zero."},
        {"header-length-huge",
         join(Bytes{'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 96}, track(join(note, kEnd))),
         "its header chunk runs past the end of the file."},
        {"format-2", join(header(2, 1, 96), track(join(note, kEnd))), "only formats 0 and 1 can be played."},
        {"no-track", header(0, 1, 96), "it holds no track."},
        // A Set Tempo of 0 microseconds would put every later note at one instant.
        {"tempo-zero",
         join(header(0, 1, 96),
              track({0x00, 0x90, 60, 100, 0x60, 0xFF, 0x51, 0x03, 0, 0, 0, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00})),
         "a Set Tempo event gives the quarter note no length (0 microseconds)."},
        // A note four years after the start at one tick per quarter note.
        {"absurd-time",
         join(header(0, 1, 1),
              track({0x00, 0x90, 60, 100, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00})),
         "lasts longer than an hour; its times or tempo are not plausible."},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.write(std::string(c.name) + ".mid", c.bytes);
        const RunResult r = runRenderer("--midi '" + file + "' --out '" + folder.path() + "'");
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(r.output.rfind("orvane2-render: The ", 0), 0u) << r.output;
        EXPECT_FALSE(fs::exists(folder.path() + "/" + c.name + ".wav"));
    }
    // A file far larger than any MIDI file (sparse: it takes no disk) is
    // refused before it is read into memory.
    const std::string huge = folder.write("huge.mid", header(0, 1, 96));
    fs::resize_file(huge, (64u << 20) + 1);
    const RunResult tooLarge = runRenderer("--midi '" + huge + "' --out '" + folder.path() + "'");
    EXPECT_EQ(tooLarge.exitCode, 1);
    EXPECT_NE(tooLarge.output.find("is too large to be read (over 64 MiB)."), std::string::npos) << tooLarge.output;

    const RunResult missing = runRenderer("--midi '" + folder.path() + "/missing.mid' --out '" + folder.path() + "'");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("does not exist."), std::string::npos) << missing.output;
}

// Only a file on disk is read as MIDI: a folder, a pipe (which would wait for
// a writer forever) or a device is refused at once.
TEST(BadInput, MidiInputThatIsNotAFileIsRefusedAtOnce)
{
    ScratchFolder folder;
    const std::string pipe = folder.path() + "/pipe.mid";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(folder.path() + "/folder.mid");
    struct Case
    {
        std::string path;
        const char* says;
    };
    const std::vector<Case> cases{
        {folder.path() + "/folder.mid", "is a folder, not a file."},
        {pipe, "is a pipe, a device or a socket, not a file; only files can be read."},
        {"/dev/zero", "is a pipe, a device or a socket, not a file; only files can be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const RunResult r = runRendererWithin(60, "--midi '" + c.path + "' --out '" + folder.path() + "/out.wav'");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(r.output, "orvane2-render: The MIDI file \"" + c.path + "\" " + c.says + "\n");
        EXPECT_FALSE(fs::exists(folder.path() + "/out.wav"));
    }
}

// An output that cannot be written gets a sentence naming what is wrong, and
// leaves no half-written file behind.
TEST(BadInput, OutputThatCannotBeWrittenGetsASentence)
{
    ScratchFolder folder;
    const std::string file = folder.write("plain.txt", {'x'});
    // A full disk: a WAV name that leads to the device that is always full.
    const std::string full = folder.path() + "/full.wav";
    fs::create_symlink("/dev/full", full);
    struct Case
    {
        std::string out;
        std::string says;
    };
    const std::vector<Case> cases{
        {"/dev/full", "The output \"/dev/full\" is not a folder; give --out a folder, or a file name ending in .wav."},
        {file + "/song.wav", "The output's folder \"" + file + "\" is a file, not a folder."},
        {full, "The WAV file \"" + full + "\" could not be written completely: the disk is full."},
        {folder.path() + "/taken.wav",
         "The WAV file \"" + folder.path() + "/taken.wav\" could not be created: that name is a folder."},
    };
    fs::create_directories(folder.path() + "/taken.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const RunResult r = runRenderer("--phrase lead --out '" + c.out + "'");
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(r.output, "orvane2-render: " + c.says + "\n");
    }
    EXPECT_EQ(fs::file_size(file), 1u);
    EXPECT_TRUE(fs::is_symlink(full));
}

// Fifty minutes of MIDI at 384 kHz in float samples make 9 GB: more than a
// WAV file holds. Refused before any rendering, not after gigabytes of it.
TEST(BadInput, MidiFileTooLongForOneWavFileIsRefusedAtOnce)
{
    // One tick per quarter note at 120 BPM: the note ends at tick 6000, 3000 s.
    const Bytes body{0x00, 0x90, 60, 100, 0xAE, 0x70, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    ScratchFolder folder;
    const std::string path = folder.write("long.mid", join(header(0, 1, 1), track(body)));
    const RunResult r = runRenderer("--midi '" + path + "' --rate 384000 --float --out '" + folder.path() + "'");
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("is too long for one WAV file at 384000 Hz."), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(folder.path() + "/long.wav"));
}

TEST(BadInput, UnknownPresetNameSaysWhichNamesExist)
{
    ScratchFolder folder;
    const RunResult r = runRenderer("--preset 'No Such Sound' --out '" + folder.path() + "'");
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("No factory preset is called \"No Such Sound\". The factory presets are: "),
              std::string::npos)
        << r.output;
    for (std::size_t index : {std::size_t{0}, std::size_t{1}, std::size_t{100}})
        EXPECT_NE(r.output.find(factoryBank()[index].snapshot.name), std::string::npos);
}

// A file with controllers, pitch bend, pressure and tempo changes: the reader
// keeps them all in time order, and the renderer plays it.
TEST(BadInput, MidiFileWithControllersAndTempoPlays)
{
    // Division 480; 500000 us per quarter (120 BPM), then 250000 (240 BPM) at tick 960.
    const Bytes body{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // tempo 120
                     0x00, 0xB0, 0x01, 0x40,                          // mod wheel 64
                     0x00, 0x90, 60,   100,                           // note on
                     0x83, 0x60, 0xE0, 0x00, 0x50,                    // tick 480: pitch bend
                     0x83, 0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // tick 960: tempo 240
                     0x00, 0xD0, 0x40,                                // channel pressure
                     0x83, 0x60, 0x80, 60,   0,                       // tick 1440: note off
                     0x00, 0xFF, 0x2F, 0x00};
    const Bytes file = join(header(0, 1, 480), track(body));
    const std::vector<gmpi_host::MidiEvent> events = gmpi_host::parseMidiEvents(file, "fixture");
    ASSERT_EQ(events.size(), 7u);
    EXPECT_TRUE(events[0].isTempo());
    EXPECT_DOUBLE_EQ(events[0].tempo, 120.0);
    EXPECT_EQ(events[1].status, 0xB0);
    EXPECT_EQ(events[1].data2, 0x40);
    EXPECT_EQ(events[3].status, 0xE0);
    EXPECT_DOUBLE_EQ(events[3].seconds, 0.5);
    EXPECT_TRUE(events[4].isTempo());
    EXPECT_DOUBLE_EQ(events[4].tempo, 240.0);
    EXPECT_EQ(events[5].status, 0xD0);
    EXPECT_EQ(events[5].size, 2);
    // 960 ticks at 120 BPM, then 480 at 240 BPM.
    EXPECT_DOUBLE_EQ(events[6].seconds, 1.0 + 0.25);

    ScratchFolder folder;
    const std::string path = folder.write("phrase.mid", file);
    const RunResult r = runRenderer("--midi '" + path + "' --tempo 90 --preset 'Atlas Foundation' --out '"
                                    + folder.path() + "/phrase.wav'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::exists(folder.path() + "/phrase.wav"));
}

// Every control input of every module of the patch, and every control the
// host reads, fed NaN, both infinities and values far out of range while a
// chord plays.
TEST(BadInput, NonFiniteAndOutOfRangeParametersKeepTheOutputFiniteAndBoundedAndRecover)
{
    const ov25::instrument::InstrumentSound sound = factorySound(1);
    ov25::instrument::InstrumentOptions options;
    options.voices = 6;
    gmpi_host::HostOptions host;
    host.blockSize = 128;
    ov25::instrument::InstrumentPatch patch(bundle(), sound, host, options);

    std::vector<TimedMidi> chord{{0, 0x90, 48, 100}, {0, 0x90, 55, 100}, {0, 0x90, 63, 100}, {0, 0x90, 67, 100}};
    Stereo warmUp;
    play(patch, chord, 9600, warmUp);
    ASSERT_GT(warmUp.peak(), 1e-3f);

    const float inf = std::numeric_limits<float>::infinity();
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f};
    for (float value : bad) {
        SCOPED_TRACE(value);
        for (gmpi_host::Module* m : patch.modules())
            for (const gmpi::PinInfo& pin : m->pins()) {
                if (pin.direction != gmpi::PinDirection::In)
                    continue;
                if (pin.datatype == gmpi::PinDatatype::Float32)
                    m->setFloat(pin.index, value);
                else if (pin.datatype == gmpi::PinDatatype::Int32)
                    m->setInt(pin.index, std::isnan(value) ? 0
                                         : value > 0.0f    ? std::numeric_limits<std::int32_t>::max()
                                                           : std::numeric_limits<std::int32_t>::min());
                else if (pin.datatype == gmpi::PinDatatype::Bool)
                    m->setBool(pin.index, value > 0.0f);
            }
        Stereo out;
        // A new note while the values are bad, and the chord's release.
        play(patch, {{100, 0x90, 72, 120}, {4000, 0x80, 48, 0}, {4000, 0x80, 72, 0}}, 9600, out);
        EXPECT_TRUE(out.finite());
        // The Output stage treats anything above 16 as a fault and mutes.
        EXPECT_LE(out.peak(), 16.0f);

        // The host's own controls: every id the sound has.
        ov25::instrument::InstrumentSound broken = sound;
        for (int id = 1; id < ov25::instrument::InstrumentSound::kIdCount; ++id)
            broken.set(id, value);
        patch.setSound(broken, 1);
        Stereo hostOut;
        play(patch, {{10, 0x90, 60, 100}, {3000, 0x80, 60, 0}}, 9600, hostOut);
        EXPECT_TRUE(hostOut.finite());
        EXPECT_LE(hostOut.peak(), 16.0f);
    }

    // Sane again: every value is sent anew and the chord sounds as it should.
    // The Analog Bank does not limit stack mix, detune, ring balance and the
    // like, and its smoothers are never reset: from 1e30 they need ln(1e30) =
    // 69 time constants of 8 ms (0.55 s) of running voices to come back, and
    // the huge but finite samples they made leave its 3 Hz DC blockers
    // (53 ms time constant) only once the smoothers are back: about 3 s of
    // playing in all. The chord is held 4 s and judged over its last half
    // second.
    patch.setSound(sound, 0);
    Stereo settle;
    play(patch, {{0, 0xB0, 123, 0}}, 24000, settle);
    const std::int64_t held = 192000;
    const std::size_t judged = 168000;
    Stereo recovered;
    play(patch, chord, held, recovered);
    EXPECT_TRUE(recovered.finite());
    EXPECT_LT(recovered.peak(judged), 1.0f);
    EXPECT_GT(recovered.peak(judged), 1e-3f);

    // And about as loud as a fresh instrument playing the same chord. This
    // sound beats slowly (its level swings between about 0.3 and 0.6 rms over
    // some 5 s, from drift and detuned oscillators), and the two instruments
    // stand at different points of that swing: a factor of 3 either way.
    ov25::instrument::InstrumentPatch fresh(bundle(), sound, host, options);
    Stereo reference;
    play(fresh, chord, held, reference);
    auto rms = [&](const Stereo& s) {
        double sum = 0.0;
        for (std::size_t i = judged; i < s.left.size(); ++i)
            sum += static_cast<double>(s.left[i]) * s.left[i] + static_cast<double>(s.right[i]) * s.right[i];
        return std::sqrt(sum / static_cast<double>(2 * (s.left.size() - judged)));
    };
    const double ratio = rms(recovered) / rms(reference);
    EXPECT_GT(ratio, 1.0 / 3.0);
    EXPECT_LT(ratio, 3.0);
}

}  // namespace
