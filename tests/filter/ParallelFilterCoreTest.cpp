#include "FilterSignals.h"

#include "modules/voice/Exp2Curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using filtertest::activeSettings;
using filtertest::busyVoice;
using filtertest::runCore;
using filtertest::Streams;

constexpr double fs = 48000.0;
constexpr double pi = 3.141592653589793;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Output
{
    std::vector<float> left;
    std::vector<float> right;
};

// A fresh core over the whole run in one call.
Output runFresh(const Streams& in, const ov25::ParallelFilterSettings& settings)
{
    auto core = std::make_unique<ov25::ParallelFilterCore>();
    core->prepare(fs);
    Output out{std::vector<float>(in.data[0].size()), std::vector<float>(in.data[0].size())};
    runCore(*core, in, 0, in.length(), settings, out.left, out.right);
    return out;
}

TEST(ParallelFilterCore, BypassPathsDelayTheInputByExactlyTwelveSamples)
{
    const Streams in = busyVoice(400, 7, 0);
    struct Case
    {
        const char* name;
        float processOn;
        float model;
    };
    const Case cases[] = {{"processing off", 0.0f, 1.0f},
                          {"processing NaN-free below 0.5", 0.49f, 2.0f},
                          {"model 0", 1.0f, 0.0f},
                          {"model 0.4", 1.0f, 0.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ov25::ParallelFilterSettings settings = activeSettings(c.model);
        settings.processOn = c.processOn;
        const Output out = runFresh(in, settings);
        for (int i = 0; i < in.length(); ++i) {
            const float expectLeft = i < 12 ? 0.0f : in.data[0][static_cast<std::size_t>(i - 12)];
            const float expectRight = i < 12 ? 0.0f : in.data[1][static_cast<std::size_t>(i - 12)];
            ASSERT_EQ(out.left[static_cast<std::size_t>(i)], expectLeft) << "sample " << i;
            ASSERT_EQ(out.right[static_cast<std::size_t>(i)], expectRight) << "sample " << i;
        }
    }
}

TEST(ParallelFilterCore, ModuleOffIsSilentAndNaNModuleOnStillRuns)
{
    const Streams in = busyVoice(300, 8, 0);
    ov25::ParallelFilterSettings off = activeSettings();
    off.moduleOn = 0.0f;
    const Output silent = runFresh(in, off);
    for (float v : silent.left)
        ASSERT_EQ(v, 0.0f);

    ov25::ParallelFilterSettings nanOn = activeSettings();
    nanOn.moduleOn = nan;
    EXPECT_EQ(runFresh(in, nanOn).left, runFresh(in, activeSettings()).left);
}

// Selector values that mean the same choice give the same samples.
TEST(ParallelFilterCore, SelectorEquivalences)
{
    const Streams in = busyVoice(600, 9, 0);
    const auto with = [&](float model, std::int32_t svfMode, float quality = 1.0f, float keepLow = 1.0f) {
        ov25::ParallelFilterSettings settings = activeSettings(model);
        settings.svfMode = svfMode;
        settings.values[4] = quality;
        settings.values[3] = keepLow;
        return runFresh(in, settings).left;
    };
    const std::vector<float> ladder = with(1.0f, 0);
    EXPECT_EQ(with(nan, 0), ladder);
    EXPECT_EQ(with(inf, 0), ladder);
    EXPECT_EQ(with(1.49f, 0), ladder);
    EXPECT_EQ(with(1.0f, 0, nan, nan), ladder);  // non-finite quality and keep-low: their defaults
    EXPECT_NE(with(1.0f, 0, 1.0f, 0.0f), ladder);

    const std::vector<float> lowPass = with(2.0f, 0);
    EXPECT_NE(lowPass, ladder);
    EXPECT_EQ(with(2.0f, -1), lowPass);
    EXPECT_EQ(with(2.0f, 7), with(2.0f, 2));
    const std::vector<float> notch = with(2.0f, 3);
    for (std::int32_t mode : {0, 1, 2})
        EXPECT_NE(notch, with(2.0f, mode)) << "mode " << mode;
}

// Small-signal passband and stopband of both models. With drive 0, keep-low
// off and resonance 0 the chain is nearly linear at this level (tanh of 1e-3
// deviates by 3e-7 relative): the passband at 100 Hz under a 2 kHz cutoff
// loses only the slopes of four (ladder) or two (state-variable) poles and
// the 13.75 Hz high-pass, well within 0.3 dB; three octaves above the
// cutoff the four-pole ladder is below -60 dB and the two-pole filter below
// -30 dB.
TEST(ParallelFilterCore, PassesBelowAndRejectsAboveTheCutoff)
{
    const double cutoffPitch = (std::log2(2000.0 / 440.0) + 5.0) / 10.0;
    const auto levelDb = [&](float model, double frequency) {
        const int length = 48000 / 2;
        Streams in(length);
        for (int i = 0; i < length; ++i) {
            const auto n = static_cast<std::size_t>(i);
            in.data[0][n] = in.data[1][n] = static_cast<float>(0.02 * std::sin(2.0 * pi * frequency * i / fs));
            in.data[4][n] = static_cast<float>(cutoffPitch);
        }
        ov25::ParallelFilterSettings settings = activeSettings(model);
        settings.values[0] = 0.0f;  // drive
        settings.values[3] = 0.0f;  // keep-low off
        auto core = std::make_unique<ov25::ParallelFilterCore>();
        core->cutoffSmoothed = 2000.0;
        core->smoothedValues[0] = 0.0;
        core->prepare(fs);
        std::vector<float> left(static_cast<std::size_t>(length)), right(left.size());
        runCore(*core, in, 0, length, settings, left, right);
        double sum = 0.0;
        const int from = length / 2;
        for (int i = from; i < length; ++i)
            sum += left[static_cast<std::size_t>(i)] * static_cast<double>(left[static_cast<std::size_t>(i)]);
        return 20.0 * std::log10(std::sqrt(2.0 * sum / (length - from)) / 0.02);
    };
    EXPECT_NEAR(levelDb(1.0f, 100.0), 0.0, 0.3);
    EXPECT_NEAR(levelDb(2.0f, 100.0), 0.0, 0.3);
    EXPECT_LT(levelDb(1.0f, 16000.0), -60.0);
    EXPECT_LT(levelDb(2.0f, 16000.0), -30.0);
}

TEST(ParallelFilterCore, RightChainRunsOnlyOnceTheDetectInputsDiffer)
{
    // Equal detect inputs: the right output is the left one, whatever the
    // right audio carries.
    const Streams mono = busyVoice(500, 10, 1 << 30);
    const Output monoOut = runFresh(mono, activeSettings());
    EXPECT_EQ(monoOut.left, monoOut.right);

    // Identical audio on both sides, detect inputs differing from sample 250:
    // the right chain starts from a copy of the left state and stays equal.
    Streams same = busyVoice(500, 11, 250);
    same.data[1] = same.data[0];
    const Output sameOut = runFresh(same, activeSettings());
    EXPECT_EQ(sameOut.left, sameOut.right);

    // Different audio after the split: the outputs part, and the left one is
    // unaffected by the split.
    const Streams split = busyVoice(500, 10, 250);
    const Output splitOut = runFresh(split, activeSettings());
    EXPECT_EQ(splitOut.left, monoOut.left);
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(splitOut.right[static_cast<std::size_t>(i)], splitOut.left[static_cast<std::size_t>(i)]);
    EXPECT_NE(splitOut.right, splitOut.left);
}

TEST(ParallelFilterCore, SplittingTheRunDoesNotChangeTheOutput)
{
    const Streams in = busyVoice(1000, 12, 400);
    const Output whole = runFresh(in, activeSettings());
    auto core = std::make_unique<ov25::ParallelFilterCore>();
    core->prepare(fs);
    Output pieces{std::vector<float>(1000), std::vector<float>(1000)};
    int position = 0;
    for (int size = 1; position < 1000; size = size % 97 + 13) {
        const int count = std::min(size, 1000 - position);
        runCore(*core, in, position, count, activeSettings(), pieces.left, pieces.right);
        position += count;
    }
    EXPECT_EQ(pieces.left, whole.left);
    EXPECT_EQ(pieces.right, whole.right);
}

TEST(ParallelFilterCore, StateResetKeepsTheSmoothedParameters)
{
    const Streams in = busyVoice(4800, 13, 0);
    auto core = std::make_unique<ov25::ParallelFilterCore>();
    core->prepare(fs);
    std::vector<float> left(4800), right(4800);
    runCore(*core, in, 0, 4800, activeSettings(), left, right);
    const double cutoff = core->cutoffSmoothed;
    const double drive = core->smoothedValues[0];
    ASSERT_GT(std::fabs(cutoff - 1000.0), 100.0);
    core->resetState();
    EXPECT_EQ(core->cutoffSmoothed, cutoff);
    EXPECT_EQ(core->smoothedValues[0], drive);
    EXPECT_TRUE(core->mono);
    // prepare keeps them too.
    core->prepare(fs);
    EXPECT_EQ(core->cutoffSmoothed, cutoff);
}

// Non-finite control inputs count as their neutral values (pitch 0.5, the
// rest 0) and non-finite audio as silence: the output is sample for sample
// that of a run fed those values, and nothing stays broken afterwards.
TEST(ParallelFilterCore, NonFiniteInputsCountAsNeutralValues)
{
    const Streams clean = busyVoice(3000, 14, 1000);
    Streams dirty = clean;
    Streams neutral = clean;
    const float neutralValue[11] = {0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0};
    const float bad[3] = {nan, inf, -inf};
    for (int i = 300; i < 600; ++i) {
        const auto n = static_cast<std::size_t>(i);
        for (int k : {0, 1, 4, 5, 6, 7, 8, 9, 10}) {
            dirty.data[static_cast<std::size_t>(k)][n] = bad[(i + k) % 3];
            neutral.data[static_cast<std::size_t>(k)][n] = neutralValue[k];
        }
    }
    for (float model : {1.0f, 2.0f, 0.0f}) {
        SCOPED_TRACE(model);
        const Output d = runFresh(dirty, activeSettings(model));
        const Output n = runFresh(neutral, activeSettings(model));
        EXPECT_EQ(d.left, n.left);
        EXPECT_EQ(d.right, n.right);
        for (float v : d.left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(ParallelFilterCore, NonFiniteSmoothedValueSnapsToItsTarget)
{
    Streams in(1);
    in.data[4][0] = 0.6f;  // 880 Hz
    in.data[5][0] = 0.2f;
    in.data[7][0] = 0.4f;
    auto core = std::make_unique<ov25::ParallelFilterCore>();
    core->prepare(fs);
    core->cutoffSmoothed = std::numeric_limits<double>::quiet_NaN();
    core->resonanceSmoothed = std::numeric_limits<double>::infinity();
    std::vector<float> left(1), right(1);
    runCore(*core, in, 0, 1, activeSettings(), left, right);
    // The pitch curve is exact to about 1e-13 relative.
    const double target = 440.0 * std::exp2(10.0 * static_cast<double>(0.6f) - 5.0);
    EXPECT_NEAR(core->cutoffSmoothed, target, 1e-9);
    EXPECT_EQ(core->resonanceSmoothed, 0.5 * static_cast<double>(0.2f) + 0.5 * static_cast<double>(0.4f));
}

// Non-finite settings take the block defaults before smoothing.
TEST(ParallelFilterCore, NonFiniteSettingsTakeTheirDefaults)
{
    const Streams in = busyVoice(800, 15, 0);
    ov25::ParallelFilterSettings broken = activeSettings();
    broken.values[0] = nan;   // drive: 15
    broken.values[1] = inf;   // feedback: 0
    broken.values[5] = -inf;  // envelope amount: 100
    EXPECT_EQ(runFresh(in, broken).left, runFresh(in, activeSettings()).left);
}

}  // namespace
