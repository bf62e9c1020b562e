// The Spectrum chorus (type 37): the inverse mode through the slot, the fixed reads at
// zero depth, the setter's defaults and the runaway guard.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/primitives/CoreFxSpec.h"
#include "modules/fx/expanded/SpectrumChorus.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using orvane::SpectrumChorus;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum
{
    kDelay = 0,
    kDepth,
    kRate,
    kFeedback,
    kStereo,
    kTriangle,
    kStartPhase
};

TEST(SpectrumChorus, InverseChorusIsTheExactNegation)
{
    const std::vector<std::pair<int, double>> settings{{kDelay, 7.0},      {kDepth, 4.0},  {kRate, 1.3},
                                                       {kFeedback, 60.0},  {kStereo, 1.0}, {kTriangle, 1.0},
                                                       {kStartPhase, 45.0}};
    auto phase = makeSlot(48000.0, FxType::SpectrumMotion, engineSettings(FxType::SpectrumMotion, 0, settings));
    auto inverse = makeSlot(48000.0, FxType::SpectrumMotion, engineSettings(FxType::SpectrumMotion, 1, settings));
    const Stereo in = noisePair(6000, 21);
    const Stereo a = run(*phase, in.left, in.right);
    const Stereo b = run(*inverse, in.left, in.right);
    EXPECT_GT(energy(a.left, 1000, 6000), 100.0);
    for (std::size_t n = 0; n < in.left.size(); ++n) {
        ASSERT_EQ(b.left[n], -a.left[n]) << "frame " << n;
        ASSERT_EQ(b.right[n], -a.right[n]) << "frame " << n;
    }
}

TEST(SpectrumChorus, TheSlotRunsItWithItsMappedControls)
{
    // The slot hands the chorus its mapped controls: the times in ms, FEEDBACK in %
    // as a share, the two switches at one half.
    constexpr double rate = 44100.0;
    struct Case
    {
        std::vector<std::pair<int, double>> physical;
        bool stereo;
        bool triangle;
        double feedback;
    };
    const std::vector<Case> cases{
        {{}, true, false, 0.115},
        {{{kDelay, 3.0},
          {kDepth, 9.0},
          {kRate, 4.5},
          {kFeedback, 90.0},
          {kStereo, 0.0},
          {kTriangle, 1.0},
          {kStartPhase, -200.0}},
         false,
         true,
         0.9},
        {{{kDelay, 20.0}, {kDepth, 0.0}, {kFeedback, 0.0}, {kStereo, 0.6}, {kTriangle, 0.4}}, true, false, 0.0},
    };
    const Stereo in = noisePair(4000, 5);
    for (const Case& c : cases) {
        const ExpandedFxParameters p = engineSettings(FxType::SpectrumMotion, 0, c.physical);
        auto slot = makeSlot(rate, FxType::SpectrumMotion, p);
        const orvane::CoreFxSpec spec = orvane::coreFxSpec(37, 0);
        const auto value = [&](int i) {
            return orvane::mapCoreControl(spec.controls[static_cast<std::size_t>(i)],
                                          p.controls[static_cast<std::size_t>(i)]);
        };
        EXPECT_NEAR(value(kFeedback) / 100.0, c.feedback, 1e-6);
        SpectrumChorus byHand;
        byHand.prepare(rate);
        byHand.set(c.stereo, c.triangle, value(kDelay), value(kDepth), value(kRate), value(kFeedback) / 100.0,
                   value(kStartPhase));
        const Stereo out = run(*slot, in.left, in.right);
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            float l = in.left[n], r = in.right[n];
            byHand.process(l, r);
            ASSERT_EQ(out.left[n], l) << "frame " << n;
            ASSERT_EQ(out.right[n], r) << "frame " << n;
        }
    }
}

TEST(SpectrumChorus, AtZeroDepthBothLinesReadFixedDelays)
{
    // DEPTH 0, no feedback: an impulse comes back twice, from line A at DELAY and from
    // line B floor(0.005 x rate) + 1 frames later. A whole-frame delay leaves the
    // all-pass interpolator exact, so each arrival starts on its frame with the first
    // sample of the 10 kHz low-pass's response, g x 0.7071.
    constexpr double rate = 48000.0;
    SpectrumChorus chorus;
    chorus.prepare(rate);
    chorus.set(true, false, 10.0, 0.0, 1.0, 0.0, 0.0);
    std::vector<float> y(1200);
    for (std::size_t n = 0; n < y.size(); ++n) {
        float l = n == 0 ? 1.0f : 0.0f, r = l;
        chorus.process(l, r);
        y[n] = l;
    }
    const double t = std::tan(3.14159265358979323846 * 10000.0 / rate);
    const double first = 0.7071067811865476 * t / (1.0 + t);
    EXPECT_EQ(energy(y, 0, 480), 0.0);
    EXPECT_NEAR(y[480], first, 1e-7);
    EXPECT_LT(std::fabs(y[720]), 1e-12);  // line A has died away (its pole is at 0.13)
    EXPECT_NEAR(y[721], first, 1e-7);
}

TEST(SpectrumChorus, NonFiniteSettingsTakeTheDefaults)
{
    // DELAY 13.1 ms, DEPTH 2.2 ms, RATE 0.58 Hz, no feedback, START PHASE 0.
    const Stereo in = noisePair(3000, 2);
    const auto render = [&](double delay, double depth, double hz, double feedback, double start) {
        SpectrumChorus chorus;
        chorus.prepare(44100.0);
        chorus.set(true, false, delay, depth, hz, feedback, start);
        Stereo out = in;
        for (std::size_t n = 0; n < in.left.size(); ++n)
            chorus.process(out.left[n], out.right[n]);
        return out;
    };
    const Stereo defaults = render(13.1, 2.2, 0.58, 0.0, 0.0);
    for (const double bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        const Stereo out = render(bad, bad, bad, bad, bad == kInf ? kNaN : bad);
        EXPECT_EQ(out.left, defaults.left);
        EXPECT_EQ(out.right, defaults.right);
    }
    // A negative feedback counts as none.
    EXPECT_EQ(render(13.1, 2.2, 0.58, -1.0, 0.0).left, defaults.left);
}

TEST(SpectrumChorus, RunawayFeedbackClearsTheChorusForOneSilentFrame)
{
    // A value beyond 1e12 reaching a line clears lines, filters and LFO: that frame is
    // silent, and from the next one the chorus runs as if freshly prepared.
    SpectrumChorus chorus;
    SpectrumChorus fresh;
    for (SpectrumChorus* c : {&chorus, &fresh}) {
        c->prepare(48000.0);
        c->set(true, true, 5.0, 3.0, 2.0, 0.9, 30.0);
    }
    const Stereo in = noisePair(4000, 6);
    for (std::size_t n = 0; n < 2000; ++n) {
        float l = in.left[n], r = in.right[n];
        chorus.process(l, r);
    }
    for (const float huge : {2e12f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(huge);
        float l = 0.5f, r = huge;
        chorus.process(l, r);
        EXPECT_EQ(l, 0.0f);
        EXPECT_EQ(r, 0.0f);
        fresh.reset();
        for (std::size_t n = 2000; n < 4000; ++n) {
            float la = in.left[n], ra = in.right[n], lb = la, rb = ra;
            chorus.process(la, ra);
            fresh.process(lb, rb);
            ASSERT_EQ(la, lb) << "frame " << n;
            ASSERT_EQ(ra, rb) << "frame " << n;
        }
    }
    // Just below the guard nothing is cleared.
    float l = 0.0f, r = 9e11f;
    chorus.process(l, r);
    EXPECT_NE(r, 0.0f);
}

}  // namespace
