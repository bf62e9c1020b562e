// The demos that tools/render.sh renders, rendered the same way: each plays at
// the bank's loudness without leaning on the Output limiter, and the bass
// demo's first note sounds at its key moved by the preset's first oscillator's
// octave and note, as the panel shows them.

#include "platform/media/WavReader.h"
#include "presets/OscillatorReading.h"
#include "tests/instrument/InstrumentFixture.h"
#include "tests/instrument/PitchAnalysis.h"
#include "tests/instrument/RendererRun.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace {
using namespace instrument_test;

struct Demo
{
    std::string phrase, preset;
};

// The demo list of tools/render.sh: its lines of the form    "phrase|preset".
std::vector<Demo> renderScriptDemos()
{
    std::ifstream script(std::string(ORVANE2_SOURCE_DIR) + "/tools/render.sh");
    const std::regex line(R"re(^    "([a-z]+)\|(.+)"$)re");
    std::vector<Demo> demos;
    std::string text;
    std::smatch m;
    while (std::getline(script, text))
        if (std::regex_match(text, m, line))
            demos.push_back({m[1].str(), m[2].str()});
    return demos;
}

double levelAfter(const std::string& report, const std::string& label)
{
    const std::regex number(label + R"re( (-?[0-9.]+) dBFS)re");
    std::smatch m;
    return std::regex_search(report, m, number) ? std::stod(m[1].str()) : 0.0;
}

// Semitones oscillator 1 of a factory preset adds to the key.
int firstOscillatorSemitones(const std::string& presetName)
{
    for (std::size_t i = 0; i < factoryBank().size(); ++i) {
        const ov25::instrument::InstrumentSound sound = factorySound(i);
        if (sound.name != presetName)
            continue;
        using Reading = ov25::OscillatorReading;
        const auto position = [&](int id) { return Reading::position(*ov25::controlById(id), sound.at(id)); };
        return 12 * Reading::octaves(position(256)) + Reading::semitones(position(255));
    }
    ADD_FAILURE() << "no factory preset is named " << presetName;
    return 0;
}

TEST(Demos, EachPlaysAtTheBankLoudnessAndTheBassDemoAtItsPitch)
{
    const std::vector<Demo> demos = renderScriptDemos();
    ASSERT_GE(demos.size(), 4u);
    ScratchFolder folder;
    // The renders run side by side, each in its own process.
    std::vector<std::future<RunResult>> runs;
    const auto pathOf = [&](std::size_t n) { return folder.path() + "/demo-" + std::to_string(n) + ".wav"; };
    for (std::size_t n = 0; n < demos.size(); ++n)
        runs.push_back(std::async(std::launch::async, runRenderer,
                                  "--phrase " + demos[n].phrase + " --preset '" + demos[n].preset + "' --out '"
                                      + pathOf(n) + "'"));
    bool bassChecked = false;
    for (std::size_t n = 0; n < demos.size(); ++n) {
        const Demo& demo = demos[n];
        SCOPED_TRACE(demo.phrase + " on " + demo.preset);
        const std::string path = pathOf(n);
        const RunResult r = runs[n].get();
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // Below the limiter's knee, and as loud as the bank plays chords.
        EXPECT_LT(levelAfter(r.output, "peak"), -0.5) << r.output;
        EXPECT_GE(levelAfter(r.output, "RMS"), -20.0) << r.output;
        EXPECT_LE(levelAfter(r.output, "RMS"), -10.0) << r.output;
        const gmpi_host::WavAudio wav = gmpi_host::readWav(path);
        float peak = 0.0f;
        for (const auto& channel : wav.channels)
            for (float x : channel)
                peak = std::max(peak, std::fabs(x));
        EXPECT_LT(peak, 0.95f);

        if (demo.phrase != "bass")
            continue;
        // The bass phrase opens with key 36 for 0.225 s; past its attack, the
        // first 0.2 s hold that note alone.
        const double expected = 440.0 * std::exp2((36 + firstOscillatorSemitones(demo.preset) - 69) / 12.0);
        const std::vector<float>& left = wav.channels.at(0);
        const auto from = static_cast<std::size_t>(0.03 * wav.sampleRate);
        const auto count = static_cast<std::size_t>(0.17 * wav.sampleRate);
        ASSERT_GT(left.size(), from + count);
        const double heard = fundamentalHz(left.data() + from, count, wav.sampleRate, expected * std::exp2(-5.0 / 12.0),
                                           expected * std::exp2(5.0 / 12.0));
        EXPECT_NEAR(12.0 * std::log2(heard / expected), 0.0, 1.0) << heard << " Hz for " << expected << " Hz";
        bassChecked = true;
    }
    EXPECT_TRUE(bassChecked) << "tools/render.sh renders no bass demo";
}

}  // namespace
