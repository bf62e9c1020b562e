// The tools as a user runs them: what a full disk, a stop by Ctrl-C or kill
// and an output that names the input leave behind (the earlier file as it was,
// no partial or temporary file); options refused with a sentence before
// anything is made; --help answered on standard output.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/WavFile.h"
#include "platform/media/WavReader.h"
#include "tests/ToolRun.h"

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tool_run::RunResult;
using tool_run::ScratchFolder;
using tool_run::StartedProgram;

Bytes bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Two seconds of a quiet tone, as a song a user would run through the slot.
std::string writeSong(const std::string& path)
{
    std::vector<float> left(96000), right(96000);
    for (std::size_t n = 0; n < left.size(); ++n)
        left[n] = right[n] = static_cast<float>(0.25 * std::sin(0.05 * static_cast<double>(n)));
    gmpi_host::writeStereoWav(path, left, right, 48000, gmpi_host::WavSampleFormat::Float32);
    return path;
}

// `{}` in an argument stands for the scratch folder.
std::vector<std::string> inFolder(std::vector<std::string> arguments, const std::string& folder)
{
    for (std::string& a : arguments)
        for (std::size_t at; (at = a.find("{}")) != std::string::npos;)
            a.replace(at, 2, folder);
    return arguments;
}

// A disk that fills up part of the way through the output: the tool says so
// and fails, the earlier file of that name keeps its bytes, and no partial or
// temporary file is left beside it. The slot's input and output name the same
// file, which the full disk must not destroy either.
TEST(ToolOutput, AFullDiskLeavesTheEarlierFileAndNothingElse)
{
    struct Case
    {
        const char* program;
        std::vector<std::string> arguments;
        const char* kept;  // the earlier file, in the scratch folder
        std::uint64_t largestFile;
    };
    const std::vector<Case> cases{
        {ORVANE2_RENDER_PATH, {"--phrase", "lead", "--out", "{}/keep.wav"}, "keep.wav", 64 << 10},
        {ORVANE2_FXSLOT_PATH, {"--type", "Echo", "--in", "{}/song.wav", "--out", "{}/song.wav"}, "song.wav", 1 << 20},
        {ORVANE2_FXSLOT_PATH, {"--type", "Space", "--impulse", "48000", "--out", "{}/hall.wav"}, "hall.wav", 64 << 10},
        {ORVANE2_ARCADE_PATH, {"--out", "{}"}, "set-01-sound-on.wav", 64 << 10},
        {ORVANE2_PANELSHOT_PATH, {"{}"}, "page-00.png", 16 << 10},
        {ORVANE2_SHAPEPLOT_PATH, {"{}/shapes.png"}, "shapes.png", 16 << 10},
        {ORVANE2_DRIVECURVES_PATH, {"--png", "{}/curves.png"}, "curves.png", 16 << 10},
        {ORVANE2_FORMANTGEN_PATH, {"{}/table.inc"}, "table.inc", 1 << 10},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        const std::string kept = folder.path() + "/" + c.kept;
        SCOPED_TRACE(std::string(c.program) + " -> " + kept);
        if (fs::path(kept).extension() == ".wav")
            writeSong(kept);
        else
            folder.write(c.kept, Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'});
        const Bytes before = bytesOf(kept);

        StartedProgram run(c.program, inFolder(c.arguments, folder.path()), c.largestFile);
        const RunResult r = run.finish();
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("could not be written completely: the file would be too large for the disk."),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{c.kept});
        EXPECT_TRUE(bytesOf(kept) == before);
    }
}

// A 50-minute note: the render runs long enough to be stopped midway.
Bytes longMidiFile()
{
    // 96 ticks per quarter at 120 BPM; the note-off 50 minutes (576000 ticks) on.
    return {'M', 'T', 'h', 'd', 0,    0,    0,  6,   0,    0,    0,    1,    0,  96, 'M',  'T',  'r',  'k',
            0,   0,   0,   14,  0x00, 0x90, 60, 100, 0xA3, 0x94, 0x00, 0x80, 60, 0,  0x00, 0xFF, 0x2F, 0x00};
}

// Whether a temporary file has appeared in the folder within a minute.
bool writingStarted(const std::string& folder)
{
    for (int i = 0; i < 600; ++i) {
        for (const std::string& name : namesIn(folder))
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Ctrl-C or kill while the render writes: the render removes what it wrote,
// says so and ends with 128 + the signal's number; the earlier file stays.
TEST(ToolOutput, AStopBySignalLeavesTheEarlierFileAndNothingElse)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        SCOPED_TRACE(name);
        ScratchFolder folder;
        const std::string midi = folder.write("long.mid", longMidiFile());
        const std::string kept = writeSong(folder.path() + "/keep.wav");
        const Bytes before = bytesOf(kept);

        StartedProgram run(ORVANE2_RENDER_PATH, {"--midi", midi, "--out", kept});
        ASSERT_TRUE(writingStarted(folder.path()));
        run.stop(signal);
        const RunResult r = run.finish();
        EXPECT_EQ(r.exitCode, 128 + signal);
        EXPECT_EQ(r.output, "orvane2-render: Stopped by " + name + " before \"" + kept
                                + "\" was complete; an earlier file of that name is unchanged.\n");
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"keep.wav", "long.mid"}));
        EXPECT_TRUE(bytesOf(kept) == before);
    }
}

// The slot reads the whole input before its output takes the input's place:
// the song run over itself becomes what the slot makes of a copy of it.
TEST(ToolOutput, AnOutputThatNamesTheInputReplacesItOnceComplete)
{
    ScratchFolder folder;
    const std::string song = writeSong(folder.path() + "/song.wav");
    const std::string copy = writeSong(folder.path() + "/copy.wav");
    const std::string wet = folder.path() + "/wet.wav";
    for (const auto& [in, out] : {std::pair{copy, wet}, std::pair{song, song}}) {
        const RunResult r =
            tool_run::runProgram(ORVANE2_FXSLOT_PATH, "--type Echo --tail 0.5 --in '" + in + "' --out '" + out + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"copy.wav", "song.wav", "wet.wav"}));
    EXPECT_EQ(gmpi_host::readWav(song).frameCount(), 96000u + 24000u);
    EXPECT_TRUE(bytesOf(song) == bytesOf(wet));
}

// A refused option makes nothing: not the output, not its folder.
TEST(ToolOutput, OptionsAreRefusedWithASentenceBeforeAnythingIsMade)
{
    struct Case
    {
        const char* program;
        std::string arguments;  // {} the scratch folder
        std::string says;
    };
    const std::vector<Case> cases{
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse 48000 --mix nan --out {}/new/x.wav",
         "orvane2-fxslot: The value \"nan\" given for --mix is not a finite number."},
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse 48000 --mix 1.5 --out {}/x.wav",
         "orvane2-fxslot: The value \"1.5\" given for --mix must lie between 0 and 1."},
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse nan --out {}/x.wav",
         "orvane2-fxslot: The value \"nan\" given for --impulse is not a finite number."},
        // The impulse's own limits, not those of an input file's rate.
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse 384001 --out {}/x.wav",
         "orvane2-fxslot: The impulse rate must be a whole number of hertz from 8000 to 384000, not 384001."},
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse 44100.5 --out {}/x.wav",
         "orvane2-fxslot: The impulse rate must be a whole number of hertz from 8000 to 384000, not 44100.5."},
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse 48000 --tempo inf --out {}/x.wav",
         "orvane2-fxslot: The value \"inf\" given for --tempo is not a finite number."},
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse 48000 --tempo 401 --out {}/x.wav",
         "orvane2-fxslot: The value \"401\" given for --tempo must lie between 20 and 400 beats per minute."},
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse 48000 --tail -1 --out {}/x.wav",
         "orvane2-fxslot: The value \"-1\" given for --tail must lie between 0 and 600 seconds."},
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse 48000 --control TIME=5000 --out {}/x.wav",
         "orvane2-fxslot: The value \"5000\" given for control TIME must lie between 1 and 3000."},
        {ORVANE2_FXSLOT_PATH, "--type Fuzz --impulse 48000 --set fuzzDrive=-inf --out {}/x.wav",
         "orvane2-fxslot: The value \"-inf\" given for fuzzDrive is not a finite number."},
        {ORVANE2_FXSLOT_PATH, "--type Fuzz --impulse 48000 --set fuzzDrive=49 --out {}/x.wav",
         "orvane2-fxslot: The value \"49\" given for fuzzDrive must lie between 0 and 48."},
        {ORVANE2_RENDER_PATH, "--rate 8000.9 --out {}/new/x.wav",
         "orvane2-render: The sample rate must be a whole number of hertz from 8000 to 384000, not 8000.9."},
        {ORVANE2_RENDER_PATH, "--tempo nan --out {}/new",
         "orvane2-render: The option --tempo needs a number, not \"nan\"."},
        {ORVANE2_FILTERSCOPE_PATH, "--filter x --rate 48000.5 --out {}/new",
         "The sample rate must be a whole number of hertz from 8000 to 384000."},
        {ORVANE2_FILTERSCOPE_PATH, "--filter x --resonance 2 --out {}/new", "The resonance must lie between 0 and 1."},
        {ORVANE2_FILTERSCOPE_PATH, "--filter x --variant 1e30 --out {}/new",
         "The variant must be a whole number (--list shows each filter's)."},
        {ORVANE2_PANELSHOT_PATH, "--preset 'No Such Sound' {}/new", "orvane2-panelshot: No factory preset is called"},
        {ORVANE2_ARCADE_PATH, "--out ''", "orvane2-arcade: The name of the output folder is empty."},
        {ORVANE2_WAVDIFF_PATH, "a.wav b.wav --limit nan",
         "orvane2-wavdiff: The limit must be a finite number of decibels, not \"nan\"."},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        std::string arguments = c.arguments;
        for (std::size_t at; (at = arguments.find("{}")) != std::string::npos;)
            arguments.replace(at, 2, "'" + folder.path() + "'");
        SCOPED_TRACE(std::string(c.program) + " " + arguments);
        const RunResult r = tool_run::runProgram(c.program, arguments, 120);
        EXPECT_FALSE(r.crashed);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(r.output.rfind(c.says, 0), 0u) << r.output;
        EXPECT_TRUE(namesIn(folder.path()).empty());
    }
}

TEST(ToolOutput, HelpGoesToStandardOutputAndSucceeds)
{
    const char* programs[] = {
        ORVANE2_RENDER_PATH,   ORVANE2_FXSLOT_PATH,        ORVANE2_ARCADE_PATH,      ORVANE2_PANELSHOT_PATH,
        ORVANE2_ARTWORK_PATH,  ORVANE2_DRIVECURVES_PATH,   ORVANE2_FILTERSCOPE_PATH, ORVANE2_FORMANTGEN_PATH,
        ORVANE2_SHAPEGEN_PATH, ORVANE2_QUADRATUREGEN_PATH, ORVANE2_SHAPEPLOT_PATH,   ORVANE2_WAVDIFF_PATH,
    };
    ScratchFolder folder;
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        // Standard error is dropped: the usage must come on standard output.
        const RunResult r = tool_run::runProgram(
            "cd '" + folder.path() + "' && sh -c \"'" + std::string(program) + "' --help 2>/dev/null\"", "");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("sage: " + fs::path(program).filename().string()), std::string::npos) << r.output;
    }
    // Nothing was written for the asking.
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

}  // namespace
