/*
 * Tests the per-sample oscillator, its four-lane step and the voice-level FM and ring modulation
 * against each other and against known numbers. The helpers at, seededPhases and inputs build
 * fixed starting states, so two copies can be stepped in lockstep. Each block path runs on one
 * copy and the scalar path on the other, and exact equality is required of every sample and, where
 * checked, of the final phase and triangle state. Spectral checks use the Hann-windowed
 * toneAmplitude or the plain dftMagnitudes from SignalTools.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "modules/voice/OscillatorPhase.h"
#include "modules/voice/VoiceTick.h"
#include "tests/oscillator/SignalTools.h"

namespace {

using ov25::OscillatorPhase;

// Only phase and triangle state are set; everything else keeps its default, so two calls with the
// same arguments give oscillators that step identically.
OscillatorPhase at(double phase, double triangleState = 0.0)
{
    OscillatorPhase o;
    o.phase = phase;
    o.triangleState = triangleState;
    return o;
}

TEST(OscillatorPhase, SineAtQuarterPointsAndAgainstLibrary)
{
    struct Row
    {
        double phase;
        double expected;
    };
    for (const Row& r : {Row{0.0, 0.0}, Row{0.25, 1.0}, Row{0.5, 0.0}, Row{0.75, -1.0}}) {
        SCOPED_TRACE(r.phase);
        auto o = at(r.phase);
        // The x^19 polynomial is within 3e-16 of sin on [-pi/2, pi/2].
        EXPECT_NEAR(o.tickPrepared(0.01, OscillatorPhase::Sine, 0.5), r.expected, 1e-15);
    }
    double worst = 0.0;
    // Each point ticks a fresh oscillator once, so only the output at phase p is compared with
    // sin(2 pi p), never an accumulated phase.
    for (int i = 0; i < 20000; ++i) {
        const double p = i / 20000.0;
        auto o = at(p);
        worst = std::max(
            worst, std::fabs(o.tickPrepared(0.001, OscillatorPhase::Sine, 0.5) - std::sin(2.0 * std::numbers::pi * p)));
    }
    EXPECT_LT(worst, 1e-15);
}

TEST(OscillatorPhase, SawIsTheRampAwayFromTheStepAndMeetsItHalfway)
{
    const double dt = 0.01;
    auto mid = at(0.5);
    EXPECT_EQ(mid.tickPrepared(dt, OscillatorPhase::Saw, 0.5), 0.0);
    auto plain = at(0.3);
    // At 0.3 the phase is far more than one increment from the wrap, so no correction applies and
    // the ramp 2 x 0.3 - 1 = -0.4 must come out exactly.
    EXPECT_EQ(plain.tickPrepared(dt, OscillatorPhase::Saw, 0.5), 2.0 * 0.3 - 1.0);
    // Within one increment of the wrap the residual pulls the ramp towards the
    // middle of the step: half an increment before it, +1 - dt becomes 0.74.
    auto nearWrap = at(1.0 - dt / 2.0);
    const double y = nearWrap.tickPrepared(dt, OscillatorPhase::Saw, 0.5);
    EXPECT_NEAR(y, 1.0 - dt - 0.25, 1e-12);
    // Right after the wrap the ramp starts from the middle of the step, not -1.
    auto afterWrap = at(0.0);
    EXPECT_NEAR(afterWrap.tickPrepared(dt, OscillatorPhase::Saw, 0.5), 0.0, 1e-15);
}

TEST(OscillatorPhase, SawAliasingFallsWellBelowTheNaiveRamp)
{
    // 4900 Hz at 192 kHz over 1920 samples: 49 whole cycles, harmonics on bins
    // that are multiples of 49, folded partials on the other bins. Compare the
    // folded energy below 24 kHz (bins under 240) with a naive ramp.
    const double dt = 4900.0 / 192000.0;
    const int n = 1920;
    std::vector<double> blep(n), naive(n);
    auto o = at(0.0);
    double p = 0.0;
    // The naive ramp starts at the same phase and wraps by the same single subtraction, so both
    // signals share one cycle and differ only in the step correction.
    for (int i = 0; i < n; ++i) {
        blep[static_cast<std::size_t>(i)] = o.tickPrepared(dt, OscillatorPhase::Saw, 0.5);
        naive[static_cast<std::size_t>(i)] = 2.0 * p - 1.0;
        p += dt;
        if (p >= 1.0)
            p -= 1.0;
    }
    // Sums squared magnitudes of bins 1 to 239 in dB, leaving out DC and the harmonic bins. Bin
    // 240 is 240 x 192000 / 1920 = 24000 Hz.
    auto folded = [](const std::vector<double>& x) {
        const auto mag = osctest::dftMagnitudes(x);
        double e = 0.0;
        for (std::size_t k = 1; k < 240; ++k)
            if (k % 49 != 0)
                e += mag[k] * mag[k];
        return 10.0 * std::log10(e);
    };
    const double blepDb = folded(blep);
    const double naiveDb = folded(naive);
    // The corrected saw must put at least 10 dB less energy than the naive ramp into the folded
    // bins.
    EXPECT_LT(blepDb, naiveDb - 10.0) << "polyBLEP " << blepDb << " dB, naive " << naiveDb << " dB";
}

TEST(OscillatorPhase, PulseWidthIsLimitedToItsRange)
{
    struct Row
    {
        double asked;
        double limit;
    };
    // Widths below 0.05 or above 0.95, even far outside such as -3 and 7, must behave exactly like
    // the nearest limit.
    for (const Row& r : {Row{0.01, 0.05}, Row{-3.0, 0.05}, Row{0.99, 0.95}, Row{7.0, 0.95}}) {
        SCOPED_TRACE(r.asked);
        auto a = at(0.123);
        auto b = at(0.123);
        double mean = 0.0;
        // 1000 steps of 0.001 make exactly one cycle, which is why the mean below reads the duty.
        for (int i = 0; i < 1000; ++i) {
            const double y = a.tickPrepared(0.001, OscillatorPhase::Pulse, r.asked);
            ASSERT_EQ(y, b.tickPrepared(0.001, OscillatorPhase::Pulse, r.limit));
            mean += y / 1000.0;
        }
        // One whole cycle: the mean of a +1/-1 pulse of duty b is 2b - 1.
        EXPECT_NEAR(mean, 2.0 * r.limit - 1.0, 0.01);
    }
}

TEST(OscillatorPhase, LargestIncrementWrapsWithOneSubtraction)
{
    // 0.9 + 0.45 = 1.35, and one subtraction leaves 0.35. The loop then holds the phase in [0, 1)
    // for each of the four named waveforms at this largest increment.
    auto o = at(0.9);
    o.tickPrepared(0.45, OscillatorPhase::Saw, 0.5);
    EXPECT_NEAR(o.phase, 0.35, 1e-15);
    for (int type = 0; type < 4; ++type)
        for (int i = 0; i < 1000; ++i) {
            const double y = o.tickPrepared(0.45, type, 0.5);
            ASSERT_TRUE(o.phase >= 0.0 && o.phase < 1.0);
            ASSERT_TRUE(std::isfinite(y));
        }
}

TEST(OscillatorPhase, TriangleStartsWithoutAJumpAndSettlesToUnitPeaks)
{
    const double dt = 0.002;
    for (double p : {0.0, 0.1, 0.37, 0.5, 0.8, 0.999}) {
        SCOPED_TRACE(p);
        // The triangle's own value at phase p, for example -0.6 at p = 0.1. Seeding the state with
        // it means the first output continues the wave instead of jumping.
        const double start = 1.0 - 4.0 * std::fabs(p - 0.5);
        auto o = at(p, start);
        double previous = start;
        double lo = 1e9, hi = -1e9;
        // 5000 steps of 0.002 are ten cycles, enough for the peaks to settle.
        for (int i = 0; i < 5000; ++i) {
            const double y = o.tickPrepared(dt, OscillatorPhase::Triangle, 0.5);
            // A ramp moves by 4 dt per step, plus the leak's 1e-6 of a unit state;
            // the corners are rounded, never steeper.
            ASSERT_LE(std::fabs(y - previous), 4.0 * dt + 1.1e-6) << i;
            previous = y;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        EXPECT_NEAR(hi, 1.0, 0.01);
        EXPECT_NEAR(lo, -1.0, 0.01);
    }
}

TEST(OscillatorPhase, TriangleIntegratorLeaksItsOffset)
{
    // At phase 0 the corrected square is exactly 0 (mid-step), so the state
    // only decays by the leak.
    auto o = at(0.0, 1.0);
    EXPECT_EQ(o.tickPrepared(0.01, OscillatorPhase::Triangle, 0.5), 0.999999);
    // An offset added to a running triangle decays: after 3e6 steps of 0.999999
    // an offset of 1 is down to exp(-3) of itself.
    auto clean = at(0.0, -1.0);
    // Both start at phase 0 and see the same square input, one at state -1 and one at 0, so their
    // difference of 1 shrinks only through the leak.
    auto offset = at(0.0, 0.0);
    for (int i = 0; i < 3000000; ++i) {
        clean.tickPrepared(0.001, OscillatorPhase::Triangle, 0.5);
        offset.tickPrepared(0.001, OscillatorPhase::Triangle, 0.5);
    }
    EXPECT_NEAR(offset.triangleState - clean.triangleState, std::exp(-3.0), 0.002);
}

TEST(TickFour, EqualsFourSingleTicksForEveryWaveformAndIncrement)
{
    // Steady, swept (as under FM) and out-of-range increments.
    const std::array<std::array<double, 4>, 4> increments{{
        {0.0123, 0.0123, 0.0123, 0.0123},
        {0.002, 0.31, 0.0005, 0.12},
        {1e-12, 1e-12, 1e-11, 1e-10},
        {0.45, 0.44, 0.45, 0.3},
    }};
    // Types 0 to 4 are all checked, one past the four named waveforms.
    for (int type = 0; type < 5; ++type)
        for (const auto& dt : increments) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " dt " << dt[1]);
            // a advances four steps per tickFour with a separate increment per lane; b advances
            // one step per tickPrepared at width 0.5. After each group of four, phase and triangle
            // state must agree bit for bit.
            OscillatorPhase a = at(0.93, -0.4), b = at(0.93, -0.4);
            for (int n = 0; n < 500; ++n) {
                double y[4];
                a.tickFour(dt.data(), type, y);
                for (int i = 0; i < 4; ++i)
                    ASSERT_EQ(y[i], b.tickPrepared(dt[static_cast<std::size_t>(i)], type, 0.5)) << n;
                ASSERT_EQ(a.phase, b.phase);
                ASSERT_EQ(a.triangleState, b.triangleState);
            }
        }
}

TEST(TickScalarBlock, NonFiniteFrequencyCreepsAndPerStepMatchesSingle)
{
    OscillatorPhase o = at(0.25);
    // With a NaN frequency the phase must not become NaN: the whole block moves it only 4e-9, so a
    // sine at 0.25 stays at 1.
    const auto y = ov25::tickScalarBlock(o, std::nan(""), 192000.0, OscillatorPhase::Sine);
    for (double v : y)
        EXPECT_NEAR(v, 1.0, 1e-12);
    EXPECT_NEAR(o.phase, 0.25 + 4e-9, 1e-15);

    OscillatorPhase a = at(0.6, 0.2), b = at(0.6, 0.2);
    // Per-step frequencies passed as the last argument replace the frequency argument, here 0.0.
    // Four equal steps of 880 Hz must match a constant 880 Hz exactly.
    const double steps[4] = {880.0, 880.0, 880.0, 880.0};
    for (int type = 0; type < 4; ++type) {
        EXPECT_EQ(ov25::tickScalarBlock(a, 880.0, 192000.0, type),
                  ov25::tickScalarBlock(b, 0.0, 192000.0, type, steps));
    }
    EXPECT_EQ(a.phase, b.phase);
    EXPECT_EQ(a.triangleState, b.triangleState);
}

// Fills 4 oscillators by 5 voices with distinct phases, 0.137 x (index + 1) mod 1, for example
// 0.137 for k = 0, v = 0. Each triangle state matches its phase, and the modulator starts at the
// mirrored phase 1 - p.
ov25::BankOscillators seededPhases()
{
    ov25::BankOscillators osc;
    for (int k = 0; k < 4; ++k)
        for (int v = 0; v < 5; ++v) {
            const double p = std::fmod(0.137 * (k * 5 + v + 1), 1.0);
            osc.carrier[k][v] = at(p, 1.0 - 4.0 * std::fabs(p - 0.5));
            osc.modulator[k][v] = at(1.0 - p, 1.0 - 4.0 * std::fabs(0.5 - p));
        }
    return osc;
}

// Gives each of the four oscillators its own frequency and a different waveform, 0 to 3, at a 192
// kHz rate; every other input keeps its default.
ov25::VoiceTickInputs inputs()
{
    ov25::VoiceTickInputs in;
    in.frequencyHz = {440.0, 661.0, 1234.5, 97.0};
    in.waveform = {0, 1, 2, 3};
    in.oversampledRateHz = 192000.0;
    return in;
}

TEST(VoiceTick, MainVoiceBlockEqualsFourVoiceTicks)
{
    struct Row
    {
        int route;
        double depth;
        int pair;
        double amount;
        double g1;
        double g2;
    };
    // Routes 0 to 2, with and without FM depth, each ring pair, and unequal gains, including a row
    // with gains of sqrt 2 and 0.
    const Row rows[] = {
        {0, 0.0, 0, 0.0, 1.0, 1.0},
        {0, 0.7, 1, 0.3, 0.6, 1.3},
        {1, 1.0, 2, 1.0, 1.0, 1.0},
        {2, 0.25, 0, 0.5, 1.4142135623730951, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.route);
        auto in = inputs();
        in.fmRoute = r.route;
        in.fmDepth = r.depth;
        in.fmRatio = 1.5;
        in.ringPair = r.pair;
        in.ringAmount = r.amount;
        in.ringGain1 = r.g1;
        in.ringGain2 = r.g2;
        auto a = seededPhases();
        auto b = seededPhases();
        // Each block's four samples must equal four successive voiceTick calls on voice 0 at ratio
        // 1.
        for (int n = 0; n < 64; ++n) {
            const auto block = ov25::mainVoiceBlock(a, in);
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(block[static_cast<std::size_t>(i)], ov25::voiceTick(b, in, 0, 1.0)) << n;
        }
    }
}

TEST(VoiceTick, VoiceBlockOfEveryVoiceEqualsFourVoiceTicks)
{
    // Every voice and detune ratio, FM on each route with each waveform as the
    // modulator, so every oscillator meets its corrections and wraps.
    for (int route = 0; route < 3; ++route)
        for (int voice = 0; voice < 5; ++voice) {
            SCOPED_TRACE(::testing::Message() << "route " << route << " voice " << voice);
            auto in = inputs();
            // Rotating the waveforms with route and voice lets every waveform serve as the FM
            // modulator on some route.
            in.waveform = {(route + voice) % 4, (route + voice + 1) % 4, (route + voice + 2) % 4, (voice + 3) % 4};
            in.fmRoute = route;
            in.fmDepth = 0.2 * voice;
            in.fmRatio = 2.5;
            in.ringPair = route;
            in.ringAmount = 0.4;
            // Detune ratios run from 0.974 for voice 0 to 1.026 for voice 4.
            const double ratio = 1.0 + 0.013 * (voice - 2);
            auto a = seededPhases();
            auto b = seededPhases();
            std::array<std::array<double, 4>, 4> block;
            for (int n = 0; n < 300; ++n) {
                ov25::voiceBlock(a, in, voice, ratio, block);
                for (int i = 0; i < 4; ++i)
                    ASSERT_EQ(block[static_cast<std::size_t>(i)], ov25::voiceTick(b, in, voice, ratio)) << n;
            }
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(a.carrier[k][voice].phase, b.carrier[k][voice].phase);
                EXPECT_EQ(a.carrier[k][voice].triangleState, b.carrier[k][voice].triangleState);
                EXPECT_EQ(a.modulator[k][voice].phase, b.modulator[k][voice].phase);
            }
        }
}

TEST(VoiceTick, NegligibleFmDepthLeavesCarrierAndModulatorAlone)
{
    // Depths of 1e-6 and below must act like no FM at all. The output then equals a run with
    // default inputs, and the modulator of oscillator 0, voice 2 keeps its phase.
    for (double depth : {0.0, 1e-6, 5e-7}) {
        SCOPED_TRACE(depth);
        auto in = inputs();
        in.fmDepth = depth;
        auto withFm = seededPhases();
        auto reference = seededPhases();
        const double modulatorPhase = withFm.modulator[0][2].phase;
        auto plain = inputs();
        for (int n = 0; n < 100; ++n)
            ASSERT_EQ(ov25::voiceTick(withFm, in, 2, 1.01), ov25::voiceTick(reference, plain, 2, 1.01));
        EXPECT_EQ(withFm.modulator[0][2].phase, modulatorPhase);
    }
}

TEST(VoiceTick, FmDeviationIsFourDepthTimesModulatorFrequency)
{
    // Sine carrier 6000 Hz, sine modulator 600 Hz (oscillator 2 at 400 Hz, ratio
    // 1.5), depth 0.25: peak deviation 4 x 0.25 x 600 = 600 Hz, index 1. The
    // carrier and first sidebands are 0.5 J0(1) and 0.5 J1(1); tolerance covers
    // window leakage of the other sidebands (below 0.003).
    auto in = inputs();
    in.frequencyHz = {6000.0, 400.0, 1000.0, 1000.0};
    in.waveform = {0, 0, 0, 0};
    in.fmRoute = 0;
    in.fmDepth = 0.25;
    in.fmRatio = 1.5;
    auto osc = seededPhases();
    std::vector<double> carrier;
    // 96000 samples are half a second at 192 kHz, 3000 carrier cycles, enough for the window to
    // separate sidebands 600 Hz apart.
    for (int n = 0; n < 96000; ++n)
        carrier.push_back(ov25::voiceTick(osc, in, 0, 1.0)[0]);
    const double rate = in.oversampledRateHz;
    // toneAmplitude takes cycles per sample, so each frequency in Hz is divided by the oversampled
    // rate.
    EXPECT_NEAR(osctest::toneAmplitude(carrier, 6000.0 / rate), 0.5 * std::cyl_bessel_j(0.0, 1.0), 0.003);
    EXPECT_NEAR(osctest::toneAmplitude(carrier, 6600.0 / rate), 0.5 * std::cyl_bessel_j(1.0, 1.0), 0.003);
    EXPECT_NEAR(osctest::toneAmplitude(carrier, 5400.0 / rate), 0.5 * std::cyl_bessel_j(1.0, 1.0), 0.003);
    // The second upper sideband lies at 6000 + 2 x 600 = 7200 Hz, with amplitude 0.5 J2(1).
    EXPECT_NEAR(osctest::toneAmplitude(carrier, 7200.0 / rate), 0.5 * std::cyl_bessel_j(2.0, 1.0), 0.003);
}

TEST(VoiceTick, RingPairsAndFullBalancedAmountGiveTheProduct)
{
    for (int pair = 0; pair < 3; ++pair) {
        SCOPED_TRACE(pair);
        // The two oscillator indices that the pair multiplies together.
        const auto ab = ov25::ringPairOf(pair);
        std::array<double, 4> v{0.3, -0.2, 0.45, 0.1};
        const std::array<double, 4> before = v;
        auto in = inputs();
        in.ringPair = pair;
        in.ringAmount = 1.0;
        ov25::applyRingModulation(v, in);
        // At full amount and default balance both members of the pair are replaced by 2ab, and the
        // other two oscillators must come through unchanged.
        const double product = 2.0 * before[static_cast<std::size_t>(ab[0])] * before[static_cast<std::size_t>(ab[1])];
        for (int k = 0; k < 4; ++k) {
            const bool inPair = k == ab[0] || k == ab[1];
            EXPECT_EQ(v[static_cast<std::size_t>(k)], inPair ? product : before[static_cast<std::size_t>(k)]) << k;
        }
    }
    // A half amount with unequal balance gains mixes each of the pair with its share.
    std::array<double, 4> v{0.3, -0.2, 0.45, 0.1};
    auto in = inputs();
    // Default ring pair, oscillators 0 and 1. v[0] = 0.5 x 0.3 + 0.5 x (-0.06) = 0.12, and v[1] =
    // -0.1 + 1.5 x (-0.06) = -0.19.
    in.ringAmount = 0.5;
    in.ringGain1 = 0.5;
    in.ringGain2 = 1.5;
    ov25::applyRingModulation(v, in);
    EXPECT_NEAR(v[0], 0.15 + 0.5 * (0.5 * 2.0 * 0.3 * -0.2), 1e-15);
    EXPECT_NEAR(v[1], -0.1 + 1.5 * (0.5 * 2.0 * 0.3 * -0.2), 1e-15);
}

}  // namespace
