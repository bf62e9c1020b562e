// The vector tone set (type 47) in the slot: each mode's filter pair, the comb bank's
// delays and restart, the vowel filter's clearing, re-preparation and bad input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/filters/VectorCircuitFilter.h"
#include "dsp/filters/VectorCombBank.h"
#include "dsp/filters/VectorLadderFilter.h"
#include "dsp/filters/VectorStateFilter.h"
#include "dsp/filters/VectorVowelFilter.h"
#include "dsp/primitives/CoreFxSpec.h"
#include "modules/fx/expanded/VectorTone.h"
#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

using namespace slot_test;
using response_test::sine;
using response_test::sineLevelDb;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Type 47 in the mode with the first controls at these physical values, the rest at
// their defaults.
ExpandedFxParameters toneParameters(int mode, const std::vector<double>& physical)
{
    std::vector<std::pair<int, double>> indexed;
    for (std::size_t i = 0; i < physical.size(); ++i)
        indexed.emplace_back(static_cast<int>(i), physical[i]);
    return engineSettings(FxType::VectorTone, mode, indexed);
}

// The values the slot hands the tone set for these parameters (held controls).
std::array<float, 32> mappedControls(const ExpandedFxParameters& p)
{
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(47, p.mode);
    std::array<float, 32> v{};
    for (int i = 0; i < spec.count; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(orvane::mapCoreControl(
            spec.controls[static_cast<std::size_t>(i)], p.controls[static_cast<std::size_t>(i)]));
    return v;
}

// One channel's filter of the mode, driven directly as the tone set should drive it.
std::function<float(float)> directFilter(double rate, int mode, const std::array<float, 32>& v)
{
    const float resonance = v[1] / 100.0f;
    const auto driveGain = static_cast<float>(std::pow(10.0, std::min(v[2], 100.0f) * 0.009));
    if (mode == 13) {
        auto f = std::make_shared<orvane::VectorVowelFilter>();
        f->prepare(rate);
        f->set(v[0] / 100.0f, v[3] / 100.0f, resonance, v[2] / 100.0f);
        return [f](float x) { return f->process(x); };
    }
    if (mode == 12) {
        auto f = std::make_shared<orvane::VectorCombBank>();
        f->prepare(rate);
        f->set(v[0], resonance, v[3] / 100.0f, v[2] / 100.0f);
        return [f](float x) { return f->process(x); };
    }
    if (mode >= 10) {
        auto f = std::make_shared<orvane::VectorCircuitFilter>();
        f->prepare(rate);
        f->set(mode - 10, v[0], resonance);
        return [f, driveGain](float x) { return f->process(x, driveGain); };
    }
    if (mode >= 4) {
        const orvane::FilterMode responses[] = {orvane::FilterMode::LowPass, orvane::FilterMode::HighPass,
                                                orvane::FilterMode::BandPass};
        auto f = std::make_shared<orvane::VectorStateFilter>();
        f->prepare(rate);
        f->set(responses[(mode - 4) / 2], mode % 2 == 1, v[0], resonance);
        return [f, driveGain](float x) { return f->process(x, driveGain); };
    }
    auto f = std::make_shared<orvane::VectorLadderFilter>();
    f->prepare(rate);
    f->set(mode + 1, v[0], resonance);
    return [f, driveGain](float x) { return f->process(x, driveGain); };
}

TEST(VectorTone, EachModeRunsItsFilterOnBothChannels)
{
    // Every mode against its model filter driven directly with the mapped controls:
    // 0..3 ladder with 1..4 poles, 4..9 state filter low / high / band in 12 and 24 dB,
    // 10 and 11 the circuit variants, 12 the comb bank, 13 the vowel filter; each
    // channel its own instance.
    struct Case
    {
        double rate;
        int mode;
    };
    std::vector<Case> cases;
    for (int mode = 0; mode < 14; ++mode)
        cases.push_back({48000.0, mode});
    for (double rate : {8000.0, 384000.0})
        for (int mode : {3, 12, 13})
            cases.push_back({rate, mode});
    const Stereo in = noisePair(6000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, mode " << c.mode);
        const ExpandedFxParameters p = c.mode == 13 ? toneParameters(13, {35.0, 40.0, 30.0, 60.0})
                                                    : toneParameters(c.mode, {300.0, 40.0, 30.0, 60.0});
        auto slot = makeSlot(c.rate, FxType::VectorTone, p);
        const Stereo out = run(*slot, in.left, in.right);
        const std::array<float, 32> v = mappedControls(p);
        auto left = directFilter(c.rate, c.mode, v);
        auto right = directFilter(c.rate, c.mode, v);
        double level = 0.0;
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            ASSERT_EQ(out.left[n], left(in.left[n])) << n;
            ASSERT_EQ(out.right[n], right(in.right[n])) << n;
            level += std::abs(out.left[n]);
        }
        EXPECT_GT(level, 1.0);  // and it is not silent
    }
}

TEST(VectorTone, ModesShapeTheSpectrumAsNamed)
{
    const double rate = 48000.0;
    enum Keeps
    {
        Low,
        High,
        Middle
    };
    const Keeps keeps[] = {Low, Low, Low, Low, Low, Low, High, High, Middle, Middle, Low, Low};
    for (int mode = 0; mode < 12; ++mode) {
        SCOPED_TRACE(mode);
        auto level = [&](double hz) {
            auto slot = makeSlot(rate, FxType::VectorTone, toneParameters(mode, {1000.0, 10.0, 0.0}));
            const std::vector<float> in = sine(9600, hz, rate, 0.5);
            return sineLevelDb(run(*slot, in, in).left, 4800, 9600);
        };
        const double low = level(100.0), middle = level(1000.0), high = level(10000.0);
        if (keeps[mode] == Low)
            EXPECT_GT(low, high + 12.0);
        else if (keeps[mode] == High)
            EXPECT_GT(high, low + 12.0);
        else
            EXPECT_GT(middle, std::max(low, high) + 6.0);
    }
}

TEST(VectorTone, CombBankAtTheLowestCutoffAnswersAtItsEightDelays)
{
    // 8.175799 Hz at 48 kHz, no feedback: an impulse returns once per line, at 4756 ..
    // 6891 samples, and nowhere else before 8192.
    auto slot = makeSlot(48000.0, FxType::VectorTone, toneParameters(12, {8.175799, 0.0, 0.0, 0.0}));
    const Stereo out = run(*slot, impulse(8192), impulse(8192));
    std::vector<int> arrivals;
    for (int n = 0; n < 8192; ++n)
        if (out.left[static_cast<std::size_t>(n)] != 0.0f)
            arrivals.push_back(n);
    EXPECT_EQ(arrivals, (std::vector<int>{4756, 5062, 5441, 5778, 6059, 6355, 6634, 6891}));
    EXPECT_EQ(out.right, out.left);

    // At 8 kHz the highest cutoff (0.44 x rate) gives delays of 3 to 5 samples, whose
    // weights are 0: silent but sound. A lower cutoff there rings.
    for (double hz : {22093.889, 1000.0}) {
        SCOPED_TRACE(hz);
        auto fast = makeSlot(8000.0, FxType::VectorTone, toneParameters(12, {hz, 90.0, 0.0, 50.0}));
        const Stereo rung = run(*fast, impulse(800), impulse(800));
        for (float y : rung.left)
            ASSERT_TRUE(std::isfinite(y) && std::abs(y) <= 32.0f);
        if (hz < 2000.0) {
            EXPECT_GT(energy(rung.left, 0, 800), 1e-3);
        }
    }
}

TEST(VectorTone, EnteringTheCombOrVowelModeStartsFromSilence)
{
    for (int mode : {12, 13}) {
        SCOPED_TRACE(mode);
        orvane::VectorTone tone;
        tone.prepare(48000.0);
        std::array<float, 32> v{};
        v[0] = mode == 12 ? 200.0f : 40.0f;
        v[1] = 90.0f;
        v[3] = 30.0f;
        const Stereo noise = noisePair(4000, 11);
        auto play = [&](int m, bool silent) {
            tone.set(v, m);
            double e = 0.0;
            for (std::size_t n = 0; n < noise.left.size(); ++n) {
                float l = silent ? 0.0f : noise.left[n], r = silent ? 0.0f : noise.right[n];
                tone.process(l, r);
                e += static_cast<double>(l) * l + static_cast<double>(r) * r;
            }
            return e;
        };
        EXPECT_GT(play(mode, false), 1.0);
        // Staying in the mode, its tail rings on into silence...
        EXPECT_GT(play(mode, true), 0.0);
        EXPECT_GT(play(mode, false), 1.0);
        // ...but leaving and coming back starts again from silence.
        play(0, false);
        EXPECT_EQ(play(mode, true), 0.0);
    }
}

TEST(VectorTone, NonFiniteControlsTakeTheDefaults)
{
    // The comb and vowel settings fall back to the controls' defaults (1000 Hz or vowel
    // 50 %, resonance 10 %, drive 0, colour or structure 50 %); the model filters to
    // their own; nothing becomes non-finite.
    const Stereo in = noisePair(3000, 23);
    for (int mode = 0; mode < 14; ++mode) {
        SCOPED_TRACE(mode);
        auto render = [&](const std::array<float, 32>& v) {
            orvane::VectorTone tone;
            tone.prepare(48000.0);
            tone.set(v, mode);
            Stereo out = in;
            for (std::size_t n = 0; n < in.left.size(); ++n)
                tone.process(out.left[n], out.right[n]);
            return out;
        };
        std::array<float, 32> bad{};
        bad.fill(kNaN);
        const Stereo out = render(bad);
        for (float y : out.left)
            ASSERT_TRUE(std::isfinite(y));
        if (mode >= 12) {
            std::array<float, 32> defaults{};
            defaults[0] = mode == 12 ? 1000.0f : 50.0f;
            defaults[1] = 10.0f;
            defaults[3] = 50.0f;
            EXPECT_EQ(out.left, render(defaults).left);
        }
    }
}

TEST(VectorTone, ReprepareMatchesAFreshSlotAtTheNewRate)
{
    for (int mode : {1, 7, 11, 12, 13}) {
        SCOPED_TRACE(mode);
        const ExpandedFxParameters p = toneParameters(mode, {mode == 13 ? 70.0 : 900.0, 60.0, 20.0, 40.0});
        auto moved = makeSlot(48000.0, FxType::VectorTone, p);
        const std::vector<float> warm = sine(3000, 300.0, 48000.0, 0.5);
        run(*moved, warm, warm);
        moved->prepare(96000.0);
        auto fresh = makeSlot(96000.0, FxType::VectorTone, p);
        const std::vector<float> in = sine(6000, 1000.0, 96000.0, 0.5);
        EXPECT_EQ(run(*moved, in, in).left, run(*fresh, in, in).left);
    }
}

}  // namespace
