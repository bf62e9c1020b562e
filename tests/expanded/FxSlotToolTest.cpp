// orvane2-fxslot as a person uses it: what it refuses, with which sentence,
// and what an engine-path type sounds like when tried with no settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "dsp/primitives/ExpandedFxCatalogue.h"
#include "platform/media/WavFile.h"
#include "platform/media/WavReader.h"
#include "tests/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using tool_run::RunResult;
using tool_run::ScratchFolder;

RunResult runSlot(const std::string& arguments)
{
    // Any run that waits on its input is stopped and fails.
    return tool_run::runProgram(ORVANE2_FXSLOT_PATH, arguments, 120);
}

void put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// A 16-bit stereo file of four silent frames whose header claims `rate`.
std::vector<std::uint8_t> claimingRate(std::uint32_t rate)
{
    std::vector<std::uint8_t> f{'R', 'I', 'F', 'F'};
    put(f, 4 + 24 + 8 + 16, 4);
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(f, 16, 4);
    put(f, 1, 2);
    put(f, 2, 2);
    put(f, rate, 4);
    put(f, rate * 4, 4);
    put(f, 4, 2);
    put(f, 16, 2);
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    put(f, 16, 4);
    f.insert(f.end(), 16, 0);
    return f;
}

TEST(FxSlotTool, RefusesATypeOrModeTheCatalogueDoesNotList)
{
    ScratchFolder folder;
    const std::string out = folder.path() + "/out.wav";
    struct Case
    {
        const char* arguments;
        const char* says;
    };
    const Case cases[] = {
        {"--type 1000", "The catalogue has no type 1000; its types are 14 to 55 (--type N --list shows one)."},
        {"--type 13", "The catalogue has no type 13; its types are 14 to 55 (--type N --list shows one)."},
        {"--type -5", "The catalogue has no type -5; its types are 14 to 55 (--type N --list shows one)."},
        {"--type 56", "The catalogue has no type 56; its types are 14 to 55 (--type N --list shows one)."},
        {"--type 20.5", "The catalogue has no type 20.5; its types are 14 to 55 (--type N --list shows one)."},
        {"--type 32",
         "The slot has no algorithm of its own for type 32 (Impulse): it would run type 31 (TapField) instead."},
        {"--type ToneFilter",
         "The slot has no algorithm of its own for type 33 (ToneFilter): it would run type 31 (TapField) instead."},
        {"--type Space --mode 12", "Space has modes 0 to 11, not mode 12 (--type Space --list shows them)."},
        {"--type VectorRing --mode 1", "VectorRing has only mode 0, not mode 1 (--type VectorRing --list shows them)."},
        {"--type Blur", "The type \"Blur\" is neither a number nor a catalogue key such as Echo."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        for (const std::string& action : {"--impulse 48000 --out '" + out + "'", std::string("--list")}) {
            const RunResult r = runSlot(std::string(c.arguments) + " " + action);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.output, std::string("orvane2-fxslot: ") + c.says + "\n");
        }
        EXPECT_FALSE(fs::exists(out));
    }
    // The edges of what is listed are taken.
    for (const char* listed : {"--type 14 --mode 11", "--type 31", "--type 55", "--type vectorring"})
        EXPECT_EQ(runSlot(std::string(listed) + " --list").exitCode, 0) << listed;
}

TEST(FxSlotTool, RefusesAnInputItCannotRunWithASentence)
{
    ScratchFolder folder;
    const std::string out = folder.path() + "/out.wav";
    const std::string pipe = folder.path() + "/pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(folder.path() + "/folder.wav");
    struct Case
    {
        std::string in;
        std::string says;
    };
    const std::vector<Case> cases{
        {folder.path() + "/folder.wav", "The sound file \"" + folder.path() + "/folder.wav\" is a folder, not a file."},
        {pipe, "The sound file \"" + pipe + "\" is a pipe, a device or a socket, not a file; only files can be read."},
        // Buffers and the tail are sized from the rate the header claims.
        {folder.write("huge-rate.wav", claimingRate(2147483647u)),
         "The WAVE file \"" + folder.path()
             + "/huge-rate.wav\" has a sample rate of 2147483647 Hz; the slot runs at 8000 "
               "to 384000 Hz."},
        {folder.write("above.wav", claimingRate(384001u)),
         "The WAVE file \"" + folder.path()
             + "/above.wav\" has a sample rate of 384001 Hz; the slot runs at 8000 to 384000 Hz."},
        {folder.write("below.wav", claimingRate(7999u)),
         "The WAVE file \"" + folder.path()
             + "/below.wav\" has a sample rate of 7999 Hz; the slot runs at 8000 to 384000 Hz."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const RunResult r = runSlot("--type Echo --in '" + c.in + "' --out '" + out + "'");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, "orvane2-fxslot: " + c.says + "\n");
        EXPECT_FALSE(fs::exists(out));
    }
    // The rates at the edges run.
    for (std::uint32_t rate : {8000u, 384000u}) {
        const std::string in = folder.write("edge.wav", claimingRate(rate));
        EXPECT_EQ(runSlot("--type Echo --tail 0.01 --in '" + in + "' --out '" + out + "'").exitCode, 0) << rate;
    }
}

// Tried with no settings, every mode of every engine-path type makes itself
// heard on a plain tone, and none drives it far past full scale: each starts
// from the defaults of the controls it maps.
TEST(FxSlotTool, EngineTypesStartAudibleAndBounded)
{
    ScratchFolder folder;
    // Half a second of a 220 Hz tone at -12 dBFS with a few overtones, then
    // a second of tail for delays and reverbs to answer in.
    const double rate = 48000.0;
    std::vector<float> left(24000), right(24000);
    for (std::size_t n = 0; n < left.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        const double x =
            0.25
            * (std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 660 * t) + 0.2 * std::sin(2 * M_PI * 1870 * t))
            / 1.5;
        left[n] = static_cast<float>(x);
        right[n] = static_cast<float>(0.8 * x);
    }
    const std::string in = folder.path() + "/tone.wav";
    gmpi_host::writeStereoWav(in, left, right, static_cast<int>(rate), gmpi_host::WavSampleFormat::Float32);

    for (int type = 34; type <= orvane::kExpandedFxLastType; ++type) {
        const orvane::ExpandedFxSpec& row = orvane::expandedFxSpec(type);
        for (int mode = 0; mode < row.modeCount; ++mode) {
            SCOPED_TRACE(std::string(row.key) + " mode " + std::to_string(mode));
            const std::string out = folder.path() + "/wet.wav";
            const RunResult r = runSlot("--type " + std::to_string(type) + " --mode " + std::to_string(mode)
                                        + " --tail 1 --in '" + in + "' --out '" + out + "'");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            const gmpi_host::WavAudio wet = gmpi_host::readWav(out);
            float peak = 0.0f;
            for (const auto& channel : wet.channels)
                for (float x : channel)
                    peak = std::max(peak, std::fabs(x));
            // Heard: above -40 dBFS; bounded: below +6 dBFS (the tone peaks near
            // -12 dBFS).
            EXPECT_GT(peak, 0.01f);
            EXPECT_LT(peak, 2.0f);
        }
    }
}

}  // namespace
