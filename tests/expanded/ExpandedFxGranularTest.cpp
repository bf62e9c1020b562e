// Granular (type 21) driven through the slot as a host drives it. A linear ramp as
// input shows where each output sample was read: both the linear and the cubic history
// reads reproduce a ramp exactly, at any fraction.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

using enum orvane::ExpandedFxGranular::Control;
using enum orvane::ExpandedFxGranular::Mode;

constexpr double kSlope = 1.0 / 65536.0;

// The ramp's value at input frame s (fractional between frames); nothing before frame 0.
double rampAt(double s) { return s < 0.0 ? 0.0 : kSlope * (s + 1.0); }

std::vector<float> ramp(std::size_t length)
{
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = static_cast<float>(rampAt(static_cast<double>(n)));
    return x;
}

ExpandedFxParameters granularSettings(int mode, float sizeMs)
{
    ExpandedFxParameters p = defaultsOf(FxType::Buffer);
    p.mode = mode;
    p.controls[kSize] = sizeMs;
    p.controls[kPitch] = 0.0f;
    p.controls[kSpray] = 0.0f;
    p.controls[kFeedback] = 0.0f;
    return p;
}

// The fade of a repeat at frame q of its L-frame slice.
double repeatFade(double q, double length)
{
    return std::min(std::min(length - q, q + 1.0) / std::max(0.03 * length, 8.0), 1.0);
}

// ---- repeats ------------------------------------------------------------------------

TEST(ExpandedFxGranular, RepeatsReplayTheSliceFromTwoGrainsBack)
{
    // Each cycle starting at frame T plays the slice that began 2L frames before it,
    // stepping `step` input frames per output frame and wrapping within the slice:
    // output T + w is input T - 2L + (step x w mod L), faded at both slice ends.
    struct Case
    {
        int mode;
        float pitch;
        double step;
        int cycleSlices;
        bool cubic;
    };
    const Case cases[] = {
        {kStutter, 0.0f, 1.0, 4, false},       // one slice four times over
        {kRetrigger, 0.0f, 2.0, 1, false},     // twice per cycle at double speed
        {kReverse, 0.0f, -1.0, 1, true},       // backwards
        {kBufferFreeze, 0.0f, 1.0, 1, false},  // plainly, without HOLD
        {kStutter, -12.0f, 0.5, 4, true},      // half speed, wrapping halfway through
        {kReverse, 7.0f, -std::exp2(7.0 / 12.0), 1, false},
    };
    const double rate = 48000.0;
    const double length = 480.0;  // SIZE 10 ms
    const std::vector<float> x = ramp(14 * 480);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " PITCH " << c.pitch);
        ExpandedFxParameters p = granularSettings(c.mode, 10.0f);
        p.controls[kPitch] = c.pitch;
        p.cubicReads = c.cubic;
        auto slot = makeSlot(rate, FxType::Buffer, p);
        std::vector<float> right(x.size());
        std::transform(x.begin(), x.end(), right.begin(), [](float v) { return -v; });
        const Stereo out = run(*slot, x, right);
        const double cycle = length * c.cycleSlices;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double t = std::floor(static_cast<double>(n) / cycle) * cycle;
            const double w = static_cast<double>(n) - t;
            const double within = c.step * w - std::floor(c.step * w / length) * length;
            const double expected = repeatFade(std::fmod(w, length), length) * rampAt(t - 2.0 * length + within);
            ASSERT_NEAR(out.left[n], expected, 1e-6) << n;
            ASSERT_NEAR(out.right[n], -expected, 1e-6) << n;
        }
    }
}

TEST(ExpandedFxGranular, FeedbackRepeatsTheOutputUnlessFrozen)
{
    // "Buffer Freeze" without HOLD replays the slice 2L back every L frames; FEEDBACK 50
    // writes each replay back at half level, so an impulse returns every 2L frames
    // halved.
    const double rate = 48000.0;
    const std::size_t length = 480;
    ExpandedFxParameters p = granularSettings(kBufferFreeze, 10.0f);
    p.controls[kFeedback] = 50.0f;
    auto slot = makeSlot(rate, FxType::Buffer, p);
    const std::vector<float> x = impulse(12 * length, 1.0f, length / 2);
    const Stereo out = run(*slot, x, x);
    for (std::size_t n = 0; n < x.size(); ++n) {
        const bool echo = n >= 2 * length && (n - length / 2) % (2 * length) == 0;
        const double expected = echo ? std::pow(0.5, static_cast<double>((n - length / 2) / (2 * length) - 1)) : 0.0;
        ASSERT_NEAR(out.left[n], expected, 1e-7) << n;
    }

    // With HOLD the history freezes after two grains of sound: from then on the slot
    // loops the last L captured frames whatever comes in, and FEEDBACK leaves the
    // frozen audio as it is.
    p.controls[kHold] = 1.0f;
    p.controls[kFeedback] = 85.0f;
    const std::vector<float> sound = ramp(2000);
    Stereo frozen[2];
    for (int run_ = 0; run_ < 2; ++run_) {
        auto held = makeSlot(rate, FxType::Buffer, p);
        const Stereo before = run(*held, sound, sound);
        std::vector<float> captured;
        for (std::int32_t d = 0; d < 1200; ++d)
            captured.push_back(held->readInteger(0, d));
        const Stereo later = noisePair(4000, 40u + static_cast<unsigned>(run_));
        frozen[run_] = run(*held, later.left, later.right);
        for (std::int32_t d = 0; d < 1200; ++d)
            ASSERT_EQ(held->readInteger(0, d), captured[static_cast<std::size_t>(d)]) << d;
        ASSERT_EQ(before.left, before.right);
    }
    EXPECT_EQ(frozen[0].left, frozen[1].left);
    EXPECT_EQ(frozen[0].right, frozen[1].right);
    for (std::size_t n = 0; n + length < frozen[0].left.size(); ++n)
        ASSERT_EQ(frozen[0].left[n + length], frozen[0].left[n]) << n;
    EXPECT_GT(energy(frozen[0].left, 0, length), 0.0);
}

TEST(ExpandedFxGranular, TempoSyncStretchesTheGrainToThreeSeconds)
{
    // 20 BPM, a whole beat: 3 s, the longest grain. "Buffer Freeze" plays an impulse
    // back 2L = 6 s later, and nothing before.
    const double rate = 8000.0;
    ExpandedFxParameters p = granularSettings(kBufferFreeze, 100.0f);
    p.tempoSync = true;
    p.tempo = 20.0;
    p.syncDivision = 12;
    auto slot = makeSlot(rate, FxType::Buffer, p);
    const std::vector<float> x = impulse(50000, 1.0f, 1000);
    const Stereo out = run(*slot, x, x);
    for (std::size_t n = 0; n < x.size(); ++n)
        ASSERT_EQ(out.left[n], n == 49000 ? 1.0f : 0.0f) << n;
}

// ---- grain clouds ---------------------------------------------------------------------

// The mean of both channels, which cancels a grain's pan on a ramp: the left read lies
// as far before the grain's position as the right one after it.
std::vector<double> meanOf(const Stereo& s)
{
    std::vector<double> m(s.left.size());
    for (std::size_t n = 0; n < m.size(); ++n)
        m[n] = (static_cast<double>(s.left[n]) + s.right[n]) / 2.0;
    return m;
}

double window(double age, double length)
{
    const double s = std::sin(std::numbers::pi * age / length);
    return s * s;
}

TEST(ExpandedFxGranular, SparseGrainsPlayOneAtATimeAtTheirRate)
{
    // DENSITY 0 starts a grain every L frames, so exactly one sounds at a time, starting
    // 1.5 L back and moving by `drift` frames further back per frame: 0 plays the input
    // as it was, -1 at twice its speed, 1 holds one instant, 2 runs it backwards. With
    // HOLD the history stands still from the frame F it froze at, so a grain at PITCH 0
    // moves forwards through the held audio.
    struct Case
    {
        int mode;
        float pitch;
        float speed;
        double drift;
        bool cubic;
        bool hold;
    };
    const Case cases[] = {
        {kGranularDelay, 0.0f, 1.0f, 0.0, false, false}, {kGranularDelay, 12.0f, 1.0f, -1.0, true, false},
        {kTimeStretch, 0.0f, 0.0f, 1.0, false, false},   {kTimeStretch, 0.0f, -1.0f, 2.0, true, false},
        {kTimeStretch, 12.0f, 0.5f, 0.0, false, false},  {kGranularDelay, 0.0f, 1.0f, -1.0, false, true},
        {kTimeStretch, 0.0f, 0.5f, -0.5, true, true},
    };
    const double rate = 48000.0;
    const double length = 480.0;
    const std::vector<float> x = ramp(12 * 480);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " PITCH " << c.pitch << " SPEED " << c.speed
                                        << (c.hold ? " HOLD" : ""));
        ExpandedFxParameters p = granularSettings(c.mode, 10.0f);
        p.controls[kPitch] = c.pitch;
        p.controls[kSpeed] = c.speed;
        p.controls[kDensity] = 0.0f;
        p.controls[kHold] = c.hold ? 1.0f : 0.0f;
        p.cubicReads = c.cubic;
        auto slot = makeSlot(rate, FxType::Buffer, p);
        std::size_t frozenAt = x.size();
        std::vector<double> mean(x.size());
        for (std::size_t n = 0; n < x.size(); ++n) {
            float l = x[n], r = x[n];
            const std::int32_t filled = slot->historyFilledCount();
            slot->processSample(l, r);
            if (frozenAt == x.size() && slot->historyFilledCount() == filled && n > 0)
                frozenAt = n;
            mean[n] = (static_cast<double>(l) + r) / 2.0;
        }
        EXPECT_EQ(frozenAt < x.size(), c.hold);
        // The grains starting from frame 3 L on run wholly in the state checked.
        for (std::size_t n = 3 * 480; n < x.size(); ++n) {
            const double age = std::fmod(static_cast<double>(n), length);
            const double now = c.hold ? static_cast<double>(frozenAt) : static_cast<double>(n);
            const double expected = window(age, length) * rampAt(now - 1.5 * length - c.drift * age);
            ASSERT_NEAR(mean[n], expected, 2e-6) << n;
        }
    }
}

TEST(ExpandedFxGranular, DenseCloudsRunAtMostFourGrainsOrEightWithCubicReads)
{
    // L = 41 frames at DENSITY 100: a grain may start every 10 frames, so five would
    // overlap. With linear reads every fifth start finds four grains sounding and is
    // skipped; with cubic reads it starts. At PITCH 12 each grain reads nearer the
    // present as it ages, so the normalised mean of the ramp tells which grains sound.
    const double rate = 8000.0;
    const int length = 41;  // SIZE 5.125 ms
    const int interval = 10;
    const std::vector<float> x = ramp(2000);
    for (const bool cubic : {false, true}) {
        SCOPED_TRACE(cubic ? "cubic" : "linear");
        ExpandedFxParameters p = granularSettings(kGranularDelay, 5.125f);
        p.controls[kDensity] = 100.0f;
        p.controls[kPitch] = 12.0f;
        p.cubicReads = cubic;
        auto slot = makeSlot(rate, FxType::Buffer, p);
        const std::vector<double> mean = meanOf(run(*slot, x, x));

        const std::size_t capacity = cubic ? 8 : 4;
        std::vector<int> starts;
        bool skipped = false;
        for (int n = 0; n < static_cast<int>(x.size()); ++n) {
            if (n % interval == 0) {
                const auto sounding =
                    std::count_if(starts.begin(), starts.end(), [&](int s) { return n - s < length; });
                if (static_cast<std::size_t>(sounding) < capacity)
                    starts.push_back(n);
                else
                    skipped = true;
            }
            double sum = 0.0;
            double weight = 0.0;
            for (const int s : starts) {
                const int age = n - s;
                if (age >= length)
                    continue;
                const double h = window(age, length);
                sum += h * rampAt(n - 1.5 * length + age);
                weight += h;
            }
            const double expected = weight > 1.0 ? sum / weight : sum;
            if (n >= 4 * length) {
                ASSERT_NEAR(mean[static_cast<std::size_t>(n)], expected, 2e-6) << n;
            }
        }
        EXPECT_EQ(skipped, !cubic);
    }
}

}  // namespace
