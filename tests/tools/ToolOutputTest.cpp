// The tools as a user runs them: what a full disk, a stop by Ctrl-C or kill
// and an output that names the input leave behind (the earlier file as it was,
// no partial or temporary file); options refused with a sentence before
// anything is made; --help answered on standard output.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

// The names of the temporary files in the folder.
std::set<std::string> temporaryFilesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const std::string& name : namesIn(folder))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            names.insert(name);
    return names;
}

// Whether a temporary file other than those named has appeared in the folder
// within a minute.
bool writingStarted(const std::string& folder, const std::set<std::string>& others = {})
{
    for (int i = 0; i < 600; ++i) {
        for (const std::string& name : temporaryFilesIn(folder))
            if (others.count(name) == 0)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Any signal that would end the render, sent while it writes (Ctrl-C, kill, a
// closed terminal, a timer, a pipe whose reader left, a signal of a program's
// own): the render removes what it wrote, says so and ends with 128 + the
// signal's number; after a fault it removes it too, then ends by the fault as
// a crash does. The earlier file stays.
TEST(ToolOutput, AStopBySignalLeavesTheEarlierFileAndNothingElse)
{
    struct Case
    {
        int signal;
        std::string name;
        bool fault;
    };
    const std::vector<Case> cases{
        {SIGINT, "SIGINT", false},       {SIGTERM, "SIGTERM", false},
        {SIGHUP, "SIGHUP", false},       {SIGQUIT, "SIGQUIT", false},
        {SIGPIPE, "SIGPIPE", false},     {SIGALRM, "SIGALRM", false},
        {SIGUSR1, "SIGUSR1", false},     {SIGUSR2, "SIGUSR2", false},
        {SIGVTALRM, "SIGVTALRM", false}, {SIGPROF, "SIGPROF", false},
        {SIGIO, "SIGIO", false},         {SIGPWR, "SIGPWR", false},
        {SIGSTKFLT, "SIGSTKFLT", false}, {SIGXCPU, "SIGXCPU", false},
        {SIGRTMIN, "SIGRTMIN", false},   {SIGRTMIN + 3, "SIGRTMIN+3", false},
        {SIGRTMAX, "SIGRTMAX", false},   {SIGSEGV, "SIGSEGV", true},
        {SIGBUS, "SIGBUS", true},        {SIGFPE, "SIGFPE", true},
        {SIGILL, "SIGILL", true},        {SIGABRT, "SIGABRT", true},
        {SIGSYS, "SIGSYS", true},        {SIGTRAP, "SIGTRAP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string midi = folder.write("long.mid", longMidiFile());
        const std::string kept = writeSong(folder.path() + "/keep.wav");
        const Bytes before = bytesOf(kept);

        StartedProgram run(ORVANE2_RENDER_PATH, {"--midi", midi, "--out", kept});
        ASSERT_TRUE(writingStarted(folder.path()));
        run.stop(c.signal);
        const RunResult r = run.finish();
        if (c.fault) {
            EXPECT_TRUE(r.crashed);
            EXPECT_EQ(r.endedBy, c.signal);
        } else {
            EXPECT_EQ(r.exitCode, 128 + c.signal);
        }
        EXPECT_EQ(r.output, "orvane2-render: Stopped by " + c.name + " before \"" + kept
                                + "\" was complete; an earlier file of that name is unchanged.\n");
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"keep.wav", "long.mid"}));
        EXPECT_TRUE(bytesOf(kept) == before);
    }
}

// Two signals sent at once are taken on two of the render's threads: the
// program stops once, with the first one's status and one whole sentence.
TEST(ToolOutput, TwoSignalsAtOnceGiveOneStopAndOneSentence)
{
    struct Case
    {
        int first, second;
        std::string firstName, secondName;
    };
    const std::vector<Case> cases{
        {SIGRTMIN, SIGRTMIN, "SIGRTMIN", "SIGRTMIN"},
        {SIGTERM, SIGINT, "SIGTERM", "SIGINT"},
    };
    for (const Case& c : cases)
        for (int run = 0; run < 12; ++run) {
            SCOPED_TRACE(c.firstName + " and " + c.secondName + ", run " + std::to_string(run));
            ScratchFolder folder;
            const std::string midi = folder.write("long.mid", longMidiFile());
            const std::string kept = writeSong(folder.path() + "/keep.wav");
            StartedProgram render(ORVANE2_RENDER_PATH, {"--midi", midi, "--out", kept});
            ASSERT_TRUE(writingStarted(folder.path()));
            render.stop(c.first);
            render.stop(c.second);
            const RunResult r = render.finish();
            const std::string& name = r.exitCode == 128 + c.second ? c.secondName : c.firstName;
            EXPECT_TRUE(r.exitCode == 128 + c.first || r.exitCode == 128 + c.second) << r.exitCode;
            EXPECT_EQ(r.output, "orvane2-render: Stopped by " + name + " before \"" + kept
                                    + "\" was complete; an earlier file of that name is unchanged.\n");
            EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"keep.wav", "long.mid"}));
        }
}

// A render killed outright (kill -9, as a power cut) cannot clean up: the next
// write of the same target removes its temporary file, but never the one of a
// writer still running.
TEST(ToolOutput, ALeftoverOfAWriterThatNoLongerRunsGoesWithTheNextWrite)
{
    ScratchFolder folder;
    const std::string midi = folder.write("long.mid", longMidiFile());
    const std::string kept = writeSong(folder.path() + "/keep.wav");

    StartedProgram killed(ORVANE2_RENDER_PATH, {"--midi", midi, "--out", kept});
    ASSERT_TRUE(writingStarted(folder.path()));
    killed.stop(SIGKILL);
    killed.finish();
    const std::set<std::string> leftover = temporaryFilesIn(folder.path());
    ASSERT_EQ(leftover.size(), 1u);

    // The next render takes the leftover away as it starts its own file.
    StartedProgram running(ORVANE2_RENDER_PATH, {"--midi", midi, "--out", kept});
    ASSERT_TRUE(writingStarted(folder.path(), leftover));
    const std::set<std::string> live = temporaryFilesIn(folder.path());
    EXPECT_EQ(live.size(), 1u);
    EXPECT_EQ(live.count(*leftover.begin()), 0u);

    // A write of the same target meanwhile leaves the running render's file.
    const RunResult slot =
        tool_run::runProgram(ORVANE2_FXSLOT_PATH, "--type Echo --impulse 48000 --tail 0.1 --out '" + kept + "'");
    EXPECT_EQ(slot.exitCode, 0) << slot.output;
    EXPECT_EQ(temporaryFilesIn(folder.path()), live);

    running.stop(SIGTERM);
    EXPECT_EQ(running.finish().exitCode, 128 + SIGTERM);
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"keep.wav", "long.mid"}));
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

// A file written to standard output, into a pipe or a file the output was
// sent to, is the same file byte for byte as one written by name: every
// message goes to standard error.
TEST(ToolOutput, AFileWrittenToStandardOutputIsAloneThere)
{
    struct Case
    {
        const char* program;
        std::string arguments;  // {} the name of the file
    };
    const std::vector<Case> cases{
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse 48000 --tail 0.5 --out {}"},
        {ORVANE2_SHAPEPLOT_PATH, "{}"},
        {ORVANE2_DRIVECURVES_PATH, "--png {}"},
        {ORVANE2_DRIVECURVES_PATH, "--table {}"},
        {ORVANE2_FORMANTGEN_PATH, "{}"},
        {ORVANE2_SHAPEGEN_PATH, "{}"},
        {ORVANE2_QUADRATUREGEN_PATH, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
        ScratchFolder folder;
        const auto run = [&](const std::string& out, const std::string& redirect) {
            std::string arguments = c.arguments;
            arguments.replace(arguments.find("{}"), 2, out);
            const RunResult r = tool_run::runProgram(
                "sh -c \"'" + std::string(c.program) + "' " + arguments + " 2>/dev/null " + redirect + "\"", "");
            EXPECT_EQ(r.exitCode, 0) << r.output;
        };
        const std::string named = folder.path() + "/named";
        run("'" + named + "'", ">/dev/null");
        run("/dev/stdout", "| cat > '" + folder.path() + "/piped'");
        run("/dev/stdout", "> '" + folder.path() + "/sent'");
        ASSERT_GT(bytesOf(named).size(), 100u);
        for (const char* to : {"piped", "sent"}) {
            const Bytes got = bytesOf(folder.path() + "/" + to);
            EXPECT_TRUE(got == bytesOf(named)) << "standard output, " << to << ", held " << got.size()
                                               << " bytes; the file has " << bytesOf(named).size();
        }
    }
}

// A name that cannot be written is refused before the work starts (before the
// renderer loads its bundle, before the slot reads its input), with the
// sentence that names what is wrong, and nothing is made.
TEST(ToolOutput, AnOutputNameThatCannotBeWrittenIsRefusedBeforeTheWork)
{
    const std::string longName(256, 'n');
    struct Case
    {
        const char* program;
        std::string arguments;  // {} the scratch folder
        std::string says;       // {} the scratch folder
    };
    const std::vector<Case> cases{
        {ORVANE2_RENDER_PATH, "--bundle {}/missing.so --out {}/" + longName + ".wav",
         "orvane2-render: The WAV file \"{}/" + longName + ".wav\" could not be created: its name is too long."},
        {ORVANE2_RENDER_PATH, "--bundle {}/missing.so --out {}/plain.txt/x.wav",
         "orvane2-render: The output's folder \"{}/plain.txt\" is a file, not a folder."},
        {ORVANE2_FXSLOT_PATH, "--type Echo --in {}/missing.wav --out {}/" + longName + ".wav",
         "orvane2-fxslot: The WAV file \"{}/" + longName + ".wav\" could not be created: its name is too long."},
        {ORVANE2_FXSLOT_PATH, "--type Echo --in {}/missing.wav --out {}/none/x.wav",
         "orvane2-fxslot: The WAV file \"{}/none/x.wav\" could not be created: its folder does not exist."},
        {ORVANE2_FXSLOT_PATH, "--type Echo --in {}/missing.wav --out {}/plain.txt/x.wav",
         "orvane2-fxslot: The WAV file \"{}/plain.txt/x.wav\" could not be created: a part of its path is a file, not "
         "a folder."},
        {ORVANE2_SHAPEPLOT_PATH, "{}/" + longName + ".png",
         "orvane2-shapeplot: The picture \"{}/" + longName + ".png\" could not be created: its name is too long."},
        {ORVANE2_DRIVECURVES_PATH, "--png {}/" + longName + ".png",
         "orvane2-drivecurves: The picture \"{}/" + longName + ".png\" could not be created: its name is too long."},
        {ORVANE2_FORMANTGEN_PATH, "{}/" + longName + ".inc",
         "The file for the formant table \"{}/" + longName + ".inc\" could not be created: its name is too long."},
        {ORVANE2_FILTERSCOPE_PATH, "--filter vector-ladder --name " + longName + " --out {}",
         "The picture \"{}/" + longName + ".png\" could not be created: its name is too long."},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        folder.write("plain.txt", Bytes{'x'});
        std::string arguments = c.arguments;
        std::string says = c.says;
        for (std::string* text : {&arguments, &says})
            for (std::size_t at; (at = text->find("{}")) != std::string::npos;)
                text->replace(at, 2, folder.path());
        SCOPED_TRACE(std::string(c.program) + " " + arguments);
        const RunResult r = tool_run::runProgram(c.program, arguments, 120);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(r.output, says + "\n");
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"plain.txt"});
    }
}

// A symbolic link as the output keeps pointing where it did, at the new file;
// one that leads where no file is yet (through other links too) gets the file
// there. When that place's folder does not exist, nothing is written.
TEST(ToolOutput, ALinkAsTheOutputKeepsPointingAtTheFile)
{
    ScratchFolder folder;
    const std::string plain = folder.path() + "/plain.wav";
    const std::string arguments = "--type Echo --impulse 48000 --tail 0.1 --out ";
    ASSERT_EQ(tool_run::runProgram(ORVANE2_FXSLOT_PATH, arguments + "'" + plain + "'").exitCode, 0);
    fs::create_directories(folder.path() + "/sub");
    writeSong(folder.path() + "/sub/there.wav");
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points at
        std::string file;                                        // where the file is written
    };
    const std::vector<Case> cases{
        {{{"to-file.wav", "sub/there.wav"}}, "sub/there.wav"},
        {{{"dangling.wav", "sub/new.wav"}}, "sub/new.wav"},
        {{{"outside.wav", folder.path() + "/sub/absolute.wav"}}, "sub/absolute.wav"},
        {{{"first.wav", "sub/second.wav"}, {"sub/second.wav", "../sub/chained.wav"}}, "sub/chained.wav"},
    };
    for (const Case& c : cases) {
        const std::string out = folder.path() + "/" + c.links.front().first;
        SCOPED_TRACE(out);
        for (const auto& [name, to] : c.links)
            fs::create_symlink(to, folder.path() + "/" + name);
        const RunResult r = tool_run::runProgram(ORVANE2_FXSLOT_PATH, arguments + "'" + out + "'");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        for (const auto& [name, to] : c.links) {
            const std::string link = folder.path() + "/" + name;
            EXPECT_TRUE(fs::is_symlink(link)) << link << " is no longer a link";
            if (fs::is_symlink(link)) {
                EXPECT_EQ(fs::read_symlink(link), to);
            }
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder.path() + "/" + c.file)));
        EXPECT_TRUE(bytesOf(folder.path() + "/" + c.file) == bytesOf(plain));
    }
    const std::string nowhere = folder.path() + "/nowhere.wav";
    fs::create_symlink("absent/new.wav", nowhere);
    const RunResult r = tool_run::runProgram(ORVANE2_FXSLOT_PATH, arguments + "'" + nowhere + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "orvane2-fxslot: The WAV file \"" + nowhere + "\" could not be created: it is a link to \""
                            + folder.path() + "/absent/new.wav\", whose folder does not exist.\n");
    EXPECT_EQ(fs::read_symlink(nowhere), "absent/new.wav");
    EXPECT_FALSE(fs::exists(folder.path() + "/absent"));
}

// A file made again keeps the permissions of the one it replaces: a private
// render stays private.
TEST(ToolOutput, AReplacedFileKeepsItsPermissions)
{
    const std::vector<std::pair<const char*, std::string>> tools{
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse 48000 --tail 0.1 --out"},
        {ORVANE2_FORMANTGEN_PATH, ""},
    };
    for (const auto& [program, arguments] : tools)
        for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755)}) {
            ScratchFolder folder;
            const std::string out = folder.write("made", Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'});
            fs::permissions(out, mode);
            SCOPED_TRACE(std::string(program) + " mode " + std::to_string(static_cast<int>(mode)));
            const RunResult r = tool_run::runProgram(program, arguments + " '" + out + "'");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            EXPECT_GT(fs::file_size(out), 7u);
            EXPECT_EQ(static_cast<int>(fs::status(out).permissions()), static_cast<int>(mode))
                << std::oct << "mode " << static_cast<int>(fs::status(out).permissions()) << " after, "
                << static_cast<int>(mode) << " before";
        }
}

// The new file is on the disk before it takes the earlier one's place, and
// its name after: in the order of the system calls, the temporary file is
// synced before the rename, and the folder after it. Only such a record shows
// it; a power cut would otherwise leave an empty file where the earlier one was.
TEST(ToolOutput, AFileIsSyncedBeforeItTakesTheEarlierOnesPlace)
{
    const std::vector<std::pair<const char*, std::string>> tools{
        {ORVANE2_FXSLOT_PATH, "--type Echo --impulse 48000 --tail 0.1 --out"},
        {ORVANE2_FORMANTGEN_PATH, ""},
        {ORVANE2_SHAPEPLOT_PATH, ""},
    };
    for (const auto& [program, arguments] : tools) {
        SCOPED_TRACE(program);
        ScratchFolder folder;
        const std::string out = folder.write("made", Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'});
        const std::string trace = folder.path() + "/trace";
        // -y names the file behind each descriptor.
        const RunResult r = tool_run::runProgram(
            "strace -f -qq -y -e signal=none -e trace=fsync,fdatasync,rename,renameat,renameat2 -o '" + trace + "' "
                + program,
            arguments + " '" + out + "'");
        ASSERT_EQ(r.exitCode, 0) << "strace (tools/install-deps.sh installs it) could not run the tool: " << r.output;
        std::ifstream in(trace);
        std::vector<std::string> calls;
        for (std::string line; std::getline(in, line);)
            calls.push_back(line);
        const auto find = [&](const std::string& call, const std::string& named, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                if (calls[i].find(call + "(") != std::string::npos && calls[i].find(named) != std::string::npos
                    && calls[i].find(" = 0") != std::string::npos)
                    return i;
            return calls.size();
        };
        std::size_t rename = calls.size();
        for (const char* call : {"rename", "renameat", "renameat2"})
            rename = std::min(rename, find(call, ".tmp\", ", 0, calls.size()));
        ASSERT_LT(rename, calls.size()) << "no rename of the temporary file in the record";
        const std::string temporary = calls[rename].substr(calls[rename].find("\"/") + 1);
        const std::string temporaryPath = temporary.substr(0, temporary.find('"'));
        // A name no one can plant ahead of the writer: its process id and 32
        // random hex digits.
        EXPECT_TRUE(std::regex_match(fs::path(temporaryPath).filename().string(),
                                     std::regex(R"(\.made\.[0-9]+-[0-9a-f]{32}\.tmp)")))
            << temporaryPath;
        EXPECT_LT(std::min(find("fsync", "<" + temporaryPath + ">", 0, rename),
                           find("fdatasync", "<" + temporaryPath + ">", 0, rename)),
                  rename)
            << "the temporary file " << temporaryPath << " was not synced before its rename";
        EXPECT_LT(find("fsync", "<" + fs::canonical(folder.path()).string() + ">", rename, calls.size()), calls.size())
            << "the folder was not synced after the rename";
    }
}

// The length a WAV file's header states: its RIFF size and the 8 bytes
// before it.
std::uint64_t statedLength(const Bytes& wav)
{
    if (wav.size() < 8)
        return 0;
    return 8
           + (std::uint64_t{wav[4]} | std::uint64_t{wav[5]} << 8 | std::uint64_t{wav[6]} << 16
              | std::uint64_t{wav[7]} << 24);
}

Bytes asBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// What a descriptor of this test holds from its first byte.
Bytes readBack(int descriptor)
{
    Bytes bytes;
    std::uint8_t buffer[4096];
    for (ssize_t got; (got = ::pread(descriptor, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}

// Standard output as a caller hands it to the tool: the descriptor the tool
// gets, and how the caller reads what arrived once the tool has ended.
struct HandedOutput
{
    int given = -1;
    std::function<Bytes()> received;
    std::vector<int> held;  // closed at the end
    std::thread reader;
    Bytes streamed;

    ~HandedOutput()
    {
        if (reader.joinable())
            reader.join();
        for (int descriptor : held)
            ::close(descriptor);
    }
    // A file of this test, read back through the descriptor itself.
    void file(int descriptor)
    {
        given = descriptor;
        held.push_back(descriptor);
        received = [descriptor] { return readBack(descriptor); };
    }
    // A pipe or a socket: read as it comes, until the tool's end closes it.
    void stream(int readEnd, int writeEnd)
    {
        given = writeEnd;
        held.push_back(readEnd);
        reader = std::thread([this, readEnd] {
            std::uint8_t buffer[4096];
            for (ssize_t got; (got = ::read(readEnd, buffer, sizeof buffer)) > 0;)
                streamed.insert(streamed.end(), buffer, buffer + got);
        });
        received = [this] {
            reader.join();
            return streamed;
        };
    }
};

// Whether /dev/stdout is still the system's link, `text` as before the run.
// When a write has renamed a file over it, the link is put back, so that a
// failure here harms nothing else on the machine.
bool standardOutputLinkKept(const fs::path& text)
{
    std::error_code error;
    if (fs::is_symlink("/dev/stdout", error) && fs::read_symlink("/dev/stdout", error) == text)
        return true;
    fs::remove("/dev/stdout", error);
    fs::create_symlink(text, "/dev/stdout", error);
    return false;
}

// Standard output, by any of its names, is written as a stream: whatever it
// is open on receives the file as it comes, with no temporary file and no
// rename. A file opened for appending keeps its earlier bytes; a file whose
// name is gone (deleted, a memfd) still receives the bytes; a pipe and a
// socket take them. What the tool prints goes to standard error.
TEST(ToolOutput, StandardOutputByAnyNameIsWrittenAsAStream)
{
    ScratchFolder folder;
    const std::string arguments = "--type Space --impulse 48000 --tail 0.1 --out ";
    const std::string named = folder.path() + "/named.wav";
    ASSERT_EQ(tool_run::runProgram(ORVANE2_FXSLOT_PATH, arguments + "'" + named + "'").exitCode, 0);
    const Bytes wav = bytesOf(named);
    ASSERT_GT(wav.size(), 1000u);
    ASSERT_EQ(statedLength(wav), wav.size());
    fs::create_symlink("/dev/stdout", folder.path() + "/link.wav");
    const std::set<std::string> files{"named.wav", "link.wav", "a.log"};
    std::error_code noLink;
    const fs::path systemLink = fs::read_symlink("/dev/stdout", noLink);
    ASSERT_FALSE(noLink) << "/dev/stdout is not a link here";

    struct Output
    {
        const char* what;
        std::function<void(HandedOutput&)> hand;
        std::string before;  // what the caller's file held before the run
    };
    const std::string log = folder.path() + "/a.log";
    const std::vector<Output> outputs{
        {"a file opened for appending",
         [&](HandedOutput& out) {
             folder.write("a.log", asBytes("keep\n"));
             out.file(::open(log.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
         },
         "keep\n"},
        {"a file whose name is gone",
         [&](HandedOutput& out) {
             out.file(::open(log.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
             ::unlink(log.c_str());
         },
         ""},
        {"a memfd", [](HandedOutput& out) { out.file(::memfd_create("output", MFD_CLOEXEC)); }, ""},
        {"a pipe",
         [](HandedOutput& out) {
             int ends[2];
             ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
             out.stream(ends[0], ends[1]);
         },
         ""},
        {"a socket",
         [](HandedOutput& out) {
             int ends[2];
             ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
             out.stream(ends[0], ends[1]);
         },
         ""},
    };
    for (const std::string& name :
         std::vector<std::string>{"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", folder.path() + "/link.wav"})
        for (const Output& output : outputs) {
            SCOPED_TRACE(std::string("--out ") + name + " with standard output " + output.what);
            fs::remove(log);
            HandedOutput out;
            output.hand(out);
            ASSERT_GE(out.given, 0);
            RunResult r;
            {
                StartedProgram run(ORVANE2_FXSLOT_PATH,
                                   {"--type", "Space", "--impulse", "48000", "--tail", "0.1", "--out", name}, 0,
                                   out.given);
                if (out.reader.joinable()) {
                    // The tool holds the writing end now; the reader sees its end.
                    ::close(out.given);
                }
                r = run.finish();
            }
            EXPECT_EQ(r.exitCode, 0) << r.output;
            // The summary, on standard error.
            EXPECT_NE(r.output.find("Space, mode"), std::string::npos) << r.output;
            Bytes expected = asBytes(output.before);
            expected.insert(expected.end(), wav.begin(), wav.end());
            const Bytes got = out.received();
            EXPECT_TRUE(got == expected) << got.size() << " bytes arrived; " << expected.size() << " expected";
            EXPECT_TRUE(standardOutputLinkKept(systemLink)) << "the tool replaced /dev/stdout";
            for (const std::string& file : namesIn(folder.path()))
                EXPECT_EQ(files.count(file), 1u) << file << " was left in the folder";
        }
}

// A tool started with standard output or standard error closed opens nothing
// in their place: with standard error closed the file on standard output is
// the WAV alone, its length the one its header states; with standard output
// closed, a file named after it is refused with a sentence that says so, and
// with it a socket the file arrives there (the stream test).
TEST(ToolOutput, AToolStartedWithADescriptorClosedKeepsItsFileApart)
{
    ScratchFolder folder;
    const std::string slot =
        std::string("'") + ORVANE2_FXSLOT_PATH + "' --type Space --impulse 48000 --tail 0.1 --out ";
    const std::string named = folder.path() + "/named.wav";
    ASSERT_EQ(tool_run::runProgram(slot + "'" + named + "'", "").exitCode, 0);
    const Bytes wav = bytesOf(named);

    struct Case
    {
        std::string command;  // {} the scratch folder
        int exitCode;
        std::string says;  // the whole of standard error
        const char* file;  // what standard output was sent to, holding the WAV; or nothing
    };
    const std::vector<Case> cases{
        {slot + "/dev/stdout 2>&- > {}/o.wav", 0, "", "o.wav"},
        {slot + "{}/o.wav 2>&- >&-", 0, "", "o.wav"},
        {slot + "/dev/stdout >&-", 1,
         "orvane2-fxslot: The WAV file \"/dev/stdout\" could not be created: standard output is closed.\n", nullptr},
        {slot + "/dev/fd/1 >&- <&-", 1,
         "orvane2-fxslot: The WAV file \"/dev/fd/1\" could not be created: standard output is closed.\n", nullptr},
    };
    for (const Case& c : cases) {
        std::string command = c.command;
        for (std::size_t at; (at = command.find("{}")) != std::string::npos;)
            command.replace(at, 2, "'" + folder.path() + "'");
        SCOPED_TRACE(command);
        fs::remove(folder.path() + "/o.wav");
        const RunResult r = tool_run::runProgram("sh -c \"" + command + "\"", "");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_EQ(r.output, c.says);
        if (c.file != nullptr) {
            const Bytes got = bytesOf(folder.path() + "/" + c.file);
            EXPECT_EQ(statedLength(got), got.size());
            EXPECT_TRUE(got == wav) << got.size() << " bytes; the file has " << wav.size();
        }
        EXPECT_EQ(namesIn(folder.path()).count("o.wav"), c.file != nullptr ? 1u : 0u);
        EXPECT_EQ(namesIn(folder.path()).size(), c.file != nullptr ? 2u : 1u) << "a temporary file was left";
    }
}

// The renderer writes the sizes at a WAV file's start once the song is done,
// so a stream cannot take its file: standard output by any name, the file
// standard output goes to, a pipe and a link to one are refused before the
// bundle is loaded (a missing one here), with a sentence that says why, and
// nothing reaches them.
TEST(ToolOutput, TheRendererRefusesAStreamBeforeItStarts)
{
    const std::string stream = ", which is written as a stream, and the sizes at the start of this file are known only "
                               "at its end.";
    struct Case
    {
        std::string out;       // {} the scratch folder
        std::string redirect;  // of standard output
        std::string says;      // after 'could not be created: '
    };
    const std::vector<Case> cases{
        {"/dev/stdout", "", "it is standard output" + stream},
        {"/dev/fd/1", "", "it is standard output" + stream},
        {"/proc/self/fd/1", "", "it is standard output" + stream},
        {"{}/link.wav", "", "it is standard output" + stream},
        {"/dev/stdout", ">{}/sent.wav", "it is standard output" + stream},
        {"{}/sent.wav", ">{}/sent.wav", "it is the file standard output goes to" + stream},
        {"{}/sent.wav", ">>{}/sent.wav", "it is the file standard output goes to" + stream},
        {"{}/fifo", "", "it is a pipe" + stream},
        {"{}/fifo.wav", "", "it is a pipe" + stream},
        {"{}/to-fifo.wav", "", "it is a pipe" + stream},
        {"/dev/stdout", ">&-", "standard output is closed."},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        const auto inFolder = [&](std::string text) {
            for (std::size_t at; (at = text.find("{}")) != std::string::npos;)
                text.replace(at, 2, folder.path());
            return text;
        };
        const std::string out = inFolder(c.out);
        SCOPED_TRACE("--out " + out + " " + c.redirect);
        fs::create_symlink("/dev/stdout", folder.path() + "/link.wav");
        for (const char* fifo : {"fifo", "fifo.wav"})
            ASSERT_EQ(::mkfifo((folder.path() + "/" + fifo).c_str(), 0600), 0);
        fs::create_symlink("fifo", folder.path() + "/to-fifo.wav");
        // Held open for reading, so that a writer would not wait for a reader.
        const int fifo = ::open((folder.path() + "/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int fifoWav = ::open((folder.path() + "/fifo.wav").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const RunResult r = tool_run::runProgram("sh -c \"'" + std::string(ORVANE2_RENDER_PATH) + "' --bundle '"
                                                     + folder.path() + "/missing.so' --out '" + out + "' 2>'"
                                                     + folder.path() + "/said' " + inFolder(c.redirect) + "\"",
                                                 "", 120);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, "") << "the render reached standard output";
        const Bytes said = bytesOf(folder.path() + "/said");
        EXPECT_EQ(std::string(said.begin(), said.end()),
                  "orvane2-render: The WAV file \"" + out + "\" could not be created: " + c.says + "\n");
        char byte = 0;
        for (const int reader : {fifo, fifoWav}) {
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the render reached the pipe";
            ::close(reader);
        }
        if (fs::exists(folder.path() + "/sent.wav")) {
            EXPECT_EQ(fs::file_size(folder.path() + "/sent.wav"), 0u);
        }
    }
}

// The next write of a target removes exactly the temporary files that its
// writers left and no longer write: a name of their own form (the process id
// and 32 random hex digits) whose lock is free and whose process is gone. A
// writer's file stays while either says it is live: the lock for a writer
// whose process cannot be seen from here (another container that shares the
// folder), the process for one between making its file and locking it. A
// user's own file that only looks like one stays.
TEST(ToolOutput, OnlyTheLeftoversOfWritersThatAreGoneAreRemoved)
{
    ScratchFolder folder;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string gone = std::to_string(child);
    const std::string live = std::to_string(::getpid());
    const std::string random = "0123456789abcdef0f1e2d3c4b5a6978";
    struct Case
    {
        std::string name;
        bool locked;
        bool removed;
    };
    const std::vector<Case> cases{
        {".keep.wav." + gone + "-" + random + ".tmp", false, true},
        {".keep.wav." + gone + "-" + std::string(32, 'e') + ".tmp", true, false},
        {".keep.wav." + live + "-" + random + ".tmp", false, false},
        {".keep.wav.2024-12.tmp", false, false},
        {".keep.wav." + gone + "-12.tmp", false, false},
        {".keep.wav." + gone + "-" + random.substr(1) + ".tmp", false, false},
        {".keep.wav." + gone + "-" + random + "0.tmp", false, false},
        {".keep.wav." + gone + "-0123456789ABCDEF0123456789ABCDEF.tmp", false, false},
        {".keep.wav." + gone + "-" + random + ".tmp.old", false, false},
        {".keep.wav.-" + random + ".tmp", false, false},
        {".other.wav." + gone + "-" + random + ".tmp", false, false},
    };
    std::set<std::string> kept{"keep.wav"};
    std::vector<int> locks;
    for (const Case& c : cases) {
        const std::string path = folder.write(c.name, asBytes("a writer's bytes"));
        if (c.locked) {
            locks.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0);
        }
        if (!c.removed)
            kept.insert(c.name);
    }
    const RunResult r = tool_run::runProgram(ORVANE2_FXSLOT_PATH, "--type Echo --impulse 48000 --tail 0.1 --out '"
                                                                      + folder.path() + "/keep.wav'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(namesIn(folder.path()), kept);
    for (const int lock : locks)
        ::close(lock);
}

// A name that cannot be written is found before the first file of many is
// made: the arcade's last sound and the panel's last picture.
TEST(ToolOutput, EveryOutputNameIsCheckedBeforeTheFirstFile)
{
    struct Case
    {
        const char* program;
        std::string arguments;  // {} the scratch folder
        std::string blocked;    // a folder in the way of this name
        std::string says;       // {} the scratch folder
    };
    const std::vector<Case> cases{
        {ORVANE2_ARCADE_PATH, "--out {}", "set-10-piece-held.wav",
         "orvane2-arcade: The WAV file \"{}/set-10-piece-held.wav\" could not be created: that name is a folder."},
        {ORVANE2_PANELSHOT_PATH, "{}", "page-23.png",
         "orvane2-panelshot: The picture \"{}/page-23.png\" could not be created: that name is a folder."},
        {ORVANE2_PANELSHOT_PATH, "{}", "game-top10.png",
         "orvane2-panelshot: The picture \"{}/game-top10.png\" could not be created: that name is a folder."},
        {ORVANE2_ARTWORK_PATH, "{}", "ov25-native-performance-texture.png",
         "orvane2-artwork: The picture \"{}/ov25-native-performance-texture.png\" could not be created: that name is "
         "a folder."},
        {ORVANE2_FILTERSCOPE_PATH, "--character all --out {}", "character-feedback-drive-r8.png",
         "The picture \"{}/character-feedback-drive-r8.png\" could not be created: that name is a folder."},
        {ORVANE2_FILTERSCOPE_PATH, "--character clean --switching --out {}", "character-switching-r0-unmatched.wav",
         "The WAV file \"{}/character-switching-r0-unmatched.wav\" could not be created: that name is a folder."},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        fs::create_directory(folder.path() + "/" + c.blocked);
        std::string arguments = c.arguments;
        std::string says = c.says;
        for (std::size_t at; (at = arguments.find("{}")) != std::string::npos;)
            arguments.replace(at, 2, "'" + folder.path() + "'");
        for (std::size_t at; (at = says.find("{}")) != std::string::npos;)
            says.replace(at, 2, folder.path());
        SCOPED_TRACE(std::string(c.program) + " " + arguments);
        const RunResult r = tool_run::runProgram(c.program, arguments, 300);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(r.output, says + "\n");
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{c.blocked});
    }
}

}  // namespace
