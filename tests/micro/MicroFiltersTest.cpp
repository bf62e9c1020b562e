// The Micro Filters as a host runs them: the bypass path and its delay, the
// resonance law and cutoff mapping measured as magnitude responses against the
// closed form of the trapezoidal state-variable filters, mono and stereo
// voices, voice starts, and sleeping when off.

#include "modules/voice/Decimator.h"
#include "tests/micro/MicroRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace {
using microtest::Rig;

namespace pin {
constexpr int bypassLeft = 0, bypassRight = 1, inLeft = 2, inRight = 3;
constexpr int cutoff(int n) { return 4 + 2 * n; }
constexpr int amount(int n) { return 5 + 2 * n; }
constexpr int processOn = 10, moduleOn = 11, outLeft = 12, outRight = 13, voiceId = 14;
}  // namespace pin

constexpr float kRate = 48000.0f;
constexpr float kTopVolts = 2.0f;      // far above 0.43 fs
constexpr float kBottomVolts = -1.0f;  // far below 10 Hz
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float voltsFor(double hz) { return static_cast<float>(0.5 + std::log2(hz / 440.0) / 10.0); }

double hzFor(float volts) { return 440.0 * std::exp2(10.0 * static_cast<double>(volts) - 5.0); }

// A playing voice: processing on, all three filters wide open (filter 1 and 2
// at the top, the high-pass at the bottom), no resonance.
Rig playingVoice(int blockSize = 64)
{
    Rig rig(ov25::AnalogMicroFiltersPins::kModuleId, kRate, blockSize);
    for (int n = 0; n < 3; ++n) {
        rig.setStatic(pin::cutoff(n), n == 2 ? kBottomVolts : kTopVolts);
        rig.setStatic(pin::amount(n), 0.0f);
    }
    for (int p : {pin::bypassLeft, pin::bypassRight, pin::inLeft, pin::inRight})
        rig.setStatic(p, 0.0f);
    rig.module->setFloat(pin::processOn, 1.0f);
    rig.module->setFloat(pin::moduleOn, 1.0f);
    return rig;
}

TEST(MicroFiltersBypass, DelaysEachBypassInputByExactlyTwelveSamples)
{
    Rig rig = playingVoice();
    rig.module->setFloat(pin::processOn, 0.0f);
    // Impulses placed so that one crosses a block boundary on its way.
    rig.setSignal(pin::bypassLeft, [](std::int64_t t) { return t == 3 ? 1.0f : (t == 60 ? -0.5f : 0.0f); });
    rig.setSignal(pin::bypassRight, [](std::int64_t t) { return t == 100 ? 0.25f : 0.0f; });
    // The filter inputs must not leak into the bypass path.
    rig.setSignal(pin::inLeft, [](std::int64_t t) { return std::sin(0.1f * static_cast<float>(t)); });
    const auto out = rig.run(256, {pin::outLeft, pin::outRight});
    for (std::size_t t = 0; t < 256; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(out[0][t], t == 15 ? 1.0f : (t == 72 ? -0.5f : 0.0f));
        EXPECT_EQ(out[1][t], t == 112 ? 0.25f : 0.0f);
    }
    EXPECT_EQ(rig.module->latencyReports.back(), 12);
}

TEST(MicroFiltersBypass, AProcessOnUpdateEmptiesTheDelay)
{
    Rig rig = playingVoice();
    rig.module->setFloat(pin::processOn, 0.0f);
    rig.setStatic(pin::bypassLeft, 1.0f);
    rig.setSignal(pin::bypassRight, [](std::int64_t t) { return t == 70 ? 1.0f : 0.0f; });
    rig.run(64, pin::outLeft);
    // The same value again still counts as an update: the twelve samples in
    // flight are dropped, the impulse with them.
    rig.module->setFloat(pin::processOn, 0.0f, 10);
    const auto out = rig.run(64, {pin::outLeft, pin::outRight});
    for (std::size_t i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        const bool silent = i >= 10 && i < 22;
        EXPECT_EQ(out[0][i], silent ? 0.0f : 1.0f);
        EXPECT_EQ(out[1][i], 0.0f);
    }
}

TEST(MicroFiltersBypass, NonFiniteBypassInputsComeOutAsSilence)
{
    Rig rig = playingVoice();
    rig.module->setFloat(pin::processOn, 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    rig.setSignal(pin::bypassLeft,
                  [=](std::int64_t t) { return t == 5 ? kNaN : (t == 6 ? inf : (t == 7 ? 0.75f : 0.0f)); });
    rig.setSignal(pin::bypassRight, [=](std::int64_t t) { return t == 70 ? -inf : (t == 71 ? -0.25f : 0.0f); });
    const auto out = rig.run(128, {pin::outLeft, pin::outRight});
    for (std::size_t t = 0; t < 128; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(out[0][t], t == 19 ? 0.75f : 0.0f);
        EXPECT_EQ(out[1][t], t == 83 ? -0.25f : 0.0f);
    }
}

// Closed-form gain of the whole chain at `hz` for small signals: linear
// upsampling (cos^2(pi f / 2 fs)), the four trapezoidal state-variable
// sections at 2 fs (the bilinear images of s^2 + s/Q + 1 with prewarped
// cutoffs), the saturator's first-order antiderivative average (for small
// signals tanh is linear and the average of two successive oversampled values
// is cos(pi f / 2 fs)) and the decimator's FIR.
double chainGain(double hz, const double cutoffHz[3], const double q[3])
{
    const double fs = kRate;
    const double rate = 2.0 * fs;
    const auto section = [&](double fc, double quality, bool highPass) {
        const double omega = std::tan(std::numbers::pi * hz / rate) / std::tan(std::numbers::pi * fc / rate);
        const double den = std::hypot(1.0 - omega * omega, omega / quality);
        return (highPass ? omega * omega : 1.0) / den;
    };
    double gain = section(cutoffHz[0], q[0], false) * section(cutoffHz[0], q[0], false)
                  * section(cutoffHz[1], q[1], false) * section(cutoffHz[2], q[2], true);
    const double half = std::numbers::pi * hz / (2.0 * fs);
    gain *= std::cos(half) * std::cos(half) * std::cos(half);
    const auto& h = ov25::Decimator<2, 47>::sharedCoefficients();
    std::complex<double> fir = 0.0;
    for (std::size_t j = 0; j < h.size(); ++j)
        fir += h[j] * std::polar(1.0, -2.0 * std::numbers::pi * hz / rate * static_cast<double>(j));
    return gain * std::abs(fir);
}

// Each row sets one filter's cutoff and amount (the others wide open) and
// measures the gain at one frequency. The expected cutoff and Q are written
// out from the module's laws: cutoff 440 x 2^(10 v - 5) within [10 Hz, 0.43 fs],
// Q 0.7071 + 4 A^2 for filter 1 and 0.7071 + 7 A^2 for filters 2 and 3, A
// limited to 0..1 with NaN read as 0.
TEST(MicroFiltersResponse, ResonanceAndCutoffMatchTheClosedForm)
{
    struct Row
    {
        const char* what;
        int filter;
        float volts;
        float amount;
        double measureHz;
        double expectedCutoffHz;
        double expectedQ;
    };
    const float v1k = voltsFor(1000.0);
    const double hz1k = hzFor(v1k);
    const Row rows[] = {
        {"filter 1, amount 0", 0, v1k, 0.0f, hz1k, hz1k, 0.7071067811865476},
        {"filter 1, amount 1", 0, v1k, 1.0f, hz1k, hz1k, 4.7071067811865476},
        {"filter 2, amount 0", 1, v1k, 0.0f, hz1k, hz1k, 0.7071067811865476},
        {"filter 2, amount 1", 1, v1k, 1.0f, hz1k, hz1k, 7.7071067811865476},
        {"filter 3, amount 0", 2, v1k, 0.0f, hz1k, hz1k, 0.7071067811865476},
        {"filter 3, amount 1", 2, v1k, 1.0f, hz1k, hz1k, 7.7071067811865476},
        {"filter 2, amount 5 limited to 1", 1, v1k, 5.0f, hz1k, hz1k, 7.7071067811865476},
        {"filter 2, amount NaN read as 0", 1, v1k, kNaN, hz1k, hz1k, 0.7071067811865476},
        {"cutoff 0.5 is 440 Hz", 1, 0.5f, 1.0f, 440.0, 440.0, 7.7071067811865476},
        {"cutoff NaN is 440 Hz", 1, kNaN, 1.0f, 440.0, 440.0, 7.7071067811865476},
        {"cutoff infinity is 440 Hz", 1, std::numeric_limits<float>::infinity(), 1.0f, 440.0, 440.0,
         7.7071067811865476},
        {"cutoff held at 10 Hz", 1, kBottomVolts, 1.0f, 10.0, 10.0, 7.7071067811865476},
        {"cutoff held at 0.43 fs", 1, kTopVolts, 1.0f, 5000.0, 0.43 * kRate, 7.7071067811865476},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig = playingVoice();
        rig.setStatic(pin::cutoff(row.filter), row.volts);
        rig.setStatic(pin::amount(row.filter), row.amount);
        // Small enough that the saturator (tanh of a twentieth) is linear to
        // about 1e-4 even at the 26 dB peak of the four-pole section.
        const double amplitude = 0.002;
        const double cycles = row.measureHz / kRate;
        const auto input = [=](std::int64_t t) {
            return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * cycles * static_cast<double>(t)));
        };
        rig.setSignal(pin::inLeft, input);
        rig.setSignal(pin::inRight, input);
        // Settle for many time constants (2 Q / (2 pi fc) is 0.25 s at 10 Hz).
        const std::int64_t settle = row.measureHz < 100.0 ? 3 * 48000 : 9600;
        const std::int64_t measure = row.measureHz < 100.0 ? 96000 : 19200;
        const auto out = rig.run(settle + measure, {pin::outLeft, pin::outRight});

        double cutoffs[3] = {0.43 * kRate, 0.43 * kRate, 10.0};
        double qs[3] = {0.7071067811865476, 0.7071067811865476, 0.7071067811865476};
        cutoffs[row.filter] = row.expectedCutoffHz;
        qs[row.filter] = row.expectedQ;
        const double expected = amplitude * chainGain(row.measureHz, cutoffs, qs);
        const double measured = microtest::toneAmplitude(out[0], cycles, static_cast<std::size_t>(settle));
        // 0.02 dB: the closed form leaves out only the saturator's curvature
        // (below 1e-4) and the image folded back by the decimator's stop band.
        EXPECT_NEAR(20.0 * std::log10(measured / expected), 0.0, 0.02) << measured << " vs " << expected;
        EXPECT_EQ(out[0], out[1]) << "identical inputs keep the voice mono";
    }
}

TEST(MicroFiltersResponse, CutoffsAboveTheLimitAllPlayAsTheLimit)
{
    std::vector<float> reference;
    for (float volts : {1.2f, 3.0f, 1e30f}) {
        SCOPED_TRACE(volts);
        Rig rig = playingVoice();
        rig.setStatic(pin::cutoff(1), volts);
        rig.setStatic(pin::amount(1), 0.8f);
        rig.setSignal(pin::inLeft, [](std::int64_t t) { return t % 37 == 0 ? 0.5f : -0.01f; });
        const auto out = rig.run(2000, pin::outLeft);
        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ(out, reference);
    }
}

// With streaming controls that hold still within each block the module skips
// the coefficient work once the smoothers rest; in one-sample blocks it never
// does. Both must give the same samples.
TEST(MicroFiltersResponse, SettledStaticControlsMatchFullProcessing)
{
    const auto render = [](int blockSize) {
        Rig rig = playingVoice(blockSize);
        // A step in every control at sample 640: the smoothers glide, then rest.
        for (int n = 0; n < 3; ++n) {
            const float before = 0.45f + 0.05f * static_cast<float>(n);
            rig.setSignal(pin::cutoff(n), [=](std::int64_t t) { return t < 640 ? before : before + 0.07f; });
            rig.setSignal(pin::amount(n), [=](std::int64_t t) { return t < 640 ? 0.2f : 0.6f; });
        }
        rig.setSignal(pin::inLeft, [](std::int64_t t) { return 0.3f * std::sin(0.05f * static_cast<float>(t)); });
        rig.setSignal(pin::inRight, [](std::int64_t t) { return 0.3f * std::sin(0.031f * static_cast<float>(t)); });
        return rig.run(20000, {pin::outLeft, pin::outRight});
    };
    const auto blocks = render(64);
    const auto samples = render(1);
    EXPECT_EQ(blocks[0], samples[0]);
    EXPECT_EQ(blocks[1], samples[1]);
}

TEST(MicroFiltersVoice, BecomesStereoAtTheFirstDifferingSampleWithoutAJump)
{
    Rig rig = playingVoice();
    rig.setStatic(pin::cutoff(0), 0.55f);
    rig.setStatic(pin::amount(0), 0.5f);
    const auto left = [](std::int64_t t) { return 0.4f * std::sin(0.02f * static_cast<float>(t)); };
    rig.setSignal(pin::inLeft, left);
    // The right input leaves the left one at sample 1000 by a small offset.
    rig.setSignal(pin::inRight, [=](std::int64_t t) { return left(t) + (t >= 1000 ? 1e-3f : 0.0f); });
    const auto out = rig.run(3000, {pin::outLeft, pin::outRight});
    for (std::size_t t = 0; t < 3000; ++t) {
        SCOPED_TRACE(t);
        if (t < 1000)
            ASSERT_EQ(out[1][t], out[0][t]);
        else
            // The right channel continues from the left's state: it differs
            // only by the filtered offset, never by a restart.
            ASSERT_NEAR(out[1][t], out[0][t], 3e-3);
    }
    EXPECT_NE(out[1][2999], out[0][2999]);
}

// A voice stereo from its first sample runs each channel from the fresh state,
// so each of its outputs is, bit for bit, what a mono voice fed that channel
// plays: through moving cutoffs and resonances (coefficients change every
// sample), loud bursts that run a section away (it is cleared alone),
// non-finite inputs, and stretches of several lengths.
TEST(MicroFiltersVoice, EachStereoChannelPlaysAsAMonoVoiceFedThatChannel)
{
    const auto left = [](std::int64_t t) {
        if (t % 997 == 500)
            return 3e9f;
        return t % 613 == 7 ? kNaN : 0.7f * std::sin(0.031f * static_cast<float>(t));
    };
    const auto right = [](std::int64_t t) {
        if (t % 1409 == 900)
            return -5e9f;
        return t % 389 == 11 ? std::numeric_limits<float>::infinity()
                             : 0.5f * std::sin(0.017f * static_cast<float>(t) + 1.0f);
    };
    const auto controls = [](Rig& rig) {
        for (int n = 0; n < 3; ++n) {
            rig.setSignal(pin::cutoff(n), [n](std::int64_t t) {
                return 0.35f + 0.1f * static_cast<float>(n)
                       + 0.15f * std::sin(0.002f * static_cast<float>(t * (n + 1)));
            });
            rig.setSignal(pin::amount(n), [n](std::int64_t t) {
                return 0.5f + 0.5f * std::sin(0.003f * static_cast<float>(t) + static_cast<float>(n));
            });
        }
    };
    for (int blockSize : {64, 37}) {
        SCOPED_TRACE(blockSize);
        Rig stereo = playingVoice(blockSize);
        controls(stereo);
        stereo.setSignal(pin::inLeft, left);
        stereo.setSignal(pin::inRight, right);
        const auto both = stereo.run(6000, {pin::outLeft, pin::outRight});
        for (int side = 0; side < 2; ++side) {
            Rig mono = playingVoice(blockSize);
            controls(mono);
            mono.setSignal(pin::inLeft, side == 0 ? left : right);
            mono.setSignal(pin::inRight, side == 0 ? left : right);
            const auto alone = mono.run(6000, pin::outLeft);
            EXPECT_EQ(both[static_cast<std::size_t>(side)], alone) << (side == 0 ? "left" : "right");
        }
    }
}

TEST(MicroFiltersVoice, AVoiceStartPlaysLikeAFreshModule)
{
    const auto drive = [](Rig& rig) {
        rig.setStatic(pin::cutoff(0), 0.62f);
        rig.setStatic(pin::amount(0), 0.9f);
        rig.setStatic(pin::amount(1), 0.3f);
        rig.setSignal(pin::inLeft, [](std::int64_t t) { return t % 50 == 0 ? 1.0f : 0.0f; });
        rig.setSignal(pin::inRight, [](std::int64_t t) { return t % 71 == 0 ? -1.0f : 0.0f; });
    };
    Rig fresh = playingVoice();
    drive(fresh);
    const auto expected = fresh.run(3000, {pin::outLeft, pin::outRight});

    for (int restart : {0, 1}) {
        SCOPED_TRACE(restart == 0 ? "module on falls and rises" : "voice id changes");
        Rig used = playingVoice();
        used.setStatic(pin::cutoff(0), 0.3f);
        used.setStatic(pin::amount(0), 0.1f);
        used.setSignal(pin::inLeft, [](std::int64_t t) { return std::sin(0.3f * static_cast<float>(t)); });
        used.setSignal(pin::inRight, [](std::int64_t t) { return std::cos(0.2f * static_cast<float>(t)); });
        used.run(1000, pin::outLeft);
        if (restart == 0) {
            used.module->setFloat(pin::moduleOn, 0.0f);
            used.run(64, pin::outLeft);
            used.module->setFloat(pin::moduleOn, 1.0f);
        } else {
            used.module->setInt(pin::voiceId, 7);
        }
        drive(used);
        // The drive starts counting from the rig's own time: shift it.
        const std::int64_t start = used.module->sampleTime();
        used.setSignal(pin::inLeft, [=](std::int64_t t) { return (t - start) % 50 == 0 ? 1.0f : 0.0f; });
        used.setSignal(pin::inRight, [=](std::int64_t t) { return (t - start) % 71 == 0 ? -1.0f : 0.0f; });
        const auto got = used.run(3000, {pin::outLeft, pin::outRight});
        // No glide from the old settings and no old state: sample for sample
        // the fresh voice.
        EXPECT_EQ(got[0], expected[0]);
        EXPECT_EQ(got[1], expected[1]);
    }
}

TEST(MicroFiltersVoice, NonFiniteInputsReadAsSilence)
{
    Rig rig = playingVoice();
    rig.setStatic(pin::amount(0), 1.0f);
    rig.setSignal(pin::inLeft, [](std::int64_t t) {
        return t % 3 == 0 ? kNaN : (t % 3 == 1 ? std::numeric_limits<float>::infinity() : 0.0f);
    });
    const auto out = rig.run(500, {pin::outLeft, pin::outRight});
    for (const auto& channel : out)
        for (float v : channel)
            ASSERT_EQ(v, 0.0f);
}

TEST(MicroFiltersVoice, OffIsSilentNotStreamingAndAsleep)
{
    for (float off : {0.0f, -1.0f, kNaN}) {
        SCOPED_TRACE(off);
        Rig rig = playingVoice();
        rig.setSignal(pin::inLeft, [](std::int64_t) { return 0.5f; });
        rig.setSignal(pin::bypassLeft, [](std::int64_t) { return 0.5f; });
        rig.run(256, pin::outLeft);
        rig.module->setFloat(pin::moduleOn, off);
        const auto out = rig.run(256, {pin::outLeft, pin::outRight});
        for (const auto& channel : out)
            for (float v : channel)
                ASSERT_EQ(v, 0.0f);
        EXPECT_FALSE(rig.module->outputStreaming(pin::outLeft));
        EXPECT_FALSE(rig.module->outputStreaming(pin::outRight));
        EXPECT_TRUE(rig.module->asleep());
    }
}

}  // namespace
