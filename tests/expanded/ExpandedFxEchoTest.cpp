#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

enum EchoControl
{
    kTime = 0,
    kFeedback,
    kTone,
    kCharacter,
    kSpread,
    kDuck,
    kTaps
};
enum EchoDetail
{
    kMotionDepth = 0,
    kMotionRate,
    kRepeatTone,
    kRepeatLowCut,
    kDrive,
    kFlutter,
    kCrossFeed,
    kRepeatDiffusion,
    kRegen,
    kRise
};

// "Clean Echo" (mode 8) with TONE at 20 kHz has no tone stage, no wow and no drive:
// its wet output is the history read at TIME.
ExpandedFxParameters cleanEcho(float timeMs)
{
    ExpandedFxParameters p = defaultsOf(FxType::Echo);
    p.echoVariant = 1;
    p.controls[kTime] = timeMs;
    p.controls[kFeedback] = 0.0f;
    p.controls[kTone] = 20000.0f;
    p.controls[kSpread] = 0.0f;
    return p;
}

std::size_t peakIndex(const std::vector<float>& x)
{
    return static_cast<std::size_t>(
        std::max_element(x.begin(), x.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) - x.begin());
}

// One-pole low-pass of the slot at a cutoff already inside [5, 0.45 fs].
std::vector<double> onePole(const std::vector<double>& x, double cutoffHz, double rate)
{
    const double c = 1.0 - std::exp(-2.0 * std::numbers::pi * cutoffHz / rate);
    std::vector<double> y(x.size());
    double state = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        state += c * (x[n] - state);
        y[n] = state;
    }
    return y;
}

TEST(ExpandedFxEcho, CleanEchoReturnsTheImpulseAtTime)
{
    auto slot = makeSlot(48000.0, FxType::Echo, cleanEcho(125.0f));
    EXPECT_EQ(slot->storedParameters().mode, 8);
    const Stereo out = run(*slot, impulse(13000), impulse(13000));
    for (std::size_t n = 0; n < out.left.size(); ++n) {
        const float expected = n == 6000 ? 1.0f : 0.0f;
        ASSERT_EQ(out.left[n], expected) << n;
        ASSERT_EQ(out.right[n], expected) << n;
    }
}

TEST(ExpandedFxEcho, SpreadShortensTheLeftAndLengthensTheRightTime)
{
    struct Case
    {
        float spread;
        std::size_t left;
        std::size_t right;
    };
    const Case cases[] = {
        {0.0f, 6000, 6000}, {50.0f, 4500, 7500}, {90.0f, 3300, 8700}, {-90.0f, 8700, 3300}, {25.0f, 5250, 6750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spread);
        ExpandedFxParameters p = cleanEcho(125.0f);
        p.controls[kSpread] = c.spread;
        auto slot = makeSlot(48000.0, FxType::Echo, p);
        const Stereo out = run(*slot, impulse(10000), impulse(10000));
        EXPECT_EQ(peakIndex(out.left), c.left);
        EXPECT_EQ(peakIndex(out.right), c.right);
        // The ideal positions are whole samples; double rounding leaves at most a
        // sliver of the impulse on the neighbour.
        EXPECT_NEAR(out.left[c.left], 1.0f, 1e-6f);
        EXPECT_NEAR(out.right[c.right], 1.0f, 1e-6f);
    }
}

TEST(ExpandedFxEcho, MultiTapPlacesEvenTapsThroughTheToneLowpass)
{
    // Mode 3, TAPS 8, TIME 80 ms at 48 kHz: taps at 480, 960 .. 3840 samples, each
    // 0.9 / 8, then the one-pole TONE low-pass at 20 kHz.
    ExpandedFxParameters p = defaultsOf(FxType::Echo);
    p.mode = 3;
    p.controls[kTime] = 80.0f;
    p.controls[kTaps] = 8.0f;
    p.controls[kTone] = 20000.0f;
    p.controls[kFeedback] = 0.0f;
    p.controls[kSpread] = 0.0f;
    auto slot = makeSlot(48000.0, FxType::Echo, p);
    const std::size_t length = 4500;
    const Stereo out = run(*slot, impulse(length), impulse(length));
    std::vector<double> taps(length, 0.0);
    for (int k = 1; k <= 8; ++k)
        taps[static_cast<std::size_t>(480 * k)] = 0.9 / 8.0;
    const std::vector<double> expected = onePole(taps, 20000.0, 48000.0);
    // Float state against a double reference: a few ulps of 0.1.
    for (std::size_t n = 0; n < length; ++n) {
        ASSERT_NEAR(out.left[n], expected[n], 1e-6) << n;
        ASSERT_NEAR(out.right[n], expected[n], 1e-6) << n;
    }
}

TEST(ExpandedFxEcho, DiffuseTapsFollowTheirCurveAndStereoOffsets)
{
    // Mode 9 ("Diffuse Taps", echoVariant 2) with CHARACTER 0: tap exponent 0.6 and
    // no diffusion; tap k of n sits at (k/n)^0.6 x T x (1 -+ 0.007 sin(2.3999631 k)).
    ExpandedFxParameters p = defaultsOf(FxType::Echo);
    p.echoVariant = 2;
    p.controls[kTime] = 100.0f;
    p.controls[kTaps] = 4.0f;
    p.controls[kTone] = 20000.0f;
    p.controls[kCharacter] = 0.0f;
    p.controls[kFeedback] = 0.0f;
    p.controls[kSpread] = 0.0f;
    auto slot = makeSlot(48000.0, FxType::Echo, p);
    EXPECT_EQ(slot->storedParameters().mode, 9);
    const std::size_t length = 5200;
    const Stereo out = run(*slot, impulse(length), impulse(length));
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        std::vector<double> taps(length, 0.0);
        for (int k = 1; k <= 4; ++k) {
            const double sign = channel == 0 ? -1.0 : 1.0;
            const double position = std::pow(k / 4.0, 0.6) * 4800.0 * (1.0 + sign * 0.007 * std::sin(2.3999631 * k));
            const auto i = static_cast<std::size_t>(position);
            const double f = position - static_cast<double>(i);
            // A linear read spreads the impulse over the two samples around it.
            taps[i] += 0.9 / 4.0 * (1.0 - f);
            taps[i + 1] += 0.9 / 4.0 * f;
        }
        const std::vector<double> expected = onePole(taps, 20000.0, 48000.0);
        const std::vector<float>& got = channel == 0 ? out.left : out.right;
        // The fraction is rounded to float: 1e-6 relative to taps of 0.225.
        for (std::size_t n = 0; n < length; ++n)
            ASSERT_NEAR(got[n], expected[n], 2e-6) << n;
    }
}

TEST(ExpandedFxEcho, CrossFeedRoutesTheRepeats)
{
    // Left-only impulse, FEEDBACK 50 %: the first echo comes back on the left at T;
    // its repeat goes to the left row (CROSS FEED 0), the right row (100 %) or half
    // to each (50 %), and so appears at 2T. Filter Pong (mode 7) swaps the routes.
    struct Case
    {
        int mode;
        float crossFeed;
        double left;
        double right;
    };
    // Repeats pass the default 20 Hz repeat low cut once: gain e^(-2 pi 20 / 48000).
    const double g = std::exp(-2.0 * std::numbers::pi * 20.0 / 48000.0);
    const Case cases[] = {
        {8, 0.0f, 0.5 * g, 0.0},
        {8, 100.0f, 0.0, 0.5 * g},
        {8, 50.0f, 0.25 * g, 0.25 * g},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " cross feed " << c.crossFeed);
        ExpandedFxParameters p = cleanEcho(125.0f);
        p.controls[kFeedback] = 50.0f;
        p.detail[kRepeatTone] = 20000.0f;
        p.detail[kCrossFeed] = c.crossFeed;
        auto slot = makeSlot(48000.0, FxType::Echo, p);
        const Stereo out = run(*slot, impulse(12100), std::vector<float>(12100, 0.0f));
        EXPECT_EQ(out.left[6000], 1.0f);
        EXPECT_EQ(out.right[6000], 0.0f);
        // The low cut's undershoot after the first echo feeds back a little too:
        // at most c = 0.0026 of the repeat, well inside 2e-3.
        EXPECT_NEAR(out.left[12000], c.left, 2e-3);
        EXPECT_NEAR(out.right[12000], c.right, 2e-3);
    }

    // Filter Pong with CROSS FEED 0: everything the left echo repeats lands on the right.
    ExpandedFxParameters p = defaultsOf(FxType::Echo);
    p.mode = 7;
    p.controls[kTime] = 125.0f;
    p.controls[kFeedback] = 60.0f;
    p.controls[kSpread] = 0.0f;
    p.detail[kCrossFeed] = 0.0f;
    auto slot = makeSlot(48000.0, FxType::Echo, p);
    const Stereo out = run(*slot, impulse(13000), std::vector<float>(13000, 0.0f));
    const double firstLeft = energy(out.left, 5900, 6900);
    const double secondLeft = energy(out.left, 11900, 12900);
    const double secondRight = energy(out.right, 11900, 12900);
    EXPECT_GT(firstLeft, 1e-3);
    EXPECT_EQ(energy(out.right, 0, 11900), 0.0);
    EXPECT_GT(secondRight, 1e-3 * firstLeft);
    EXPECT_LT(secondLeft, 1e-6 * secondRight);
}

TEST(ExpandedFxEcho, ReverseGrainsMatchTheirWindowedReads)
{
    // Mode 2 at 8 kHz with TIME 1 ms (8 samples): grains are at least 16 samples.
    // Frame n reads sin^2(pi y / 16) x(2y + 1) + sin^2(pi y' / 16) x(2y' + 1), y = n mod
    // 16, y' = (y + 8) mod 16, where x(j) is the input j frames back, then the tone
    // low-pass (20 kHz clamped to 3.6 kHz).
    ExpandedFxParameters p = defaultsOf(FxType::Echo);
    p.mode = 2;
    p.controls[kTime] = 1.0f;
    p.controls[kTone] = 20000.0f;
    p.controls[kFeedback] = 0.0f;
    p.controls[kSpread] = 0.0f;
    auto slot = makeSlot(8000.0, FxType::Echo, p);
    const std::size_t length = 300;
    std::vector<float> input(length);
    for (std::size_t n = 0; n < length; ++n)
        input[n] = 0.5f * std::sin(0.37f * static_cast<float>(n)) + 0.1f;
    const Stereo out = run(*slot, input, input);
    const auto back = [&](std::size_t n, int j) {
        return static_cast<int>(n) - j >= 0 ? static_cast<double>(input[n - static_cast<std::size_t>(j)]) : 0.0;
    };
    std::vector<double> grains(length);
    for (std::size_t n = 0; n < length; ++n) {
        const int y = static_cast<int>(n % 16);
        const int y2 = (y + 8) % 16;
        const double w1 = std::pow(std::sin(std::numbers::pi * y / 16.0), 2.0);
        const double w2 = std::pow(std::sin(std::numbers::pi * y2 / 16.0), 2.0);
        grains[n] = w1 * back(n, 2 * y + 1) + w2 * back(n, 2 * y2 + 1);
    }
    const std::vector<double> expected = onePole(grains, 3600.0, 8000.0);
    for (std::size_t n = 0; n < length; ++n)
        ASSERT_NEAR(out.left[n], expected[n], 2e-6) << n;
}

TEST(ExpandedFxEcho, RegenerationIsHeldByItsSoftLimiter)
{
    // REGEN 100 % with FEEDBACK 94 % lifts the loop gain to 1.18; the soft limiter
    // 1 / (1 + 0.8 r |v|) holds the repeats near 0.225 (where 1.18 / (1 + 0.8 v) = 1),
    // far below the hard limit 32. CHARACTER 0 keeps the drive out of the loop.
    ExpandedFxParameters p = defaultsOf(FxType::Echo);
    p.controls[kTime] = 50.0f;
    p.controls[kFeedback] = 94.0f;
    p.controls[kCharacter] = 0.0f;
    p.detail[kRegen] = 100.0f;
    p.detail[kRise] = 100.0f;
    auto slot = makeSlot(8000.0, FxType::Echo, p);
    std::vector<float> input(80000, 0.0f);
    for (std::size_t n = 0; n < 400; ++n)
        input[n] = 0.9f * std::sin(0.2f * static_cast<float>(n));
    const Stereo out = run(*slot, input, input);
    float peak = 0.0f;
    for (std::size_t n = 40000; n < out.left.size(); ++n)
        peak = std::max(peak, std::fabs(out.left[n]));
    EXPECT_GT(peak, 0.01f);  // still ringing after 5 s: the loop gain is above 1
    EXPECT_LT(peak, 4.0f);
}

TEST(ExpandedFxEcho, DuckingFollowsTheInputOnlyInDuckedMode)
{
    std::vector<float> input(24000);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = 0.5f * std::sin(0.05f * static_cast<float>(n));
    const auto level = [&](int mode, float duck) {
        ExpandedFxParameters p = defaultsOf(FxType::Echo);
        p.mode = mode;
        p.controls[kDuck] = duck;
        p.controls[kTime] = 100.0f;
        auto slot = makeSlot(48000.0, FxType::Echo, p);
        const Stereo out = run(*slot, input, input);
        return std::sqrt(energy(out.left, 12000, 24000));
    };
    // The 2 ms / 120 ms follower sits near the 0.5 peak, so DUCK 100 divides the wet
    // level by about 1 + 0.2 x 0.5 x 100 = 11.
    const double ratio = level(5, 100.0f) / level(5, 0.0f);
    EXPECT_GT(ratio, 1.0 / 13.0);
    EXPECT_LT(ratio, 1.0 / 9.0);
    EXPECT_EQ(level(6, 100.0f), level(6, 0.0f));  // only mode 5 ducks
}

TEST(ExpandedFxEcho, RepeatDiffusionZeroEmptiesTheDiffuser)
{
    auto used = makeSlot(48000.0, FxType::Echo, defaultsOf(FxType::Echo));
    auto fresh = makeSlot(48000.0, FxType::Echo, defaultsOf(FxType::Echo));
    for (int n = 0; n < 3000; ++n)
        used->diffuseRepeats(0, 0.3f * std::sin(0.1f * static_cast<float>(n)), 0.8f);
    EXPECT_EQ(used->diffuseRepeats(0, 0.7f, 0.0f), 0.7f);
    // Raising it again starts from silence: the same as a diffuser never used.
    for (int n = 0; n < 3000; ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        ASSERT_EQ(used->diffuseRepeats(0, x, 0.8f), fresh->diffuseRepeats(0, x, 0.8f)) << n;
    }
}

TEST(ExpandedFxEcho, EchoDiffuserEmptiesAtZeroExceptForResonance)
{
    // For the Resonance type the diffuser runs even at amount 0 (returning its input),
    // so its lines keep what they were given; for every other type amount 0 empties it.
    for (FxType type : {FxType::Resonance, FxType::Echo}) {
        SCOPED_TRACE(static_cast<int>(type));
        auto slot = makeSlot(48000.0, type, defaultsOf(type));
        for (int n = 0; n < 2000; ++n)
            ASSERT_EQ(slot->diffuseEcho(1, 0.5f, 0.0f), 0.5f);
        float tail = 0.0f;
        for (int n = 0; n < 1000; ++n)
            tail = std::max(tail, std::fabs(slot->diffuseEcho(1, 0.0f, 0.5f)));
        if (type == FxType::Resonance)
            EXPECT_GT(tail, 0.01f);
        else
            EXPECT_EQ(tail, 0.0f);
    }
}

TEST(ExpandedFxEcho, EveryModeStaysFiniteAndDeterministic)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> left(20000), right(20000);
    for (std::size_t n = 0; n < left.size(); ++n) {
        left[n] = dist(rng);
        right[n] = n % 5000 < 100 ? dist(rng) : 0.0f;
    }
    for (int mode = 0; mode < 10; ++mode) {
        SCOPED_TRACE(mode);
        ExpandedFxParameters p = defaultsOf(FxType::Echo);
        p.mode = mode;
        p.cubicReads = mode % 2 == 0;
        p.controls[kTime] = 40.0f;
        p.controls[kFeedback] = 90.0f;
        p.detail[kMotionDepth] = 3.0f;
        p.detail[kDrive] = 12.0f;
        p.detail[kRepeatDiffusion] = 60.0f;
        p.detail[kCrossFeed] = 30.0f;
        auto slot = makeSlot(48000.0, FxType::Echo, p);
        const Stereo first = run(*slot, left, right);
        for (std::size_t n = 0; n < first.left.size(); ++n) {
            ASSERT_TRUE(std::isfinite(first.left[n]) && std::fabs(first.left[n]) <= 32.0f) << n;
            ASSERT_TRUE(std::isfinite(first.right[n]) && std::fabs(first.right[n]) <= 32.0f) << n;
        }
        EXPECT_GT(energy(first.left, 10000, 20000), 1e-3);
        slot->reset();
        const Stereo second = run(*slot, left, right);
        EXPECT_EQ(first.left, second.left);
        EXPECT_EQ(first.right, second.right);
    }
}

}  // namespace
