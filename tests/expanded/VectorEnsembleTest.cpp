// The engine path's ensemble (type 53) through the slot, as an owner runs it, and the
// processor's voices, phases and clears.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "modules/fx/expanded/VectorEnsemble.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using orvane::VectorEnsemble;

constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

enum
{
    kVoices = 0,
    kSpeed = 1,
    kDetune = 2,
    kEnsembleMix = 3,
    kDimensionSize = 4,
    kDimensionMix = 5
};

std::array<float, 32> ensembleControls(float voices, float speed, float detune, float mix, float size, float dimension)
{
    std::array<float, 32> c{};
    c[kVoices] = voices;
    c[kSpeed] = speed;
    c[kDetune] = detune;
    c[kEnsembleMix] = mix;
    c[kDimensionSize] = size;
    c[kDimensionMix] = dimension;
    return c;
}

TEST(VectorEnsemble, VoiceCounts)
{
    // The nearest whole number, halves away from zero; five voices run as six, seven
    // and more as eight, fewer than two as one; non-finite: four.
    struct Case
    {
        float given;
        int voices;
    };
    const Case cases[] = {{-3.0f, 1}, {0.0f, 1}, {1.49f, 1}, {1.5f, 2}, {2.0f, 2},  {3.0f, 3},
                          {4.0f, 4},  {4.5f, 6}, {5.0f, 6},  {6.0f, 6}, {6.49f, 6}, {6.5f, 8},
                          {7.0f, 8},  {8.0f, 8}, {1e30f, 8}, {kInf, 4}, {kNaN, 4}};
    for (const Case& c : cases) {
        VectorEnsemble e;
        e.prepare(kRate);
        e.set(ensembleControls(c.given, 50.0f, 50.0f, 50.0f, 50.0f, 0.0f));
        EXPECT_EQ(e.voices(), c.voices) << c.given;
    }
}

TEST(VectorEnsemble, EachVoiceIsOneDelayedReadAtItsStartPhase)
{
    // With RATE 0 the voices hold their start phases, and with ENSEMBLE MIX 100 % an
    // impulse comes back once per delayed voice (high-passed, so nearly whole) at
    // 1 + DETUNE x rate x (triangle + 1) samples. VOICES 5 runs six voices: five
    // delayed reads, and the sixth and seventh delays stay silent.
    const double sweep = 0.0051 * kRate;  // DETUNE 50 %
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(testing::Message() << "channel " << channel);
        auto slot =
            makeSlot(kRate, FxType::VectorEnsemble,
                     engineSettings(FxType::VectorEnsemble, 0,
                                    {{kVoices, 5.0}, {kSpeed, 0.0}, {kEnsembleMix, 100.0}, {kDimensionMix, 0.0}}));
        const std::vector<float> pulse = impulse(1200, 1.0f, 100);
        const std::vector<float> none(1200, 0.0f);
        const Stereo out = channel == 0 ? run(*slot, pulse, none) : run(*slot, none, pulse);
        const std::vector<float>& y = channel == 0 ? out.left : out.right;
        EXPECT_NEAR(y[100], 0.44512677f, 1e-6f);  // the dry share
        for (int k = 0; k < VectorEnsemble::kDelayedVoices; ++k) {
            const double phase = VectorEnsemble::initialPhases_[static_cast<std::size_t>(7 * channel + k)];
            const double delay = 1.0 + sweep * (2.0 - 4.0 * std::fabs(phase - 0.5));
            const auto at = static_cast<std::size_t>(100.0 + std::floor(delay));
            const float peak = std::max(std::fabs(y[at]), std::fabs(y[at + 1]));
            SCOPED_TRACE(testing::Message() << "voice " << k << " delay " << delay);
            if (k < 5)
                EXPECT_GT(peak, 0.45f);
            else
                EXPECT_LT(peak, 0.05f);
        }
    }
}

TEST(VectorEnsemble, OneVoicePassesTheInputAndTheVoicesHearOnlyAboveTheHighPass)
{
    // One voice is the input itself, whatever the mix. The delayed voices read the
    // input behind a 242.6 Hz high-pass: a 30 Hz tone (-36 dB there) leaves only the
    // dry share, 0.445 (-7.03 dB), at ENSEMBLE MIX 100 %.
    const Stereo noise = noisePair(4800, 73u);
    auto single = makeSlot(kRate, FxType::VectorEnsemble,
                           engineSettings(FxType::VectorEnsemble, 0, {{kVoices, 1.0}, {kEnsembleMix, 100.0}}));
    const Stereo passed = run(*single, noise.left, noise.right);
    EXPECT_EQ(passed.left, noise.left);
    EXPECT_EQ(passed.right, noise.right);

    auto pair =
        makeSlot(kRate, FxType::VectorEnsemble,
                 engineSettings(FxType::VectorEnsemble, 0, {{kVoices, 2.0}, {kSpeed, 0.0}, {kEnsembleMix, 100.0}}));
    const std::vector<float> low = tone(48000, 30.0, kRate, 0.5);
    const Stereo out = run(*pair, low, low);
    EXPECT_NEAR(levelDb(out.left, 24000, 48000) - levelDb(low, 24000, 48000), 20.0 * std::log10(0.44512677), 0.3);
}

TEST(VectorEnsemble, PhasesStandStillThroughLeadingSilence)
{
    // Until the first non-zero input the voices do not move, so a sound that starts
    // late meets the sweep where a sound that starts at once does: the output after
    // any stretch of silence is the output of a fresh slot, sample for sample.
    const ExpandedFxParameters p =
        engineSettings(FxType::VectorEnsemble, 0, {{kVoices, 8.0}, {kSpeed, 100.0}, {kEnsembleMix, 100.0}});
    const Stereo sound = noisePair(9600, 59u);
    auto fresh = makeSlot(kRate, FxType::VectorEnsemble, p);
    const Stereo expected = run(*fresh, sound.left, sound.right);
    for (std::size_t silence : {std::size_t{1}, std::size_t{777}, std::size_t{48000}}) {
        SCOPED_TRACE(testing::Message() << silence << " frames of silence");
        auto late = makeSlot(kRate, FxType::VectorEnsemble, p);
        const std::vector<float> quiet(silence, 0.0f);
        const Stereo lead = run(*late, quiet, quiet);
        EXPECT_EQ(energy(lead.left, 0, silence) + energy(lead.right, 0, silence), 0.0);
        const Stereo out = run(*late, sound.left, sound.right);
        ASSERT_EQ(out.left, expected.left);
        ASSERT_EQ(out.right, expected.right);
    }

    // The processor's own view: the phases are the start phases until a sample
    // arrives, then they move.
    VectorEnsemble e;
    e.prepare(kRate);
    e.set(ensembleControls(8.0f, 100.0f, 50.0f, 50.0f, 50.0f, 0.0f));
    for (int n = 0; n < 4800; ++n) {
        float l = 0.0f, r = 0.0f;
        e.process(l, r);
    }
    for (int k = 0; k < VectorEnsemble::kDelayedVoices; ++k)
        EXPECT_EQ(e.voicePhase(1, k), VectorEnsemble::initialPhases_[static_cast<std::size_t>(7 + k)]);
    float l = 0.0f, r = 1e-3f;
    e.process(l, r);
    EXPECT_NE(e.voicePhase(0, 0), VectorEnsemble::initialPhases_[0]);
    EXPECT_NEAR(e.voicePhase(0, 0), VectorEnsemble::initialPhases_[0] + VectorEnsemble::clocks_[0] / kRate, 1e-15);
}

TEST(VectorEnsemble, DimensionMotionRunsOnThroughTheRefreshes)
{
    // Refreshed every 16 frames as the slot does, the dimension stage keeps turning:
    // after one second its phase is 2 pi x 0.454875 (one refresh resetting it would
    // leave it below 16 frames' worth).
    VectorEnsemble e;
    e.prepare(kRate);
    const std::array<float, 32> c = ensembleControls(4.0f, 50.0f, 50.0f, 50.0f, 80.0f, 100.0f);
    const Stereo in = noisePair(48000, 61u);
    for (std::size_t n = 0; n < in.left.size(); ++n) {
        if (n % 16 == 0)
            e.set(c);
        float l = in.left[n], r = in.right[n];
        e.process(l, r);
    }
    // 0.454875 Hz as a float control carries it: 0.45487499237 Hz.
    EXPECT_NEAR(e.dimension().phase(), 2.0 * 3.14159265358979323846 * 0.454875, 1e-7);
    EXPECT_NEAR(e.dimension().phase(), orvane::VectorStereoSpread::kDefaultMotionRadians, 1e-11);

    // A non-finite input clears the signal but not the motion; the slot's clear
    // returns it to the start.
    float l = kNaN, r = 0.5f;
    e.process(l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_GT(e.dimension().phase(), 2.85);
    e.clear();
    EXPECT_EQ(e.dimension().phase(), 0.0);
}

TEST(VectorEnsemble, NonFiniteInputClearsTheSignalAndItRecovers)
{
    // After a non-finite sample the ensemble sounds like a fresh one (the dimension
    // stage out of the mix, since its motion runs on).
    const std::array<float, 32> c = ensembleControls(6.0f, 80.0f, 70.0f, 100.0f, 50.0f, 0.0f);
    const Stereo in = noisePair(6000, 67u);
    for (float bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        VectorEnsemble used, fresh;
        used.prepare(kRate);
        fresh.prepare(kRate);
        used.set(c);
        fresh.set(c);
        for (std::size_t n = 0; n < 3000; ++n) {
            float l = in.left[n], r = in.right[n];
            used.process(l, r);
        }
        float l = in.left[0], r = bad;
        used.process(l, r);
        EXPECT_EQ(l, 0.0f);
        EXPECT_EQ(r, 0.0f);
        expectSameOutput(used, fresh, in);
    }
}

TEST(VectorEnsemble, TheSlotResetStartsItOver)
{
    // A host's reset returns the ensemble, its voices and its dimension motion to
    // where prepare left them: the slot then plays as a fresh one, the dimension
    // stage fully in the mix.
    const ExpandedFxParameters p = engineSettings(
        FxType::VectorEnsemble, 0, {{kVoices, 8.0}, {kSpeed, 70.0}, {kEnsembleMix, 100.0}, {kDimensionMix, 100.0}});
    const Stereo sound = noisePair(24000, 71u);
    auto fresh = makeSlot(kRate, FxType::VectorEnsemble, p);
    const Stereo expected = run(*fresh, sound.left, sound.right);
    auto used = makeSlot(kRate, FxType::VectorEnsemble, p);
    run(*used, sound.left, sound.right);
    used->reset();
    const Stereo out = run(*used, sound.left, sound.right);
    ASSERT_EQ(out.left, expected.left);
    ASSERT_EQ(out.right, expected.right);
}

}  // namespace
