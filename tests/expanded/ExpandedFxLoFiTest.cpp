// LoFi (type 20) through the slot: the crusher's levels and hold, the tape read, the
// VHS dropouts and the vinyl clicks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

enum
{
    kBits = 0,
    kSampleRate,
    kWow,
    kNoise,
    kCrackle,
    kTone,
    kDropout
};

ExpandedFxParameters lofi(int mode, std::initializer_list<std::pair<int, float>> controls)
{
    ExpandedFxParameters p = defaultsOf(FxType::LoFi);
    p.mode = mode;
    p.controls[kNoise] = 0.0f;
    p.controls[kCrackle] = 0.0f;
    p.controls[kWow] = 0.0f;
    p.controls[kTone] = 20000.0f;
    for (const auto& [k, v] : controls)
        p.controls[static_cast<std::size_t>(k)] = v;
    return p;
}

TEST(ExpandedFxLoFi, TwoBitsHeldAtAThousandHertzGiveFiveLevels)
{
    // BITS 2: Q = 2, so the levels are -1, -0.5, 0, 0.5, 1 (inputs beyond +-1 clamp
    // first). SAMPLE RATE 1000 at 48 kHz holds each sample 48 frames, long enough for
    // the tone low-pass to settle on the held level by the last frame of the hold.
    const ExpandedFxParameters p = lofi(0, {{kBits, 2.0f}, {kSampleRate, 1000.0f}});
    auto slot = makeSlot(48000.0, FxType::LoFi, p);
    Stereo in = noisePair(4800, 4);
    for (float& x : in.left)
        x *= 1.6f;
    const Stereo out = run(*slot, in.left, in.right);
    std::set<float> seen;
    for (std::size_t n = 47; n < out.left.size(); n += 48) {
        const float taken = in.left[n - 47];
        const float expected = std::round(std::clamp(taken, -1.0f, 1.0f) * 2.0f) / 2.0f;
        ASSERT_NEAR(out.left[n], expected, 1e-6f) << "frame " << n;
        seen.insert(expected);
    }
    EXPECT_EQ(seen, (std::set<float>{-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}));
}

TEST(ExpandedFxLoFi, SampleReducerHoldsByTheFrameCounter)
{
    // "Sample Reducer" keeps every value (no quantising); the hold lasts
    // floor(rate / SAMPLE RATE) frames, one frame (nothing held) at or above the rate.
    struct Case
    {
        double rate;
        float reduced;
        std::size_t period;
    };
    for (const Case& c : {Case{48000.0, 1000.0f, 48}, Case{48000.0, 48000.0f, 1}, Case{44100.0, 48000.0f, 1},
                          Case{96000.0, 7000.0f, 13}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, SAMPLE RATE " << c.reduced);
        auto slot = makeSlot(c.rate, FxType::LoFi, lofi(1, {{kSampleRate, c.reduced}}));
        const Stereo in = noisePair(2000, 8);
        const Stereo out = run(*slot, in.left, in.right);
        // The held input through the tone low-pass (TONE 20000, or 0.45 x rate).
        const float cutoff = std::min(20000.0f, static_cast<float>(0.45 * c.rate));
        const float a = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * cutoff / static_cast<float>(c.rate));
        float state = 0.0f;
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            state += a * (in.left[n - n % c.period] - state);
            ASSERT_NEAR(out.left[n], state, 1e-5f) << "frame " << n;
        }
    }
}

TEST(ExpandedFxLoFi, VhsDropsOutNearTheTopOfTheSlowSine)
{
    // A steady input; the output falls to 0.15 of its level while
    // sin(2 pi 0.37 n / rate) > 0.99 - 0.001 DROPOUT. The frames under the threshold
    // are counted against the sine itself (the tone filter blurs each edge by a frame
    // or two).
    constexpr double rate = 8000.0;
    const std::size_t frames = 22000;  // one cycle of the 0.37 Hz sine and a bit
    for (const float dropout : {0.0f, 100.0f}) {
        SCOPED_TRACE(testing::Message() << "DROPOUT " << dropout);
        auto slot = makeSlot(rate, FxType::LoFi, lofi(4, {{kDropout, dropout}}));
        const std::vector<float> x(frames, 0.5f);
        const Stereo out = run(*slot, x, x);
        const float steady = 0.85f * std::tanh(1.6f * 0.5f);
        const double threshold = 0.99 - 0.001 * dropout;
        int dropped = 0, expected = 0, sinceDrop = 100;
        for (std::size_t n = 100; n < frames; ++n) {
            sinceDrop = out.left[n] < 0.5f * steady ? 0 : sinceDrop + 1;
            if (sinceDrop == 0)
                ++dropped;
            if (std::sin(2.0 * std::numbers::pi * 0.37 * static_cast<double>(n) / rate) > threshold)
                ++expected;
            if (sinceDrop > 8) {  // settled again after a dropout: the steady level
                ASSERT_NEAR(out.left[n], steady, 1e-5f) << "frame " << n;
            }
        }
        EXPECT_NEAR(dropped, expected, 4);
        EXPECT_GT(expected, dropout > 0.0f ? 3000 : 900);
    }
}

TEST(ExpandedFxLoFi, TapeReadsFourMillisecondsBackThroughTheSaturator)
{
    // WOW 0: the tape modes read 4 ms back, saturate 0.85 tanh(v e) (v 1.2, 1.6 in
    // VHS, which never drops out here within the first second), and low-pass at TONE.
    // ("Vinyl" reads the same tape, but clicks now and then even at CRACKLE 0.)
    constexpr double rate = 48000.0;
    for (const int mode : {2, 4}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        auto slot = makeSlot(rate, FxType::LoFi, lofi(mode, {{kTone, 3000.0f}}));
        const Stereo in = noisePair(4000, 12);
        const Stereo out = run(*slot, in.left, in.right);
        const float v = mode == 4 ? 1.6f : 1.2f;
        const float a = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 3000.0f / 48000.0f);
        float state = 0.0f;
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            const float e = n >= 192 ? in.left[n - 192] : 0.0f;
            state += a * (0.85f * std::tanh(v * e) - state);
            ASSERT_NEAR(out.left[n], state, 1e-5f) << "frame " << n;
        }
    }
}

TEST(ExpandedFxLoFi, VinylClicksRepeatAfterReset)
{
    // CRACKLE 100 on silence: clicks (up to 0.2, decaying by 0.98 per frame) appear
    // only in "Vinyl", from the slot's random generator, so a render repeats after
    // reset.
    const std::vector<float> silence(48000, 0.0f);
    auto slot = makeSlot(48000.0, FxType::LoFi, lofi(3, {{kCrackle, 100.0f}}));
    const Stereo first = run(*slot, silence, silence);
    double peak = 0.0;
    for (float y : first.left)
        peak = std::max(peak, static_cast<double>(std::fabs(y)));
    EXPECT_GT(peak, 0.02);
    EXPECT_LE(peak, 0.2);
    slot->reset();
    EXPECT_EQ(run(*slot, silence, silence).left, first.left);

    auto tape = makeSlot(48000.0, FxType::LoFi, lofi(2, {{kCrackle, 100.0f}}));
    const Stereo quiet = run(*tape, silence, silence);
    for (float y : quiet.left)
        ASSERT_EQ(y, 0.0f);
}

}  // namespace
