#include "dsp/effects/ReverbFx.h"

#include "tests/dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using orvane::ReverbFx;
using Parameters = orvane::ReverbFxParameters;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr double kRate = 44100.0;

// Fully wet, undamped, full width, no pre-delay, mono comb input: the first echo of an
// impulse is easy to predict.
Parameters plain()
{
    Parameters p;
    p.enabled = true;
    p.roomSize = 0.5f;
    p.damping = 0.0f;
    p.width = 1.0f;
    p.preDelayMs = 0.0f;
    p.mix = 1.0f;
    return p;
}

ReverbFx preparedWith(const Parameters& p, double rate = kRate)
{
    ReverbFx fx;
    fx.setParameters(p);
    fx.prepare(rate);
    return fx;
}

struct Response
{
    std::vector<float> left;
    std::vector<float> right;
};

Response impulseResponse(ReverbFx& fx, std::size_t frames, float inLeft = 1.0f, float inRight = 1.0f)
{
    Response out{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t n = 0; n < frames; ++n) {
        float l = n == 0 ? inLeft : 0.0f;
        float r = n == 0 ? inRight : 0.0f;
        fx.processSample(l, r);
        out.left[n] = l;
        out.right[n] = r;
    }
    return out;
}

std::size_t firstNonZero(const std::vector<float>& x)
{
    for (std::size_t n = 0; n < x.size(); ++n)
        if (x[n] != 0.0f)
            return n;
    return x.size();
}

double energy(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (std::size_t n = begin; n < end; ++n)
        sum += static_cast<double>(x[n]) * x[n];
    return sum;
}

TEST(ReverbFx, LineLengthsFollowTheRate)
{
    struct Case
    {
        double rate;
        std::int32_t comb0;
        std::int32_t allPass0;
        std::size_t preDelay;
    };
    const Case cases[] = {
        {44100.0, 1557, 225, 35288},
        {96000.0, 3389, 489, 76808},
        {48000.0, 1694, 244, 38408},
        // NaN and tiny rates give 1 Hz: every line at its 8-sample floor.
        {std::numeric_limits<double>::quiet_NaN(), 8, 8, 8},
        {0.0, 8, 8, 8},
        // Huge rates are limited to 384 kHz.
        {1e12, 13557, 1959, 307208},
        {std::numeric_limits<double>::infinity(), 13557, 1959, 307208},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ReverbFx fx;
        fx.prepare(c.rate);
        EXPECT_EQ(fx.getComb(0).buffer.size(), static_cast<std::size_t>(c.comb0));
        EXPECT_EQ(fx.getAllPass(0).buffer.size(), static_cast<std::size_t>(c.allPass0));
        EXPECT_EQ(fx.getPreDelayLength(), c.preDelay);
    }
    ReverbFx fx;
    fx.prepare(44100.0);
    const std::size_t left[] = {1557, 1617, 1491, 1422};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fx.getComb(i).buffer.size(), left[i]);
        EXPECT_EQ(fx.getComb(i + 4).buffer.size(), left[i] + 23u);
    }
    EXPECT_EQ(fx.getAllPass(1).buffer.size(), 556u);
    EXPECT_EQ(fx.getAllPass(2).buffer.size(), 242u);
    EXPECT_EQ(fx.getAllPass(3).buffer.size(), 573u);
}

TEST(ReverbFx, CombAndAllPassSteps)
{
    ReverbFx::Comb emptyComb;
    EXPECT_EQ(emptyComb.process(1.0f, 0.9f, 0.2f), 0.0f);
    ReverbFx::AllPass emptyAllPass;
    EXPECT_EQ(emptyAllPass.process(0.7f, 0.5f), 0.7f);

    // Comb of 2 samples, feedback 0.5, damping 0.5, impulse in.
    ReverbFx::Comb comb;
    comb.prepare(2);
    // n=2 returns the impulse, stores 0.5 and writes 0.25; n=3 returns 0, stores
    // 0.25 and writes 0.125 into the other cell.
    const float combExpected[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.25f, 0.125f};
    for (int n = 0; n < 6; ++n)
        EXPECT_FLOAT_EQ(comb.process(n == 0 ? 1.0f : 0.0f, 0.5f, 0.5f), combExpected[n]) << n;

    // All-pass of 1 sample, feedback 0.5: out = b - in, buffer = in + 0.5 b.
    ReverbFx::AllPass allPass;
    allPass.prepare(1);
    EXPECT_FLOAT_EQ(allPass.process(1.0f, 0.5f), -1.0f);
    EXPECT_FLOAT_EQ(allPass.process(0.0f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(allPass.process(0.0f, 0.5f), 0.5f);
    allPass.reset();
    EXPECT_FLOAT_EQ(allPass.process(0.0f, 0.5f), 0.0f);

    ReverbFx::Comb zeroLength;
    zeroLength.prepare(0);
    EXPECT_EQ(zeroLength.buffer.size(), 1u);
}

TEST(ReverbFx, EffectivePreDelay)
{
    struct Case
    {
        bool sync;
        float preDelayMs;
        float fraction;
        double bpm;
        float expected;
    };
    const Case cases[] = {
        {true, 0.0f, 0.25f, 120.0, 125.0f},
        {true, 0.0f, 0.25f, 20.0, 750.0f},
        {true, 0.0f, 0.25f, 5.0, 750.0f},                 // tempo raised to 20
        {true, 0.0f, 0.01f, 120.0, 0.0208333f * 500.0f},  // fraction raised to its floor
        {true, 0.0f, 0.5f, 400.0, 37.5f},                 // fraction limited to 1/4
        {true, 0.0f, kNan, 120.0, 15.625f},               // 1/32
        {true, 0.0f, 0.25f, std::numeric_limits<double>::quiet_NaN(), 125.0f},
        {false, 40.0f, 0.25f, 20.0, 40.0f},
        {false, 500.0f, 0.25f, 120.0, 180.0f},
        {false, -3.0f, 0.25f, 120.0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sync << " " << c.preDelayMs << " " << c.fraction << " " << c.bpm);
        Parameters p = plain();
        p.tempoSync = c.sync;
        p.preDelayMs = c.preDelayMs;
        p.syncFraction = c.fraction;
        p.tempoBpm = c.bpm;
        ReverbFx fx;
        fx.setParameters(p);
        EXPECT_NEAR(fx.effectivePreDelayMs(), c.expected, 1e-3f);
    }
}

TEST(ReverbFx, SetParametersLimitsAndReplacesBadFields)
{
    ReverbFx fx;
    Parameters p;
    p.roomSize = 2.0f;
    p.damping = -1.0f;
    p.width = kNan;
    p.mix = std::numeric_limits<float>::infinity();
    p.preDelayMs = kNan;
    p.stereoInput = 7;
    fx.setParameters(p);
    const Parameters defaults;
    EXPECT_EQ(fx.getParameters().roomSize, 1.0f);
    EXPECT_EQ(fx.getParameters().damping, 0.0f);
    EXPECT_EQ(fx.getParameters().width, defaults.width);
    EXPECT_EQ(fx.getParameters().mix, defaults.mix);
    EXPECT_EQ(fx.getParameters().preDelayMs, defaults.preDelayMs);
    EXPECT_EQ(fx.getParameters().stereoInput, 1);
    p.stereoInput = -4;
    fx.setParameters(p);
    EXPECT_EQ(fx.getParameters().stereoInput, 0);
}

TEST(ReverbFx, FirstEchoArrivesAfterTheShortestCombAndThePreDelay)
{
    // Impulse (1, 1) with mono input: the left bank receives 0.7; the shortest left comb
    // (1422 samples) returns it x 0.25 through two all-passes with empty buffers, which
    // pass it with two sign flips. The right bank's shortest comb is 1445 samples.
    struct Case
    {
        bool sync;
        float preDelayMs;
        double bpm;
        std::size_t delay;
    };
    const Case cases[] = {
        {false, 0.0f, 120.0, 0},  // the combs take the current sample
        {false, 10.0f, 120.0, 441}, {false, 180.0f, 120.0, 7938},
        {true, 0.0f, 120.0, 5512},  // 1/4 beat at 120 BPM: 125 ms
        {true, 0.0f, 20.0, 33075},  // 750 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        Parameters p = plain();
        p.tempoSync = c.sync;
        p.preDelayMs = c.preDelayMs;
        p.tempoBpm = c.bpm;
        p.syncFraction = 0.25f;
        ReverbFx fx = preparedWith(p);
        const Response out = impulseResponse(fx, c.delay + 1500);
        ASSERT_EQ(firstNonZero(out.left), 1422 + c.delay);
        EXPECT_FLOAT_EQ(out.left[1422 + c.delay], 0.175f);
        EXPECT_EQ(firstNonZero(out.right), 1445 + c.delay);
        EXPECT_FLOAT_EQ(out.right[1445 + c.delay], 0.175f);
    }
}

TEST(ReverbFx, WidthAndStereoInputShapeTheFirstEchoes)
{
    struct Case
    {
        float width;
        std::int32_t stereoInput;
        float inLeft;
        float inRight;
        float leftAt1422;  // only the left bank has answered
        float rightAt1422;
        float rightAt1445;  // first answer of the right bank, on top of the left one
    };
    // Left bank echo a = 0.25 x its input, right bank b likewise; width w gives
    // L = mid + w (a - b) / 2, R = mid - w (a - b) / 2.
    const Case cases[] = {
        {1.0f, 0, 1.0f, 1.0f, 0.175f, 0.0f, 0.175f},
        {0.0f, 0, 1.0f, 1.0f, 0.0875f, 0.0875f, 0.175f},
        // stereo input from the left alone: left bank 0.32, right bank 0.08
        {1.0f, 1, 1.0f, 0.0f, 0.08f, 0.0f, 0.02f},
        // mono sum from the left alone: both banks 0.35
        {1.0f, 0, 1.0f, 0.0f, 0.0875f, 0.0f, 0.0875f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.stereoInput);
        Parameters p = plain();
        p.width = c.width;
        p.stereoInput = c.stereoInput;
        ReverbFx fx = preparedWith(p);
        const Response out = impulseResponse(fx, 1500, c.inLeft, c.inRight);
        EXPECT_NEAR(out.left[1422], c.leftAt1422, 1e-7f);
        EXPECT_NEAR(out.right[1422], c.rightAt1422, 1e-7f);
        // With width 1 the right output is the right path alone.
        if (c.width == 1.0f) {
            EXPECT_NEAR(out.right[1445], c.rightAt1445, 1e-7f);
        }
        if (c.width == 0.0f) {
            for (std::size_t n = 0; n < out.left.size(); ++n)
                ASSERT_EQ(out.left[n], out.right[n]) << n;
        }
    }
}

TEST(ReverbFx, TailDecaysAtTheCombFeedbackRate)
{
    // Without damping each comb loses feedback^2 of its energy per trip; the tail's
    // decay per second lies between the shortest comb's and the longest's.
    for (float room : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(room);
        Parameters p = plain();
        p.roomSize = room;
        ReverbFx fx = preparedWith(p);
        const auto second = static_cast<std::size_t>(kRate);
        const Response out = impulseResponse(fx, 3 * second);
        const double decayDb =
            10.0 * std::log10(energy(out.left, 2 * second, 3 * second) / energy(out.left, second, 2 * second));
        const double feedback = 0.68 + 0.27 * room;
        const double perTripDb = 20.0 * std::log10(feedback);
        const double fastest = perTripDb * kRate / 1422.0;
        const double slowest = perTripDb * kRate / 1617.0;
        EXPECT_GT(decayDb, fastest - 1.0);
        EXPECT_LT(decayDb, slowest + 1.0);
    }
    // Damping shortens the tail.
    Parameters bright = plain();
    Parameters dark = plain();
    dark.damping = 0.8f;
    ReverbFx a = preparedWith(bright);
    ReverbFx b = preparedWith(dark);
    const Response ra = impulseResponse(a, 44100);
    const Response rb = impulseResponse(b, 44100);
    EXPECT_LT(energy(rb.left, 22050, 44100), 0.5 * energy(ra.left, 22050, 44100));
}

TEST(ReverbFx, MixZeroReturnsTheInputExactlyWhileTheTailRuns)
{
    Parameters p = plain();
    ReverbFx fx = preparedWith(p);
    impulseResponse(fx, 100);
    p.mix = 0.0f;
    fx.setParameters(p);
    // Glide of 50 ms (2205 frames), then exact input.
    const auto noise = dsptest::noise(6000, 21u);
    for (std::size_t n = 0; n < noise.size(); ++n) {
        float l = noise[n];
        float r = -0.5f * noise[n];
        fx.processSample(l, r);
        if (n >= 2205) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(l), std::bit_cast<std::uint32_t>(noise[n])) << n;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(-0.5f * noise[n])) << n;
        }
    }
    // The tail kept running inside: fully wet again, silence in, sound out.
    ReverbFx running = preparedWith(plain());
    impulseResponse(running, 100);
    Parameters dry = plain();
    dry.mix = 0.0f;
    running.setParameters(dry);
    impulseResponse(running, 3000, 0.0f, 0.0f);
    running.setParameters(plain());
    const Response later = impulseResponse(running, 3000, 0.0f, 0.0f);
    EXPECT_GT(energy(later.left, 2205, 3000), 0.0);
}

TEST(ReverbFx, DisabledPassesAudioAndHoldsTheTail)
{
    // A pause while disabled leaves the reverb exactly where it stopped.
    const auto noise = dsptest::noise(4000, 5u);
    ReverbFx paused = preparedWith(plain());
    ReverbFx straight = preparedWith(plain());
    for (std::size_t n = 0; n < 2000; ++n) {
        float l1 = noise[n], r1 = noise[n];
        float l2 = noise[n], r2 = noise[n];
        paused.processSample(l1, r1);
        straight.processSample(l2, r2);
    }
    Parameters off = plain();
    off.enabled = false;
    paused.setParameters(off);
    for (std::size_t n = 0; n < 1000; ++n) {
        float l = noise[n] * 5.0f, r = kNan;
        paused.processSample(l, r);
        ASSERT_EQ(l, noise[n] * 5.0f);
        ASSERT_TRUE(std::isnan(r));
    }
    paused.setParameters(plain());
    for (std::size_t n = 2000; n < 4000; ++n) {
        float l1 = noise[n], r1 = noise[n];
        float l2 = noise[n], r2 = noise[n];
        paused.processSample(l1, r1);
        straight.processSample(l2, r2);
        ASSERT_EQ(l1, l2) << n;
        ASSERT_EQ(r1, r2) << n;
    }

    // Never prepared: untouched too.
    ReverbFx unprepared;
    unprepared.setParameters(plain());
    float l = 0.3f, r = -0.2f;
    unprepared.processSample(l, r);
    EXPECT_EQ(l, 0.3f);
    EXPECT_EQ(r, -0.2f);
}

TEST(ReverbFx, NaNInputDoesNotPoisonTheTail)
{
    // A reverb handed a NaN and an infinity, then noise, rings on like one that
    // was handed silence instead: finite throughout, and with the tail energy
    // of the clean one once the mix has come up.
    Parameters p = plain();
    p.mix = 0.0f;
    ReverbFx fx = preparedWith(p);
    ReverbFx clean = preparedWith(p);
    float l = kNan, r = std::numeric_limits<float>::infinity();
    fx.processSample(l, r);
    float zeroL = 0.0f, zeroR = 0.0f;
    clean.processSample(zeroL, zeroR);
    p.mix = 1.0f;
    fx.setParameters(p);
    clean.setParameters(p);
    const auto noise = dsptest::noise(10000, 9u);
    std::vector<float> out(noise.size()), reference(noise.size());
    for (std::size_t n = 0; n < noise.size(); ++n) {
        float a = noise[n], b = -noise[n] * 0.5f;
        fx.processSample(a, b);
        ASSERT_TRUE(std::isfinite(a) && std::isfinite(b)) << n;
        out[n] = a;
        float c = noise[n], d = -noise[n] * 0.5f;
        clean.processSample(c, d);
        reference[n] = c;
    }
    // The wet tail of noise is far from silent; 0.1 dB is well above the
    // rounding of two runs of the same arithmetic.
    const double wet = energy(reference, 5000, 10000);
    ASSERT_GT(wet, 1.0);
    EXPECT_NEAR(10.0 * std::log10(energy(out, 5000, 10000) / wet), 0.0, 0.1);
}

TEST(ReverbFx, ReadPreDelay)
{
    ReverbFx fx;
    EXPECT_EQ(fx.readPreDelay({}, 3), 0.0f);
    fx.prepare(10.0);  // 16-sample lines at 10 Hz
    const std::vector<float> ramp{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The write position is 0 after prepare: delay 0 reads there, delay 1 wraps.
    EXPECT_EQ(fx.readPreDelay(ramp, 0), 0.0f);
    EXPECT_EQ(fx.readPreDelay(ramp, 1), 15.0f);
    EXPECT_EQ(fx.readPreDelay(ramp, 15), 1.0f);
    // Out-of-range delays stay inside the buffer.
    EXPECT_EQ(fx.readPreDelay(ramp, 40), 1.0f);
    EXPECT_EQ(fx.readPreDelay(ramp, -5), 0.0f);
}

}  // namespace
