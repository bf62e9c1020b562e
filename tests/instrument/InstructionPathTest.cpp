// The modules' loops compiled for processors with fused multiply-add and the
// baseline loops give the same bits. Each case renders the same MIDI file with
// the renderer twice, as a user runs it: once as this processor allows, once
// with ORVANE2_BASELINE_ISA set, which keeps every module on the baseline path.
// On a processor without FMA both runs take the baseline and agree trivially.

#include "tests/instrument/InstrumentFixture.h"
#include "tests/instrument/MidiFileWriter.h"
#include "tests/instrument/RendererRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
using namespace instrument_test;

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first poly factory preset whose Analog Bank setting passes `wanted`.
std::string firstPresetWhere(bool (*wanted)(const ov25::instrument::InstrumentSound&))
{
    for (std::size_t index = 0; index < factoryBank().size(); ++index) {
        const ov25::instrument::InstrumentSound s = factorySound(index);
        constexpr int kPlayModeId = 504 + 14;
        if (s.at(kPlayModeId) < 0.5f && wanted(s))
            return factoryBank()[index].id;
    }
    return {};
}

constexpr int kBank = 504;
bool stacked(const ov25::instrument::InstrumentSound& s) { return s.at(kBank + 13) >= 2.0f && s.at(kBank + 18) > 0.0f; }
bool modulatedAndDrifting(const ov25::instrument::InstrumentSound& s)
{
    return s.at(kBank + 7) > 0.0f && s.at(kBank + 2) > 0.0f;
}

TEST(InstructionPath, BaselineAndFusedMultiplyAddRendersAreIdentical)
{
    ScratchFolder folder;
    // A spread chord over four octaves, half a second long.
    std::vector<FileNote> notes;
    for (int n = 0; n < 8; ++n)
        notes.push_back({0.05 * n, 1.0, 36 + n * 7, 40 + 10 * n});
    const std::string midi = folder.write("chord.mid", standardMidiFile(notes, 120.0));

    struct Case
    {
        const char* what;
        std::string preset;  // empty: the control defaults
    };
    const std::vector<Case> cases{{"control defaults", ""},
                                  {"unison stack", firstPresetWhere(stacked)},
                                  {"FM with drift", firstPresetWhere(modulatedAndDrifting)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.what != std::string("control defaults")) {
            ASSERT_FALSE(c.preset.empty()) << "no factory preset has " << c.what;
        }
        const std::string preset = c.preset.empty() ? "" : " --preset '" + c.preset + "'";
        const std::string wide = folder.path() + "/wide.wav";
        const std::string baseline = folder.path() + "/baseline.wav";
        const RunResult a = runRenderer("--float --midi '" + midi + "'" + preset + " --out '" + wide + "'");
        ASSERT_EQ(a.exitCode, 0) << a.output;
        const std::string command = std::string("ORVANE2_BASELINE_ISA=1 ") + ORVANE2_RENDER_PATH + " --float --midi '"
                                    + midi + "'" + preset + " --out '" + baseline + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Bytes x = readFile(wide), y = readFile(baseline);
        ASSERT_GT(x.size(), 24000u * 2u * 4u);
        EXPECT_TRUE(x == y) << "the renders differ";
    }
}

}  // namespace
