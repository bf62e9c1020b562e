// TapField (type 31) driven through the slot as a host drives it: where its taps
// land and how loud they are, against a slow reference of the tap cloud; the duck,
// the swell and chop of its input pre-stage, and the DC-free feedback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

using enum orvane::ExpandedFxTapField::Control;

// A cloud without diffusion, feedback, swell or chop: what comes out is the taps
// through the tone low-pass.
ExpandedFxParameters dryCloud(int mode, float taps, float lengthMs)
{
    ExpandedFxParameters p = defaultsOf(FxType::TapField);
    p.mode = mode;
    p.controls[kTaps] = taps;
    p.controls[kLength] = lengthMs;
    p.controls[kDiffusion] = 0.0f;
    p.controls[kFeedback] = 0.0f;
    p.controls[kTone] = 20000.0f;
    p.controls[kSpread] = 0.0f;
    p.controls[kWidth] = 100.0f;
    return p;
}

std::size_t firstNonZero(const std::vector<float>& x)
{
    return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin());
}

TEST(ExpandedFxTapField, OneTapStartsExactlyAtLengthSpreadAndPredelay)
{
    // Left LENGTH x (1 - 0.005 SPREAD) + PREDELAY, right with 1 + 0.005 SPREAD.
    struct Case
    {
        double rate;
        float lengthMs;
        float spread;
        float predelayMs;
        bool cubic;
        std::size_t left;
        std::size_t right;
    };
    const Case cases[] = {
        {48000.0, 100.0f, 25.0f, 10.0f, false, 4680, 5880},
        {48000.0, 100.0f, 25.0f, 10.0f, true, 4680, 5880},
        {44100.0, 200.0f, -50.0f, 0.0f, false, 11025, 6615},
        {8000.0, 4000.0f, 90.0f, 1000.0f, true, 25600, 54400},  // the longest tap of all
        {96000.0, 1.0f, 0.0f, 0.0f, false, 96, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lengthMs << " ms, SPREAD " << c.spread << ", PREDELAY " << c.predelayMs
                                        << " at " << c.rate << (c.cubic ? " cubic" : ""));
        ExpandedFxParameters p = dryCloud(0, 1.0f, c.lengthMs);
        p.controls[kSpread] = c.spread;
        p.controls[kPredelay] = c.predelayMs;
        p.cubicReads = c.cubic;
        auto slot = makeSlot(c.rate, FxType::TapField, p);
        const std::size_t length = std::max(c.left, c.right) + 10;
        const Stereo out = run(*slot, impulse(length), impulse(length));
        EXPECT_EQ(firstNonZero(out.left), c.left);
        EXPECT_EQ(firstNonZero(out.right), c.right);
        // The single tap has gain 1: its first sample is the tone low-pass's step.
        const float step = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 20000.0f / static_cast<float>(c.rate));
        if (20000.0 < 0.45 * c.rate) {
            EXPECT_FLOAT_EQ(out.left[c.left], step);
        }
    }
}

// One weight of the tap cloud: `weight` on the input `lag` frames back.
struct Weight
{
    std::size_t lag;
    double weight;
};

// The tap cloud worked out from the layout rules in double: taps on
// b^(2^(SPACING / 50)) of LENGTH (snapped to sixteenths on the grid), levels
// exp(-0.035 TAPER (b - 0.5)) panned by the golden angle and normalised per side, each
// spread over the frames around it by the linear or Catmull-Rom read.
std::vector<Weight> cloudWeights(const ExpandedFxParameters& p, double rate, int side)
{
    const auto& c = p.controls;
    const int n = static_cast<int>(std::round(c[kTaps]));
    const double exponent = std::exp2(c[kSpacing] * 0.02);
    const double sign = side == 0 ? -1.0 : 1.0;
    std::vector<double> gains;
    std::vector<double> delays;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double b = n < 2 ? 1.0 : static_cast<double>(i) / (n - 1);
        double t = std::pow(b, exponent);
        if (p.mode == 1)
            t = std::round(16.0 * t) / 16.0;
        t *= c[kLength];
        const double pan = std::sin(2.3999631 * i) * c[kWidth] * 0.01;
        delays.push_back((t * (1.0 + sign * 0.005 * c[kSpread]) + c[kPredelay]) * (rate / 1000.0));
        gains.push_back(std::exp((b - 0.5) * -0.035 * c[kTaper]) * (1.0 + sign * 0.6 * pan));
        sum += gains.back();
    }
    std::vector<Weight> weights;
    for (std::size_t i = 0; i < delays.size(); ++i) {
        const double d = static_cast<float>(delays[i]);  // the slot keeps delays in float
        const auto whole = static_cast<std::size_t>(d);
        const double f = static_cast<float>(d - static_cast<double>(whole));
        const double g = gains[i] / sum;
        if (p.cubicReads && whole >= 1) {
            weights.push_back({whole - 1, g * 0.5 * (-f + 2.0 * f * f - f * f * f)});
            weights.push_back({whole, g * (1.0 + 0.5 * (-5.0 * f * f + 3.0 * f * f * f))});
            weights.push_back({whole + 1, g * 0.5 * (f + 4.0 * f * f - 3.0 * f * f * f)});
            weights.push_back({whole + 2, g * 0.5 * (-f * f + f * f * f)});
        } else {
            weights.push_back({whole, g * (1.0 - f)});
            weights.push_back({whole + 1, g * f});
        }
    }
    return weights;
}

// The cloud on an input, through the tone low-pass and the mid/side width.
Stereo referenceCloud(const ExpandedFxParameters& p, double rate, const Stereo& in)
{
    const auto& c = p.controls;
    const std::vector<Weight> weights[2] = {cloudWeights(p, rate, 0), cloudWeights(p, rate, 1)};
    const std::vector<float>* inputs[2] = {&in.left, &in.right};
    const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * std::min<double>(c[kTone], 0.45 * rate) / rate);
    const std::size_t length = in.left.size();
    Stereo out{std::vector<float>(length), std::vector<float>(length)};
    double state[2] = {0.0, 0.0};
    for (std::size_t k = 0; k < length; ++k) {
        for (int side = 0; side < 2; ++side) {
            double sum = 0.0;
            for (const Weight& w : weights[side])
                if (w.lag <= k)
                    sum += w.weight * (*inputs[side])[k - w.lag];
            state[side] += a * (sum - state[side]);
        }
        const double mid = (state[0] + state[1]) / 2.0;
        const double s = c[kWidth] * 0.01 * (state[0] - state[1]) / 2.0;
        out.left[k] = static_cast<float>(mid + s);
        out.right[k] = static_cast<float>(mid - s);
    }
    return out;
}

TEST(ExpandedFxTapField, TheCloudMatchesItsLayoutOnTheFreeAndTheRhythmicGrid)
{
    // 160 ms at 48 kHz: a sixteenth of LENGTH is 480 frames, so the grid's taps fall
    // on whole frames and several coincide.
    struct Case
    {
        int mode;
        float taps;
        float spacing;
        float taper;
        float width;
        float spread;
        float predelayMs;
        float tone;
    };
    const Case cases[] = {
        {0, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20000.0f},            // linear spacing, mono
        {1, 5.0f, 60.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20000.0f},           // 0, 1, 3, 8, 16 sixteenths
        {1, 64.0f, 30.0f, -100.0f, 70.0f, 10.0f, 5.0f, 3000.0f},      // coinciding grid taps
        {0, 8.0f, -50.0f, 60.0f, 100.0f, -30.0f, 2.5f, 9000.0f},      // taps crowded late, fractional
        {0, 63.5f, 100.0f, 100.0f, 35.0f, 90.0f, 0.0f, 500.0f},       // TAPS rounds to 64
        {1, 2.5f, -100.0f, -40.0f, 100.0f, -90.0f, 20.0f, 20000.0f},  // TAPS rounds to 3
    };
    const double rate = 48000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " TAPS " << c.taps << " SPACING " << c.spacing
                                        << " TAPER " << c.taper << " WIDTH " << c.width);
        ExpandedFxParameters p = dryCloud(c.mode, c.taps, 160.0f);
        p.controls[kSpacing] = c.spacing;
        p.controls[kTaper] = c.taper;
        p.controls[kWidth] = c.width;
        p.controls[kSpread] = c.spread;
        p.controls[kPredelay] = c.predelayMs;
        p.controls[kTone] = c.tone;
        auto slot = makeSlot(rate, FxType::TapField, p);
        const std::size_t length = 16000;
        const Stereo in{impulse(length), impulse(length)};
        const Stereo out = run(*slot, in.left, in.right);
        const Stereo expected = referenceCloud(p, rate, in);
        for (std::size_t n = 0; n < length; ++n) {
            ASSERT_NEAR(out.left[n], expected.left[n], 2e-6) << n;
            ASSERT_NEAR(out.right[n], expected.right[n], 2e-6) << n;
        }
    }
}

TEST(ExpandedFxTapField, ALongRunReadsEveryTapLinearlyOrCubically)
{
    // Noise through 64 taps for longer than the farthest tap: the reads before and
    // after every tap's frames have been written give the reference cloud. Cubic
    // reads need two written frames past a tap, so until the farthest tap has them
    // the slot reads some taps linearly; the comparison starts once the tone
    // low-pass has forgotten those frames. At 8 kHz the run passes the end of the
    // 6.9 s history, so the taps also read across its wrap point.
    struct Case
    {
        double rate;
        std::size_t frames;
        bool cubic;
    };
    const Case cases[] = {{44100.0, 12000, false}, {44100.0, 12000, true}, {8000.0, 60000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.cubic ? " cubic" : " linear"));
        const Stereo in = noisePair(c.frames, 31);
        ExpandedFxParameters p = dryCloud(0, 64.0f, 150.0f);
        p.controls[kSpacing] = 40.0f;
        p.controls[kSpread] = -20.0f;
        p.controls[kPredelay] = 3.3f;
        p.controls[kWidth] = 60.0f;
        p.cubicReads = c.cubic;
        auto slot = makeSlot(c.rate, FxType::TapField, p);
        const Stereo out = run(*slot, in.left, in.right);
        const Stereo expected = referenceCloud(p, c.rate, in);
        const std::size_t from = c.cubic ? static_cast<std::size_t>((150.0 * 1.1 + 3.3) * c.rate / 1000.0) + 40 : 0;
        for (std::size_t n = from; n < in.left.size(); ++n) {
            ASSERT_NEAR(out.left[n], expected.left[n], 2e-6) << n;
            ASSERT_NEAR(out.right[n], expected.right[n], 2e-6) << n;
        }
    }
}

TEST(ExpandedFxTapField, DuckScalesBy1Over1PlusAFifthOfEnvelopeTimesDuck)
{
    // A settled input of 1 holds the input envelope at 1: DUCK 100 scales by 1/21,
    // DUCK 50 by 1/11.
    const double rate = 48000.0;
    const std::vector<float> ones(24000, 1.0f);
    ExpandedFxParameters p = dryCloud(0, 1.0f, 10.0f);
    auto plain = makeSlot(rate, FxType::TapField, p);
    const Stereo reference = run(*plain, ones, ones);
    for (const float duck : {100.0f, 50.0f}) {
        p.controls[kDuck] = duck;
        auto ducked = makeSlot(rate, FxType::TapField, p);
        const Stereo out = run(*ducked, ones, ones);
        EXPECT_NEAR(reference.left.back(), 1.0f, 1e-5);
        EXPECT_NEAR(out.left.back() / reference.left.back(), 1.0 / (1.0 + 0.2 * duck), 1e-5) << duck;
        EXPECT_NEAR(out.right.back() / reference.right.back(), 1.0 / (1.0 + 0.2 * duck), 1e-5) << duck;
    }
}

TEST(ExpandedFxTapField, SwellRisesWithAQuarterOfSwellAndRestartsAfterTwentyMsOfSilence)
{
    // The history holds the input times the swell: with SWELL 400 ms it rises with a
    // 100 ms time constant. Delay 1 reads the frame just processed.
    const double rate = 48000.0;
    ExpandedFxParameters p = dryCloud(0, 4.0f, 50.0f);
    p.controls[kSwell] = 400.0f;
    auto slot = makeSlot(rate, FxType::TapField, p);
    const double c = 1.0 - std::exp(-1.0 / (0.1 * rate));
    const auto frame = [&](float x) {
        float l = x, r = -x;
        slot->processSample(l, r);
        return slot->readInteger(0, 1);
    };
    // Delay 1 holds the frame just processed from the second frame on.
    frame(0.5f);
    for (int n = 1; n < 9600; ++n) {
        const float stored = frame(0.5f);
        ASSERT_NEAR(stored, 0.5 * (1.0 - std::pow(1.0 - c, n + 1)), 1e-5) << n;
        ASSERT_EQ(slot->readInteger(1, 1), -stored);
    }
    // 19 ms of silence keeps the swell where it was...
    for (int n = 0; n < 912; ++n)
        frame(0.0f);
    const double level = 1.0 - std::pow(1.0 - c, 9600 + 912 + 1);
    EXPECT_NEAR(frame(0.5f), 0.5 * level, 1e-4);
    // ...20 ms of it (960 frames under 1e-4) lets the next sound swell in from nothing.
    for (int n = 0; n < 960; ++n)
        frame(n % 2 == 0 ? 9e-5f : -9e-5f);
    EXPECT_NEAR(frame(0.5f), 0.5 * c, 1e-7);
    EXPECT_NEAR(frame(0.5f), 0.5 * (1.0 - (1.0 - c) * (1.0 - c)), 1e-7);

    // SWELL 0 lets the input in at once.
    p.controls[kSwell] = 0.0f;
    slot = makeSlot(rate, FxType::TapField, p);
    frame(0.25f);
    EXPECT_EQ(frame(0.25f), 0.25f);
}

TEST(ExpandedFxTapField, ChopMultipliesTheStoredInputByARaisedSine)
{
    // CHOP DEPTH 100 at 2 Hz: the stored input is 1 - (sin(2 pi 2 t) + 1) / 2; at 60
    // the gain runs from 1 down to 0.4.
    const double rate = 8000.0;
    for (const float depth : {100.0f, 60.0f}) {
        ExpandedFxParameters p = dryCloud(0, 8.0f, 300.0f);
        p.controls[kChopDepth] = depth;
        p.controls[kChopRate] = 2.0f;
        auto slot = makeSlot(rate, FxType::TapField, p);
        for (int n = 0; n < 8000; ++n) {
            float l = 0.8f, r = 0.8f;
            slot->processSample(l, r);
            const double sine = std::sin(2.0 * std::numbers::pi * 2.0 * n / rate);
            if (n > 0) {
                ASSERT_NEAR(slot->readInteger(0, 1), 0.8 * (1.0 - 0.005 * depth * (sine + 1.0)), 2e-6)
                    << depth << " " << n;
            }
        }
    }
}

TEST(ExpandedFxTapField, FeedbackRepeatsTheCloudWithoutBuildingUpDc)
{
    const double rate = 48000.0;
    // Repeats every LENGTH, each FEEDBACK times the last: doubling FEEDBACK leaves the
    // first pass alone and doubles the second exactly.
    ExpandedFxParameters p = dryCloud(0, 1.0f, 50.0f);
    const std::size_t d = 2400;
    std::vector<Stereo> outs;
    for (const float feedback : {25.0f, 50.0f}) {
        p.controls[kFeedback] = feedback;
        auto slot = makeSlot(rate, FxType::TapField, p);
        outs.push_back(run(*slot, impulse(4 * d), impulse(4 * d)));
    }
    const auto peak = [](const std::vector<float>& x, std::size_t from, std::size_t to) {
        return *std::max_element(x.begin() + static_cast<std::ptrdiff_t>(from),
                                 x.begin() + static_cast<std::ptrdiff_t>(to));
    };
    EXPECT_EQ(firstNonZero(outs[0].left), d);
    EXPECT_EQ(peak(outs[0].left, d, 2 * d), peak(outs[1].left, d, 2 * d));
    EXPECT_NEAR(peak(outs[1].left, 2 * d, 3 * d) / peak(outs[0].left, 2 * d, 3 * d), 2.0, 1e-4);
    EXPECT_NEAR(peak(outs[1].left, 3 * d, 4 * d) / peak(outs[0].left, 3 * d, 4 * d), 4.0, 1e-3);

    // A steady input: without its DC the feedback leaves the history at the input
    // (fed back whole, 85 % would build up to 1 / 0.15 = 6.7 times).
    p.controls[kFeedback] = 85.0f;
    p.controls[kDiffusion] = 100.0f;
    auto slot = makeSlot(rate, FxType::TapField, p);
    const std::vector<float> ones(96000, 0.5f);
    run(*slot, ones, ones);
    EXPECT_NEAR(slot->readInteger(0, 1), 0.5f, 1e-3);
    EXPECT_NEAR(slot->readInteger(1, 1), 0.5f, 1e-3);
}

}  // namespace
