// The overdrive and the stereo delay that the vector effect set embeds and the effect
// rack reuses, driven directly as their owners drive them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "modules/fx/expanded/ReferenceDelay.h"
#include "modules/fx/expanded/ReferenceOverdrive.h"

namespace {

using orvane::DelayFxParameters;
using orvane::ReferenceDelay;
using orvane::ReferenceOverdrive;

constexpr double kPi = 3.14159265358979323846;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- overdrive -----------------------------------------------------------------------

TEST(ReferenceOverdrive, ClipIsLinearThenAQuadraticKneeThenFlat)
{
    struct Case
    {
        float v, expected;
    };
    // The cases expect the curve to be linear with slope 1.0911 up to about 0.9, then to pass
    // through a quadratic knee, then to stay flat at 1.0911. The curve is odd-symmetric around 0.
    const Case cases[] = {
        {0.0f, 0.0f},
        {0.5f, 1.0911f * 0.5f},
        {0.9f, 1.0911f * 0.9f},
        {1.0f, 1.0911f * (1.0f - 0.0946f * 0.0946f / 0.3784001f)},
        {1.1f, 1.0911f},
        {-1.0f, -1.0911f * (1.0f - 0.0946f * 0.0946f / 0.3784001f)},
        {-0.9f, -1.0911f * 0.9f},
        {-1.1f, -1.0911f},
        {40.0f, 1.0911f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ReferenceOverdrive::clip(c.v), c.expected, 1e-6f) << c.v;
    // The knee joins both ends without a step.
    EXPECT_NEAR(ReferenceOverdrive::clip(0.90541f), ReferenceOverdrive::clip(0.90539f), 1e-4f);
    // By 1.09459 the knee has fully reached the flat level.
    EXPECT_NEAR(ReferenceOverdrive::clip(1.09459f), 1.0911f, 1e-6f);
}

TEST(ReferenceOverdrive, FollowerPullsTheDrivenPowerTowardsTheThreshold)
{
    // A 1 kHz sine of amplitude 0.5 at drive gain 4: power (4 x 0.5)^2 / 2 = 2, far
    // above a threshold power of 0.02, so the gain settles at (0.02 / 2)^0.45.
    const double rate = 48000.0;
    ReferenceOverdrive overdrive;
    overdrive.prepare(rate);
    // driveGain and thresholdPower are public fields, set here after prepare.
    overdrive.driveGain = 4.0f;
    overdrive.thresholdPower = 0.02f;
    float peak = 0.0f;
    for (int n = 0; n < 48000; ++n) {
        float l = 0.5f * static_cast<float>(std::sin(2.0 * kPi * 1000.0 * n / rate));
        float r = l;
        overdrive.process(l, r);
        ASSERT_LE(std::fabs(l), 1.0911f);
        ASSERT_EQ(l, r);
        // The first 40000 frames, about 0.83 s, are skipped so the peak is measured only after the
        // follower has settled.
        if (n > 40000)
            peak = std::max(peak, std::fabs(l));
    }
    // (0.01)^0.45 is about 0.126, which is the settled gain.
    const double expectedGain = std::pow(0.02 / 2.0, 0.45);
    EXPECT_NEAR(overdrive.currentGain(), expectedGain, 0.03 * expectedGain);
    // Driven 2 x 0.126 = 0.25 peak: inside the linear part of the clip.
    EXPECT_NEAR(peak, 1.0911 * 2.0 * expectedGain, 0.05 * peak);

    // Below the threshold the gain returns to 1; reset restores it at once.
    overdrive.reset();
    EXPECT_EQ(overdrive.currentGain(), 1.0f);
}

TEST(ReferenceOverdrive, HighPassesRemoveDcAndTheOutputRecoversFromBadInput)
{
    ReferenceOverdrive overdrive;
    overdrive.prepare(44100.0);
    overdrive.driveGain = 2.0f;
    overdrive.thresholdPower = 1.0f;
    float l = 0.0f, r = 0.0f;
    // The inputs are a constant +0.3 on the left and -0.3 on the right for one second. That is
    // pure DC, so the high-passes must bring both outputs to almost zero.
    for (int n = 0; n < 44100; ++n) {
        l = 0.3f;
        r = -0.3f;
        overdrive.process(l, r);
    }
    EXPECT_LT(std::fabs(l), 1e-3f);
    EXPECT_LT(std::fabs(r), 1e-3f);
    // For each bad value, both outputs of that frame must stay finite, including the channel that
    // was fed a good sample.
    for (float bad : {kNaN, kInf, -kInf}) {
        float a = bad, b = 0.2f;
        overdrive.process(a, b);
        EXPECT_TRUE(std::isfinite(a) && std::isfinite(b));
    }
    // Ordinary input after the bad frames must stay finite and within the flat level. This shows
    // that the filter and follower state were not left non-finite.
    for (int n = 0; n < 100; ++n) {
        float a = 0.1f * static_cast<float>(std::sin(0.2 * n)), b = a;
        overdrive.process(a, b);
        ASSERT_TRUE(std::isfinite(a) && std::fabs(a) <= 1.0911f);
    }
}

// ---- delay -------------------------------------------------------------------------

struct DelayRun
{
    std::vector<float> left, right;
};

// The function sends a unit impulse at frame 0 on the chosen channels and zeros after it. It
// records each frame's processed output, which process writes back into l and r.
DelayRun runDelay(ReferenceDelay& delay, std::size_t frames, bool impulseLeft = true, bool impulseRight = true)
{
    DelayRun out{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t n = 0; n < frames; ++n) {
        float l = n == 0 && impulseLeft ? 1.0f : 0.0f;
        float r = n == 0 && impulseRight ? 1.0f : 0.0f;
        delay.process(l, r);
        out.left[n] = l;
        out.right[n] = r;
    }
    return out;
}

// If no sample is non-zero, the function returns the length. An expected index inside the run then
// fails visibly.
std::size_t firstNonZero(const std::vector<float>& x)
{
    for (std::size_t n = 0; n < x.size(); ++n)
        if (x[n] != 0.0f)
            return n;
    return x.size();
}

// The function returns a delay that has already been prepared at the given rate and set. tone and
// q default to 1200 and 0.7.
std::unique_ptr<ReferenceDelay> makeDelay(double rate, DelayFxParameters p, float tone = 1200.0f, float q = 0.7f)
{
    auto delay = std::make_unique<ReferenceDelay>();
    delay->prepare(rate);
    delay->set(p, tone, q);
    return delay;
}

TEST(ReferenceDelay, ImpulseReturnsAfterEachSidesTime)
{
    struct Case
    {
        double rate;
        float leftMs, rightMs;
        double tempo;
        bool sync;
        std::size_t leftAt, rightAt;
    };
    // At 48 kHz, 10 ms is 480 frames. Synced times scale by 120/tempo, with tempo held between 20
    // and 400 BPM. So 60 BPM doubles the time, 10 BPM becomes 20 and gives ×6, and 1000 becomes
    // 400 and gives ×0.3, which is 144 frames.
    const Case cases[] = {
        {48000.0, 10.0f, 15.0f, 120.0, false, 480, 720},
        {44100.0, 250.0f, 375.0f, 120.0, false, 11025, 16537},   // 16537.5: half the impulse a frame early
        {48000.0, 0.5f, 0.2f, 120.0, false, 48, 48},             // below 1 ms: 1 ms
        {48000.0, 10.0f, 20.0f, 60.0, true, 960, 1920},          // synced at 60 BPM: twice as long
        {48000.0, 10.0f, 20.0f, 10.0, true, 2880, 5760},         // below 20 BPM: six times
        {48000.0, 10.0f, 20.0f, 1000.0, true, 144, 288},         // held at 400 BPM
        {48000.0, 10.0f, 20.0f, std::nan(""), true, 480, 960},   // non-finite tempo: as given
        {8000.0, 3000.0f, 5000.0f, 120.0, false, 24000, 24000},  // at most 3 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " times " << c.leftMs << "/" << c.rightMs << " tempo "
                                        << c.tempo);
        DelayFxParameters p;
        p.leftTimeMs = c.leftMs;
        p.rightTimeMs = c.rightMs;
        p.feedback = 0.0f;
        p.tempoSync = c.sync;
        p.tempoBpm = c.tempo;
        auto delay = makeDelay(c.rate, p);
        // The run is ten frames longer than the later first echo, so both first echoes fall inside
        // it.
        const DelayRun out = runDelay(*delay, c.rightAt + 10);
        EXPECT_EQ(firstNonZero(out.left), c.leftAt);
        EXPECT_EQ(firstNonZero(out.right), c.rightAt);
    }
}

TEST(ReferenceDelay, RepeatsPassTheBandPassAndFeedbackStopsAt94Percent)
{
    DelayFxParameters p;
    p.leftTimeMs = 5.0f;
    p.rightTimeMs = 5.0f;
    p.feedback = 0.95f;
    // A feedback of 0.95 is limited to 0.94. The two delays must then produce identical output,
    // sample for sample.
    auto at95 = makeDelay(48000.0, p, 2000.0f, 2.0f);
    p.feedback = 0.94f;
    auto at94 = makeDelay(48000.0, p, 2000.0f, 2.0f);
    EXPECT_EQ(at95->feedbackAmount(), 0.94f);
    const DelayRun a = runDelay(*at95, 48000);
    const DelayRun b = runDelay(*at94, 48000);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);

    // The first repeat is the band-pass's impulse response: b0 = alpha / (1 + alpha).
    const double w0 = 2.0 * kPi * 2000.0 / 48000.0;
    const double alpha = std::sin(w0) / (2.0 * 2.0);
    // Frame 240 is 5 ms at 48 kHz, the first repeat. It equals the band-pass's first output
    // sample.
    EXPECT_NEAR(a.left[240], alpha / (1.0 + alpha), 1e-6);

    // Feedback 0 leaves one repeat only: the band-pass's impulse response, 5 ms late.
    p.feedback = 0.0f;
    auto once = makeDelay(48000.0, p, 2000.0f, 2.0f);
    const DelayRun c = runDelay(*once, 2000);
    orvane::ParametricSection bandPass;
    // This builds a separate band-pass with the same rate, centre and Q. The exact equality below
    // requires the delay's repeat to run identical arithmetic.
    bandPass.set(48000.0, orvane::ParametricSection::kBandPass, 2000.0f, 0.0f, 2.0f);
    for (std::size_t n = 0; n < c.left.size(); ++n) {
        const float expected = bandPass.process(n == 240 ? 1.0f : 0.0f, 0);
        ASSERT_EQ(c.left[n], expected) << n;
        ASSERT_EQ(c.right[n], expected) << n;
    }
}

TEST(ReferenceDelay, PingPongSendsTheMonoSumLeftThenRight)
{
    DelayFxParameters p;
    p.leftTimeMs = 10.0f;
    p.rightTimeMs = 20.0f;
    p.feedback = 0.5f;
    p.pingPong = true;
    auto delay = makeDelay(48000.0, p);
    // Only the right channel gets the impulse: the mono sum still enters on the left.
    const DelayRun out = runDelay(*delay, 3000, false, true);
    EXPECT_EQ(firstNonZero(out.left), 480u);
    // The right side's first output is the left repeat passed on after the right time: 480 + 960
    // frames.
    EXPECT_EQ(firstNonZero(out.right), 480u + 960u);  // the left repeat, 20 ms later
    EXPECT_GT(std::fabs(out.left[480]), 0.0f);
}

TEST(ReferenceDelay, BadSettingsTakeDefaultsAndLinesFollowTheRate)
{
    DelayFxParameters bad;
    bad.leftTimeMs = kNaN;
    bad.rightTimeMs = kInf;
    bad.feedback = kNaN;
    // This setup uses NaN and infinite times, NaN feedback, a NaN tone and a -inf Q. Matching the
    // good run shows they fall back to 250 ms, 375 ms, feedback 0, tone 1200 and Q 0.7.
    auto fromBad = makeDelay(48000.0, bad, kNaN, -kInf);
    DelayFxParameters good;
    good.leftTimeMs = 250.0f;
    good.rightTimeMs = 375.0f;
    good.feedback = 0.0f;
    auto fromGood = makeDelay(48000.0, good, 1200.0f, 0.7f);
    // At 48 kHz, 250 ms is 12000 samples and 375 ms is 18000 samples.
    EXPECT_EQ(fromBad->delaySamples(0), 12000.0f);
    EXPECT_EQ(fromBad->delaySamples(1), 18000.0f);
    const DelayRun a = runDelay(*fromBad, 20000);
    const DelayRun b = runDelay(*fromGood, 20000);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);

    for (double rate : {8000.0, 44100.0, 384000.0}) {
        ReferenceDelay delay;
        delay.prepare(rate);
        // Each line holds just over 3 s plus 8 samples. For example, 44100 × 3.01 = 132741, plus 8
        // is 132749.
        EXPECT_EQ(delay.lineLength(), static_cast<std::int32_t>(std::floor(rate * 3.01)) + 8) << rate;
    }

    // Unprepared, the delay passes frames through.
    ReferenceDelay empty;
    // set works without prepare, and the frame then passes through unchanged.
    empty.set(good, 1200.0f, 0.7f);
    float l = 0.25f, r = -0.5f;
    empty.process(l, r);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, -0.5f);
}

TEST(ReferenceDelay, RunawayInputStaysBoundedAndResetClearsTheLines)
{
    DelayFxParameters p;
    p.leftTimeMs = 3.0f;
    p.rightTimeMs = 4.0f;
    p.feedback = 1.0f;
    // Feedback 1 is limited to 0.94. The narrow band-pass (Q 20) and the huge, NaN and -inf inputs
    // push the feedback path hard.
    auto delay = makeDelay(48000.0, p, 500.0f, 20.0f);
    for (int n = 0; n < 20000; ++n) {
        float l = n % 50 == 0 ? 1e30f : (n % 77 == 0 ? kNaN : 0.0f);
        float r = n % 60 == 0 ? -kInf : 0.0f;
        delay->process(l, r);
        // Every output must stay finite and within ±32 however the input runs away.
        ASSERT_TRUE(std::isfinite(l) && std::fabs(l) <= 32.0f) << n;
        ASSERT_TRUE(std::isfinite(r) && std::fabs(r) <= 32.0f) << n;
    }
    // After reset, the lines must hold nothing, so silent input has to come out exactly zero.
    delay->reset();
    const DelayRun silent = runDelay(*delay, 1000, false, false);
    for (std::size_t n = 0; n < silent.left.size(); ++n) {
        ASSERT_EQ(silent.left[n], 0.0f);
        ASSERT_EQ(silent.right[n], 0.0f);
    }
}

}  // namespace
