// The pitched echo (type 44) through the slot, as an owner runs it: a plain delay at
// no shift, the shift itself, the delay and grain limits, tempo sync, repeatable
// renders, a new rate, and the echo's use of the slot's history.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

#include "modules/fx/expanded/SpectrumPitchEcho.h"
#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using orvane::SpectrumPitchEcho;

enum
{
    kTime = 0,
    kPitch,
    kFeedback,
    kJitter,
    kLowCut,
    kHighCut,
    kTimeOffset,
    kDetune
};

ExpandedFxParameters echo(int mode, const std::vector<std::pair<int, double>>& physical)
{
    return engineSettings(FxType::SpectrumPitchEcho, mode, physical);
}

// The physical value the slot maps control i of `p` to.
float physicalOf(const ExpandedFxParameters& p, int i)
{
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(44, p.mode);
    return static_cast<float>(
        orvane::mapCoreControl(spec.controls[static_cast<std::size_t>(i)], p.controls[static_cast<std::size_t>(i)]));
}

// Power of x[from, to) at one frequency (Hann window), by Goertzel's recursion.
double goertzel(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate)
{
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    const double n = static_cast<double>(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - from) / n);
        const double s = window * x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(SpectrumPitchEcho, NoShiftIsAPlainDelayWithFeedbackThroughTheToneFilters)
{
    // PITCH 0, DETUNE 0, JITTER 0 in "Standard": each channel is history read at
    // 1 + TIME x rate / 1000 frames (+-TIME OFFSET / 2), heard through the main tone
    // filters and fed back through them. A reference delay line with a second echo's
    // filters (the same design) must agree.
    constexpr double rate = 48000.0;
    const ExpandedFxParameters p = echo(0, {{kTime, 10.0},
                                            {kPitch, 0.0},
                                            {kFeedback, 60.0},
                                            {kJitter, 0.0},
                                            {kLowCut, 200.0},
                                            {kHighCut, 5000.0},
                                            {kTimeOffset, 4.0},
                                            {kDetune, 0.0}});
    auto slot = makeSlot(rate, FxType::SpectrumPitchEcho, p);
    const Stereo in = noisePair(3000, 5);
    const Stereo out = run(*slot, in.left, in.right);

    SpectrumPitchEcho filters;
    filters.prepare(rate);
    SpectrumPitchEcho::Controls c{};
    for (int i = 0; i < 8; ++i)
        c[static_cast<std::size_t>(i)] = physicalOf(p, i);
    filters.set(c, 0, 1000000);
    const double time = c[kTime];
    const double offset = c[kTimeOffset];
    const double feedback = c[kFeedback] / 100.0;
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel == 0 ? "left" : "right");
        const double delay = 1.0 + (time + (channel == 0 ? -offset : offset) / 2.0) * rate / 1000.0;
        const auto whole = static_cast<std::size_t>(delay);
        const double f = delay - static_cast<double>(whole);
        std::vector<double> line;  // what the history holds, frame by frame
        const std::vector<float>& x = channel == 0 ? in.left : in.right;
        const std::vector<float>& y = channel == 0 ? out.left : out.right;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const auto at = [&](std::size_t back) { return back <= n && back >= 1 ? line[n - back] : 0.0; };
            const double read = at(whole) + f * (at(whole + 1) - at(whole));
            const float heard = filters.tone(SpectrumPitchEcho::Main, channel, static_cast<float>(read));
            ASSERT_NEAR(y[n], heard, 2e-5) << "frame " << n;
            line.push_back(x[n] + feedback * heard);
        }
        EXPECT_GT(energy(y, 0, y.size()), 10.0);  // the repeats are there
    }
}

TEST(SpectrumPitchEcho, TwelveSemitonesUpDoublesASine)
{
    // A 440 Hz sine comes back at 880 Hz, with cubic reads (the band-limited kernel
    // above ratio 1.02) and without.
    constexpr double rate = 48000.0;
    for (const bool cubic : {false, true}) {
        SCOPED_TRACE(cubic ? "kernel reads" : "slot reads");
        ExpandedFxParameters p = echo(
            0, {{kTime, 50.0}, {kPitch, 12.0}, {kFeedback, 0.0}, {kJitter, 0.0}, {kLowCut, 20.0}, {kHighCut, 20000.0}});
        p.cubicReads = cubic;
        auto slot = makeSlot(rate, FxType::SpectrumPitchEcho, p);
        const std::vector<float> x = tone(24000, 440.0, rate, 0.5);
        const Stereo out = run(*slot, x, x);
        for (const std::vector<float>* y : {&out.left, &out.right}) {
            const double up = goertzel(*y, 8000, 24000, 880.0, rate);
            const double original = goertzel(*y, 8000, 24000, 440.0, rate);
            EXPECT_GT(10.0 * std::log10(up / original), 30.0);
            EXPECT_NEAR(response_test::sineLevelDb(*y, 8000, 24000), 20.0 * std::log10(0.5), 1.5);
        }
    }
}

TEST(SpectrumPitchEcho, DelaysAndGrainsStayWithinTheirLimits)
{
    // Delays within 8 .. the maximum, grains never shorter than 8 frames and never
    // longer than twice the delay's reach beyond 8.
    struct Case
    {
        double rate;
        float timeMs, offsetMs, pitch;
        std::int32_t maximum;
        double left, right;  // expected delays
    };
    const Case cases[] = {
        {48000.0, 0.0f, 20.0f, 0.0f, 100000, 8.0, 481.0},  // right: 1 + 10 ms x 48
        {48000.0, 2000.0f, 0.0f, 0.0f, 500, 500.0, 500.0},
        {8000.0, 16.0f, -20.0f, 24.0f, 100000, 1.0 + 26.0 * 8.0, 1.0 + 6.0 * 8.0},
        {384000.0, 2000.0f, 20.0f, -24.0f, 2649600, 1.0 + 1990.0 * 384.0, 1.0 + 2010.0 * 384.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, TIME " << c.timeMs);
        SpectrumPitchEcho e;
        e.prepare(c.rate);
        SpectrumPitchEcho::Controls k{};
        k[kTime] = c.timeMs;
        k[kTimeOffset] = c.offsetMs;
        k[kPitch] = c.pitch;
        k[kLowCut] = 20.0f;
        k[kHighCut] = 20000.0f;
        e.set(k, 1, c.maximum);
        EXPECT_NEAR(e.voiceDelay(SpectrumPitchEcho::LeftMain), c.left, 1e-6 * c.left);
        EXPECT_NEAR(e.voiceDelay(SpectrumPitchEcho::RightMain), c.right, 1e-6 * c.right);
        for (int v = 0; v < 4; ++v) {
            const double delay = e.voiceDelay(v);
            EXPECT_GE(delay, 8.0);
            EXPECT_LE(delay, std::max(8.0, static_cast<double>(c.maximum)));
            EXPECT_GE(e.voiceGrainLength(v), 8.0);
            EXPECT_LE(e.voiceGrainLength(v), std::max(2.0 * (delay - 8.0), 8.0));
        }
    }
    // At the smallest delay the grain is 8 frames.
    SpectrumPitchEcho e;
    e.prepare(48000.0);
    SpectrumPitchEcho::Controls k{};
    k[kPitch] = 7.0f;
    e.set(k, 0, 1000);
    EXPECT_EQ(e.voiceDelay(SpectrumPitchEcho::LeftMain), 8.0);
    EXPECT_EQ(e.voiceGrainLength(SpectrumPitchEcho::LeftMain), 8.0);

    // Through the slot at both ends of the rate range, every delay stays inside the
    // history: a long shifted, jittered echo keeps its output finite and bounded.
    for (const double rate : {8000.0, 384000.0}) {
        ExpandedFxParameters p = echo(2, {{kTime, 2000.0},
                                          {kPitch, -24.0},
                                          {kFeedback, 100.0},
                                          {kJitter, 500.0},
                                          {kTimeOffset, 20.0},
                                          {kDetune, 100.0}});
        p.cubicReads = true;
        auto slot = makeSlot(rate, FxType::SpectrumPitchEcho, p);
        const std::vector<float> x = tone(4000, 300.0, rate, 0.5);
        const Stereo out = run(*slot, x, x);
        for (std::size_t n = 0; n < x.size(); ++n)
            ASSERT_TRUE(std::isfinite(out.left[n]) && std::fabs(out.left[n]) <= 32.0f);
    }
}

TEST(SpectrumPitchEcho, TempoSyncSetsTimeByTheNoteWithinItsRange)
{
    // 120 BPM division 6: a quarter of a beat, 125 ms; 20 BPM division 12: 3000 ms,
    // limited to 2000; 400 BPM division 0: 9.375 ms, raised to 16.
    constexpr double rate = 8000.0;
    struct Case
    {
        double tempo;
        int division;
        double ms;
    };
    for (const Case& c : {Case{120.0, 6, 125.0}, Case{20.0, 12, 2000.0}, Case{400.0, 0, 16.0}}) {
        SCOPED_TRACE(testing::Message() << c.tempo << " BPM, division " << c.division);
        ExpandedFxParameters p = echo(
            0, {{kTime, 500.0}, {kPitch, 0.0}, {kFeedback, 0.0}, {kJitter, 0.0}, {kLowCut, 20.0}, {kHighCut, 20000.0}});
        p.tempoSync = true;
        p.tempo = c.tempo;
        p.syncDivision = c.division;
        auto slot = makeSlot(rate, FxType::SpectrumPitchEcho, p);
        const std::size_t delay = static_cast<std::size_t>(1.0 + c.ms * rate / 1000.0);
        const Stereo out = run(*slot, impulse(delay + 200), impulse(delay + 200));
        std::size_t loudest = 0;
        for (std::size_t n = 0; n < out.left.size(); ++n)
            if (std::fabs(out.left[n]) > std::fabs(out.left[loudest]))
                loudest = n;
        EXPECT_EQ(loudest, delay);
    }
}

TEST(SpectrumPitchEcho, RendersRepeatAfterResetAndAfterANewRate)
{
    // The jitter's random offsets restart from their seed at reset, so a render
    // repeats; a slot prepared at 48 kHz and again at 96 kHz sounds like one prepared
    // at 96 kHz (its delays, grains, jitter and filters recomputed at the new rate).
    const ExpandedFxParameters p = echo(1, {{kTime, 80.0},
                                            {kPitch, 5.0},
                                            {kFeedback, 70.0},
                                            {kJitter, 20.0},
                                            {kLowCut, 120.0},
                                            {kHighCut, 9000.0},
                                            {kTimeOffset, 6.0},
                                            {kDetune, 30.0}});
    const Stereo in = noisePair(30000, 9);
    auto slot = makeSlot(48000.0, FxType::SpectrumPitchEcho, p);
    const Stereo first = run(*slot, in.left, in.right);
    slot->reset();
    const Stereo second = run(*slot, in.left, in.right);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
    EXPECT_GT(energy(first.left, 10000, 30000), 100.0);

    slot->prepare(96000.0);
    auto fresh = makeSlot(96000.0, FxType::SpectrumPitchEcho, p);
    const Stereo again = run(*slot, in.left, in.right);
    const Stereo reference = run(*fresh, in.left, in.right);
    EXPECT_EQ(again.left, reference.left);
    EXPECT_EQ(again.right, reference.right);

    // The same controls and longest delay after a new rate still recompute: the
    // stored controls belong to the old rate.
    SpectrumPitchEcho e;
    e.prepare(48000.0);
    SpectrumPitchEcho::Controls k{};
    k[kTime] = 100.0f;
    k[kJitter] = 10.0f;
    e.set(k, 0, 1000000);
    EXPECT_EQ(e.voiceDelay(SpectrumPitchEcho::LeftMain), 4801.0);
    e.prepare(96000.0);
    e.set(k, 0, 1000000);
    EXPECT_EQ(e.voiceDelay(SpectrumPitchEcho::LeftMain), 9601.0);
    EXPECT_EQ(e.voiceGrainLength(SpectrumPitchEcho::LeftMain), 0.03 * 96000.0);
    EXPECT_EQ(e.jitterSamples(), 960.0);
    // A shorter history limits the delay even with the controls unchanged.
    e.set(k, 0, 5000);
    EXPECT_EQ(e.voiceDelay(SpectrumPitchEcho::LeftMain), 5000.0);
}

TEST(SpectrumPitchEcho, KernelReadsTreatTheWritePositionAsUnwritten)
{
    // At 8 kHz with TIME 16 ms (delay 129) an octave up, the grain sweeps its taps down
    // to 8 frames back, and the jitter pushes some of them below, where they stop at 8
    // and the kernel's newest tap reaches the write position. After a reset that
    // position still holds the sound of the run before; silence must stay silent, not
    // leak those stale samples.
    const ExpandedFxParameters base = echo(
        1, {{kTime, 16.0}, {kPitch, 12.0}, {kFeedback, 50.0}, {kJitter, 5.0}, {kLowCut, 20.0}, {kHighCut, 4000.0}});
    ExpandedFxParameters p = base;
    p.cubicReads = true;
    auto slot = makeSlot(8000.0, FxType::SpectrumPitchEcho, p);
    const Stereo loud = noisePair(6000, 3);
    (void)run(*slot, loud.left, loud.right);
    slot->reset();
    const std::vector<float> silence(4000, 0.0f);
    const Stereo out = run(*slot, silence, silence);
    for (std::size_t n = 0; n < silence.size(); ++n) {
        ASSERT_EQ(out.left[n], 0.0f) << "frame " << n;
        ASSERT_EQ(out.right[n], 0.0f) << "frame " << n;
    }
}

TEST(SpectrumPitchEcho, FeedsBackTheMainVoiceOrTheOctave)
{
    // At PITCH 0 the heard voice is unshifted. In "Standard" the second repeat comes
    // back unshifted too; in "Upper Feedback" the history receives the octave voice,
    // so the second repeat of a 500 Hz sine sits at 1 kHz.
    constexpr double rate = 48000.0;
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "Standard" : "Upper Feedback");
        const ExpandedFxParameters p = echo(
            mode,
            {{kTime, 300.0}, {kPitch, 0.0}, {kFeedback, 100.0}, {kJitter, 0.0}, {kLowCut, 20.0}, {kHighCut, 20000.0}});
        auto slot = makeSlot(rate, FxType::SpectrumPitchEcho, p);
        std::vector<float> x = tone(36000, 500.0, rate, 0.5);
        std::fill(x.begin() + 14400, x.end(), 0.0f);  // 300 ms of sine, then silence
        const Stereo out = run(*slot, x, x);
        // The second repeat: 600 .. 900 ms (frames 28800 .. 43200), measured inside.
        const double at500 = goertzel(out.left, 30000, 36000, 500.0, rate);
        const double at1000 = goertzel(out.left, 30000, 36000, 1000.0, rate);
        if (mode == 0)
            EXPECT_GT(10.0 * std::log10(at500 / at1000), 30.0);
        else
            EXPECT_GT(10.0 * std::log10(at1000 / at500), 20.0);
    }
}

}  // namespace
