// The slot's level control: Dynamics (type 27) with its transfer multiband, CompV2
// (28) and the lookahead limiter LimitV2 (29), driven through the slot as a host
// drives it. Static curves are measured on inputs of constant magnitude, where the
// detectors settle to the level itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/primitives/OnePole.h"
#include "modules/fx/expanded/TransferMultiband.h"
#include "tests/expanded/ResponseSupport.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using orvane::TransferMultiband;
using response_test::sineLevelDb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Dynamics and CompV2 share their first four controls.
enum LevelControl
{
    kThreshold = 0,
    kRatio,
    kAttack,
    kRelease
};
enum DynamicsControl
{
    kLowSplit = 4,
    kHighSplit,
    kMakeup
};
enum CompressorControl
{
    kKnee = 4,
    kCompressorMakeup,
    kDetectorHp
};
enum LimiterControl
{
    kLimiterThreshold = 0,
    kCeiling,
    kLimiterRelease
};
using enum orvane::ExpandedFxDynamics::Mode;

double db(double gain) { return 20.0 * std::log10(gain); }

std::vector<float> constant(std::size_t length, float value) { return std::vector<float>(length, value); }

// +a, -a, +a, ...: a constant magnitude that a high-pass detector still hears.
std::vector<float> alternating(std::size_t length, float a)
{
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = n % 2 == 0 ? a : -a;
    return x;
}

struct Settled
{
    double gainDb;       // output over input at the last frame
    double reductionDb;  // the slot's report at the last frame
};

Settled settle(double rate, FxType type, const ExpandedFxParameters& p, const std::vector<float>& x)
{
    auto slot = makeSlot(rate, type, p);
    const Stereo out = run(*slot, x, x);
    const std::size_t last = x.size() - 1;
    EXPECT_EQ(out.left[last], out.right[last]);
    return {db(std::fabs(out.left[last] / x[last])), slot->gainReductionDb()};
}

ExpandedFxParameters dynamics(int mode, float thresholdDb, float ratio)
{
    ExpandedFxParameters p = defaultsOf(FxType::Dynamics);
    p.mode = mode;
    p.controls[kThreshold] = thresholdDb;
    p.controls[kRatio] = ratio;
    return p;
}

// ---- Dynamics -------------------------------------------------------------------------------

TEST(ExpandedFxDynamics, StaticCurvesOnAConstantLevel)
{
    // A level of 0.05 (-26 dB) held long enough for every detector to settle on it;
    // a constant reaches the compressor's low band whole.
    const float level = 0.05f;
    const double levelDb = db(level);
    struct Case
    {
        int mode;
        double overDb;
        float ratio;
        float makeupDb;
        double gainDb;
    };
    const Case cases[] = {
        {kGate, -3.0, 4.0f, 0.0f, -30.0},     // 10 dB of cut per dB under
        {kGate, -20.0, 4.0f, 0.0f, -90.0},    // stops at -90 dB
        {kGate, 3.0, 4.0f, 6.0f, 6.0},        // open, with makeup
        {kExpander, -3.0, 4.0f, 0.0f, -9.0},  // RATIO - 1 dB per dB under
        {kExpander, -10.0, 20.0f, 0.0f, -90.0},
        {kExpander, 5.0, 20.0f, 0.0f, 0.0},
        {kMultiband, 12.0, 4.0f, 0.0f, -9.0},  // 1 - 1/RATIO dB per dB over
        {kMultiband, 12.0, 4.0f, -3.0f, -12.0},
        {kMultiband, -2.0, 20.0f, 0.0f, 0.0},
        {kTransientShaper, 0.0, 1.0f, 0.0f, 0.0},  // both followers on the level
        {kTransientShaper, 0.0, 20.0f, 0.0f, 0.0},
    };
    // The detector's float steps stall a few parts in 10^5 short of the level (more at
    // higher rates, where each step is smaller); the gate's slope of 10 magnifies it.
    for (const double rate : {8000.0, 44100.0, 96000.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << c.mode << ", " << c.overDb << " dB over the threshold at " << rate);
            ExpandedFxParameters p = dynamics(c.mode, static_cast<float>(levelDb - c.overDb), c.ratio);
            p.controls[kMakeup] = c.makeupDb;
            const Settled s = settle(rate, FxType::Dynamics, p, constant(static_cast<std::size_t>(rate / 4), level));
            EXPECT_NEAR(s.gainDb, c.gainDb, 5e-3);
            EXPECT_NEAR(s.reductionDb, std::max(0.0, c.makeupDb - c.gainDb), 5e-3);
        }
    }
}

TEST(ExpandedFxDynamics, AttackOpensTheGateAndReleaseClosesIt)
{
    // Gate at -20 dB with a 0.1 ms attack and a 2 s release: a step to 0.5 opens it
    // within a millisecond; a drop to 0.05 (-26 dB) leaves it open for a while, the
    // detector falling by RELEASE, and shut ten seconds later.
    const double rate = 48000.0;
    ExpandedFxParameters p = dynamics(kGate, -20.0f, 4.0f);
    p.controls[kAttack] = 0.1f;
    p.controls[kRelease] = 2000.0f;
    auto slot = makeSlot(rate, FxType::Dynamics, p);
    std::vector<float> x(48000 * 10, 0.05f);
    std::fill(x.begin(), x.begin() + 4800, 0.5f);
    const Stereo out = run(*slot, x, x);
    EXPECT_NEAR(out.left[48], 0.5f, 1e-5f);
    EXPECT_NEAR(out.left[4800 + 4800], 0.05f, 1e-5f);  // 100 ms after the drop: still open
    EXPECT_LT(out.left.back(), 0.05f * 0.01f);         // seconds later: shut by more than 40 dB
}

TEST(ExpandedFxDynamics, MultibandBandsSumToTheInputAndTakeTheirBandGains)
{
    // Below the threshold no band is compressed: the output is the weighted sum of the
    // three bands, and unit weights give back the input.
    const double rate = 48000.0;
    const std::size_t length = 24000;
    const Stereo noise = noisePair(length, 5u);
    std::vector<float> quietL(noise.left), quietR(noise.right);
    for (std::size_t n = 0; n < length; ++n) {
        quietL[n] *= 0.01f;
        quietR[n] *= 0.01f;
    }
    const auto bandsWith = [&](std::array<float, 3> weights) {
        ExpandedFxParameters p = dynamics(kMultiband, 0.0f, 20.0f);
        p.bandGains = weights;
        auto slot = makeSlot(rate, FxType::Dynamics, p);
        return run(*slot, quietL, quietR);
    };
    const Stereo whole = bandsWith({1.0f, 1.0f, 1.0f});
    const Stereo low = bandsWith({1.0f, 0.0f, 0.0f});
    const Stereo mid = bandsWith({0.0f, 1.0f, 0.0f});
    const Stereo high = bandsWith({0.0f, 0.0f, 1.0f});
    const Stereo scaled = bandsWith({0.5f, 2.0f, -1.0f});
    for (std::size_t n = 0; n < length; ++n) {
        ASSERT_NEAR(whole.left[n], quietL[n], 1e-8f) << n;
        ASSERT_NEAR(whole.right[n], quietR[n], 1e-8f) << n;
        ASSERT_NEAR(low.left[n] + mid.left[n] + high.left[n], quietL[n], 1e-8f) << n;
        ASSERT_NEAR(scaled.left[n], 0.5f * low.left[n] + 2.0f * mid.left[n] - high.left[n], 1e-8f) << n;
    }

    // Each band holds its part of the spectrum: LOW SPLIT 250 Hz, HIGH SPLIT 4 kHz.
    struct Case
    {
        double hz;
        int band;
    };
    for (const Case c : {Case{50.0, 0}, Case{1000.0, 1}, Case{15000.0, 2}}) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz");
        const std::vector<float> x = response_test::sine(length, c.hz, rate, 0.01);
        double levels[3];
        for (int band = 0; band < 3; ++band) {
            ExpandedFxParameters p = dynamics(kMultiband, 0.0f, 20.0f);
            p.bandGains = {0.0f, 0.0f, 0.0f};
            p.bandGains[static_cast<std::size_t>(band)] = 1.0f;
            auto slot = makeSlot(rate, FxType::Dynamics, p);
            const Stereo out = run(*slot, x, x);
            levels[band] = sineLevelDb(out.left, length / 2, length);
        }
        for (int band = 0; band < 3; ++band) {
            if (band != c.band) {
                EXPECT_GT(levels[c.band], levels[band] + 6.0) << "band " << band;
            }
        }
    }
}

TEST(ExpandedFxDynamics, MultibandCompressesEachBandByItsOwnDetector)
{
    // A constant lies wholly in the low band. Loud (0.5, 24 dB over a -30 dB threshold,
    // RATIO 20) it is pulled down by 22.8 dB while a quiet 15 kHz tone over it keeps
    // its level; quiet (0.01) under a loud tone it passes whole while the upper bands
    // are pulled down.
    const double rate = 48000.0;
    const std::size_t length = 48000;
    const double loudCutDb = (db(0.5) + 30.0) * 0.95;
    struct Case
    {
        float constant;
        double toneAmplitude;
    };
    for (const Case c : {Case{0.5f, 0.01}, Case{0.01f, 0.5}}) {
        SCOPED_TRACE(testing::Message() << "constant " << c.constant);
        std::vector<float> x = response_test::sine(length, 15000.0, rate, c.toneAmplitude);
        for (float& v : x)
            v += c.constant;
        auto slot = makeSlot(rate, FxType::Dynamics, dynamics(kMultiband, -30.0f, 20.0f));
        const Stereo out = run(*slot, x, x);
        // Over the second half the tone runs whole cycles: the mean is the constant.
        double mean = 0.0;
        for (std::size_t n = length / 2; n < length; ++n)
            mean += out.left[n];
        mean /= static_cast<double>(length / 2);
        std::vector<float> tone(out.left.begin() + length / 2, out.left.end());
        for (float& v : tone)
            v -= static_cast<float>(mean);
        const double constantChangeDb = db(mean / c.constant);
        const double toneChangeDb = sineLevelDb(tone, 0, tone.size()) - db(c.toneAmplitude);
        if (c.constant > 0.1f) {
            // The tone loses only its small share of the low band.
            EXPECT_NEAR(constantChangeDb, -loudCutDb, 0.01);
            EXPECT_NEAR(toneChangeDb, 0.0, 0.2);
            EXPECT_NEAR(slot->gainReductionDb(), loudCutDb, 0.01);
        } else {
            EXPECT_NEAR(constantChangeDb, 0.0, 0.01);
            EXPECT_LT(toneChangeDb, -15.0);
            EXPECT_GT(slot->gainReductionDb(), 15.0f);
        }
    }
}

TEST(ExpandedFxDynamics, NonFiniteBandGainsPlayAsOneAndHugeOnesAtTheLimit)
{
    // A band factor that is not finite used to make the whole output non-finite, which
    // the slot's output limit turned into silence.
    const double rate = 48000.0;
    const Stereo noise = noisePair(12000, 9u);
    const auto runWith = [&](std::array<float, 3> weights) {
        ExpandedFxParameters p = dynamics(kMultiband, -30.0f, 4.0f);
        p.bandGains = weights;
        auto slot = makeSlot(rate, FxType::Dynamics, p);
        return run(*slot, noise.left, noise.right);
    };
    const Stereo reference = runWith({1.0f, 0.5f, 1.0f});
    const Stereo nonFinite = runWith({kNaN, 0.5f, -kInf});
    EXPECT_EQ(nonFinite.left, reference.left);
    EXPECT_EQ(nonFinite.right, reference.right);
    EXPECT_GT(energy(nonFinite.left, 0, 12000), 1.0);

    // A factor of 1e38 overflows a float product; it plays at the slot's limit instead.
    ExpandedFxParameters p = dynamics(kMultiband, 0.0f, 1.0f);
    p.bandGains = {3e38f, 1.0f, 1.0f};
    auto slot = makeSlot(rate, FxType::Dynamics, p);
    const Stereo out = run(*slot, constant(4800, 0.5f), constant(4800, -0.5f));
    EXPECT_EQ(out.left.back(), 32.0f);
    EXPECT_EQ(out.right.back(), -32.0f);
}

TEST(ExpandedFxDynamics, DynamicEqCutsOnlyItsMidBand)
{
    const double rate = 48000.0;
    const std::size_t length = 48000;
    ExpandedFxParameters p = dynamics(kDynamicEq, -40.0f, 20.0f);
    const auto lossDb = [&](double hz) {
        const std::vector<float> x = response_test::sine(length, hz, rate, 0.5);
        auto slot = makeSlot(rate, FxType::Dynamics, p);
        const Stereo out = run(*slot, x, x);
        return sineLevelDb(out.left, length / 2, length) - sineLevelDb(x, length / 2, length);
    };
    EXPECT_LT(lossDb(1000.0), -6.0);  // in the middle of 250 Hz .. 4 kHz
    EXPECT_GT(lossDb(30.0), -1.0);    // the mid band's share is small out here

    // Under the threshold the three bands add back to the input.
    p.controls[kThreshold] = 0.0f;
    const Stereo noise = noisePair(12000, 3u);
    auto slot = makeSlot(rate, FxType::Dynamics, p);
    const Stereo out = run(*slot, noise.left, noise.right);
    for (std::size_t n = 0; n < noise.left.size(); ++n)
        ASSERT_NEAR(out.left[n], noise.left[n], 1e-6f) << n;
}

TEST(ExpandedFxDynamics, TransientShaperLiftsAttacksAndCutsDecays)
{
    // A step up: the 0.5 ms follower runs ahead of the 2 ms one, a boost that stops at
    // 18 dB; a step down: the fast one falls under the slow one, a cut (at most
    // RATIO x 0.75 dB), reported. Three seconds on, both sit on the level: 0 dB.
    const double rate = 48000.0;
    auto slot = makeSlot(rate, FxType::Dynamics, dynamics(kTransientShaper, -24.0f, 12.0f));
    std::vector<float> x(12000 + 3 * 48000, 0.0f);
    std::fill(x.begin() + 1000, x.begin() + 12000, 0.2f);
    std::fill(x.begin() + 12000, x.end(), 0.02f);
    double boost = -100.0, cut = 100.0, reported = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        float l = x[n], r = x[n];
        slot->processSample(l, r);
        if (x[n] == 0.0f)
            continue;
        const double gain = db(l / x[n]);
        ASSERT_LE(gain, 18.0 + 1e-4) << n;
        ASSERT_GE(gain, -9.0 - 1e-4) << n;
        boost = std::max(boost, gain);
        cut = std::min(cut, gain);
        reported = std::max(reported, static_cast<double>(slot->gainReductionDb()));
        if (n < 1100) {
            ASSERT_GE(gain, -1e-4) << n;
        }
    }
    EXPECT_GT(boost, 17.999);
    EXPECT_LT(cut, -5.0);
    EXPECT_NEAR(reported, -cut, 1e-3);
    // The slow follower's float steps stall a few parts in 10^4 short of the level.
    float l = 0.02f, r = 0.02f;
    slot->processSample(l, r);
    EXPECT_NEAR(db(l / 0.02f), 0.0, 5e-3);
}

TEST(ExpandedFxDynamics, TransferPathIsTheTransferMultibandRunAlone)
{
    // LOW SPLIT, HIGH SPLIT, ATTACK and RELEASE of the record set the crossovers and
    // times, the record's curves the transfer, its option the silence gate. A new
    // record retunes the processor without a reset.
    const double rate = 44100.0;
    TransferMultiband::Curves curves{};
    for (std::size_t k = 0; k < 8; ++k) {
        const auto knot = static_cast<float>(TransferMultiband::knots_[k]);
        curves[0][k] = -0.5f * (knot + 80.0f) / 8.0f;  // the low band compressed
        curves[1][k] = knot < -40.0f ? -12.0f : 0.0f;  // the mid band gated
        curves[2][k] = 6.0f;                           // the high band lifted
    }
    const std::size_t length = 30000;
    Stereo x = noisePair(length, 21u);
    for (std::size_t n = 0; n < length; ++n) {
        const float envelope = (n / 3000) % 3 == 2 ? 0.0f : ((n / 3000) % 3 == 0 ? 0.8f : 0.02f);  // with silences
        x.left[n] *= envelope;
        x.right[n] *= envelope;
    }
    for (const bool gate : {false, true}) {
        SCOPED_TRACE(testing::Message() << "silence gate " << gate);
        ExpandedFxParameters p = defaultsOf(FxType::Dynamics);
        p.transferMultiband = true;
        p.transferOption = gate;
        p.transferCurves = curves;
        p.controls[kAttack] = 3.0f;
        p.controls[kRelease] = 80.0f;
        p.controls[kLowSplit] = 180.0f;
        p.controls[kHighSplit] = 3500.0f;
        auto slot = makeSlot(rate, FxType::Dynamics, p);

        TransferMultiband alone;
        alone.prepare(rate);
        alone.set(180.0f, 3500.0f, 3.0f, 80.0f, curves);
        alone.setSilenceGate(gate);
        alone.reset();

        bool changed = false;
        for (std::size_t n = 0; n < length; ++n) {
            if (n == length / 2) {
                p.transferCurves[2].fill(-6.0f);
                p.controls[kLowSplit] = 400.0f;
                slot->setParameters(FxType::Dynamics, p);
                alone.set(400.0f, 3500.0f, 3.0f, 80.0f, p.transferCurves);
            }
            float l = x.left[n], r = x.right[n];
            float al = l, ar = r;
            slot->processSample(l, r);
            alone.process(al, ar);
            ASSERT_EQ(l, al) << n;
            ASSERT_EQ(r, ar) << n;
            changed = changed || l != x.left[n];
        }
        EXPECT_TRUE(changed);
        EXPECT_EQ(slot->processedFrames(), length);  // the record change did not reset the slot
    }
}

// ---- CompV2 ---------------------------------------------------------------------------------

TEST(ExpandedFxCompressor, KneeMeetsTheHardLawAtItsEdges)
{
    // With KNEE K the reduction is r (C + K/2)^2 / (2K) within K/2 of the threshold and
    // r C above it (r = 1 - 1/RATIO): at KNEE 12, 1.5 r at the threshold and 6 r at
    // 6 dB over, where the two laws meet. KNEE 0 is a hard knee.
    const double rate = 48000.0;
    const float thresholdDb = -24.0f;
    const double r = 0.75;  // RATIO 4
    // The alternating input reaches the detector through the 20 Hz high-pass as
    // a (2 - 2c) / (2 - c) with c the low-pass coefficient; scale it back.
    const double c = orvane::onePoleLowpassSingle(20.0f, static_cast<float>(rate));
    const double detectorScale = (2.0 - 2.0 * c) / (2.0 - c);
    struct Case
    {
        float kneeDb;
        double overDb;
        double reductionDb;
    };
    const Case cases[] = {
        {12.0f, 0.0, 1.5 * r},   {12.0f, 6.0, 6.0 * r},         {12.0f, -6.0, 0.0}, {12.0f, 3.0, r * 81.0 / 24.0},
        {12.0f, 10.0, 10.0 * r}, {12.0f, -3.0, r * 9.0 / 24.0}, {0.0f, 0.0, 0.0},   {0.0f, 6.0, 6.0 * r},
        {0.0f, -1.0, 0.0},       {24.0f, 0.0, 3.0 * r},
    };
    for (int mode = 0; mode < 4; ++mode) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << mode << " knee " << k.kneeDb << ", " << k.overDb << " dB over");
            ExpandedFxParameters p = defaultsOf(FxType::CompV2);
            p.mode = mode;
            p.controls[kThreshold] = thresholdDb;
            p.controls[kRatio] = 4.0f;
            p.controls[kKnee] = k.kneeDb;
            p.controls[kCompressorMakeup] = 2.0f;
            p.controls[kDetectorHp] = 20.0f;
            const auto a = static_cast<float>(std::pow(10.0, (thresholdDb + k.overDb) / 20.0) / detectorScale);
            const Settled s = settle(rate, FxType::CompV2, p, alternating(12000, a));
            EXPECT_NEAR(s.reductionDb, k.reductionDb, 2e-3);
            EXPECT_NEAR(s.gainDb, 2.0 - k.reductionDb, 2e-3);
        }
    }
}

TEST(ExpandedFxCompressor, RmsReadsASineThreeDecibelsUnderItsPeak)
{
    // RATIO 20 and no knee: the reduction is 0.95 dB per dB over a -40 dB threshold,
    // so the level the detector reads is threshold + reduction / 0.95. With equal
    // attack and release the power follower averages the sine: 3.01 dB under its peak;
    // the peak follower with a fast attack and a slow release holds the peak.
    const double rate = 48000.0;
    const double hz = 1000.0;
    const float amplitude = 0.5f;
    // The 20 Hz detector high-pass, 1 - c / (1 - (1 - c) z^-1), takes a little off 1 kHz.
    const double c = orvane::onePoleLowpassSingle(20.0f, static_cast<float>(rate));
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const double highPassDb = db(std::abs(1.0 - c / (1.0 - (1.0 - c) * z1)));
    struct Case
    {
        int mode;
        float attackMs;
        float releaseMs;
        double underPeakDb;
        double tolerance;
    };
    const Case cases[] = {
        {1, 200.0f, 200.0f, -3.0103, 2e-3},
        {1, 10.0f, 120.0f, -0.8, 0.1},  // the defaults: the follower rides the ripple
        {0, 0.1f, 2000.0f, 0.0, 0.01},  // the high-passed peak falls between samples
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << ", " << k.attackMs << " / " << k.releaseMs << " ms");
        ExpandedFxParameters p = defaultsOf(FxType::CompV2);
        p.mode = k.mode;
        p.controls[kThreshold] = -40.0f;
        p.controls[kRatio] = 20.0f;
        p.controls[kKnee] = 0.0f;
        p.controls[kAttack] = k.attackMs;
        p.controls[kRelease] = k.releaseMs;
        auto slot = makeSlot(rate, FxType::CompV2, p);
        const std::vector<float> x = response_test::sine(96000, hz, rate, amplitude);
        double sum = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            float l = x[n], r = x[n];
            slot->processSample(l, r);
            if (n >= 96000 - 4800)
                sum += slot->gainReductionDb();
        }
        const double readDb = -40.0 + sum / 4800.0 / 0.95;
        EXPECT_NEAR(readDb - db(amplitude) - highPassDb, k.underPeakDb, k.tolerance);
    }
}

TEST(ExpandedFxCompressor, DetectorHighPassKeepsTheBassOutOfTheDetector)
{
    // A 50 Hz sine well over the threshold: heard whole with DETECTOR HP at 20 Hz,
    // some 30 dB down at 2 kHz, where it no longer reaches the threshold.
    const double rate = 48000.0;
    const auto reductionWith = [&](float highPassHz) {
        ExpandedFxParameters p = defaultsOf(FxType::CompV2);
        p.controls[kThreshold] = -20.0f;
        p.controls[kKnee] = 0.0f;
        p.controls[kDetectorHp] = highPassHz;
        auto slot = makeSlot(rate, FxType::CompV2, p);
        const std::vector<float> x = response_test::sine(48000, 50.0, rate, 0.5);
        float largest = 0.0f;
        for (const float v : x) {
            float l = v, r = v;
            slot->processSample(l, r);
            largest = std::max(largest, slot->gainReductionDb());
        }
        return largest;
    };
    EXPECT_GT(reductionWith(20.0f), 8.0f);
    EXPECT_EQ(reductionWith(2000.0f), 0.0f);
}

TEST(ExpandedFxCompressor, AutoReleaseFollowsTheProgrammeLevel)
{
    // After a loud stretch the reduction recovers with RELEASE in the plain modes; the
    // auto modes stretch it to 2.5 x while the input stays loud and shrink it towards
    // 0.5 x once the input is quiet.
    const double rate = 8000.0;
    const auto recoveryFrames = [&](int mode, float afterLevel) {
        ExpandedFxParameters p = defaultsOf(FxType::CompV2);
        p.mode = mode;
        p.controls[kThreshold] = -40.0f;
        p.controls[kKnee] = 0.0f;
        p.controls[kRelease] = 2000.0f;
        auto slot = makeSlot(rate, FxType::CompV2, p);
        const std::vector<float> loud = alternating(8000, 4.0f);
        (void)run(*slot, loud, loud);
        const float start = slot->gainReductionDb();
        const float settled = 0.75f * (static_cast<float>(db(afterLevel)) + 40.0f);
        for (int n = 0; n < 8000 * 30; ++n) {
            float l = n % 2 == 0 ? afterLevel : -afterLevel, r = l;
            slot->processSample(l, r);
            if (slot->gainReductionDb() < 0.5f * (start + settled))
                return n;
        }
        return -1;
    };
    for (const int plain : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << plain);
        const int automatic = plain + 2;
        const int loudPlain = recoveryFrames(plain, 0.8f);
        const int quietPlain = recoveryFrames(plain, 0.02f);
        ASSERT_GT(loudPlain, 0);
        ASSERT_GT(quietPlain, 0);
        EXPECT_GT(recoveryFrames(automatic, 0.8f), 2 * loudPlain);
        EXPECT_LT(recoveryFrames(automatic, 0.02f), quietPlain * 3 / 4);
    }
}

// ---- LimitV2 --------------------------------------------------------------------------------

ExpandedFxParameters limiter(int mode, float thresholdDb, float ceilingDb, float releaseMs = 80.0f)
{
    ExpandedFxParameters p = defaultsOf(FxType::LimitV2);
    p.mode = mode;
    p.controls[kLimiterThreshold] = thresholdDb;
    p.controls[kCeiling] = ceilingDb;
    p.controls[kLimiterRelease] = releaseMs;
    return p;
}

TEST(ExpandedFxLimiter, LatencyIsFiveMillisecondsRoundedUp)
{
    struct Case
    {
        double rate;
        std::int32_t frames;
    };
    const Case cases[] = {{7000.0, 40},   {8000.0, 40},     {44100.0, 221},   {48000.0, 240}, {88200.0, 441},
                          {96000.0, 480}, {384000.0, 1920}, {500000.0, 1920}, {22050.0, 111}, {12345.0, 62}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        auto slot = makeSlot(c.rate, FxType::LimitV2, limiter(0, 0.0f, 0.0f));
        EXPECT_EQ(slot->latencySamples(), c.frames);
        // Under the threshold, with THRESHOLD = CEILING, the limiter is exactly that delay.
        const Stereo x = noisePair(static_cast<std::size_t>(c.frames) * 3, 4u);
        const Stereo out = run(*slot, x.left, x.right);
        for (std::size_t n = 0; n < out.left.size(); ++n) {
            const auto back = static_cast<std::ptrdiff_t>(n) - c.frames;
            ASSERT_EQ(out.left[n], back < 0 ? 0.0f : x.left[static_cast<std::size_t>(back)]) << n;
            ASSERT_EQ(out.right[n], back < 0 ? 0.0f : x.right[static_cast<std::size_t>(back)]) << n;
        }
    }
    // Only the limiter is late.
    EXPECT_EQ(makeSlot(48000.0, FxType::CompV2, defaultsOf(FxType::CompV2))->latencySamples(), 0);
    EXPECT_EQ(makeSlot(48000.0, FxType::Dynamics, defaultsOf(FxType::Dynamics))->latencySamples(), 0);
}

TEST(ExpandedFxLimiter, AnImpulseLeavesAtTheCeilingWithTheGainAlreadyDown)
{
    struct Case
    {
        double rate;
        float thresholdDb;
        float ceilingDb;
    };
    const Case cases[] = {
        {48000.0, -12.0f, -1.0f}, {8000.0, -6.0f, 0.0f}, {44100.0, -3.0f, -0.3f}, {384000.0, -36.0f, -12.0f}};
    for (const Case& c : cases) {
        for (const int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, mode " << mode << ", threshold " << c.thresholdDb);
            auto slot = makeSlot(c.rate, FxType::LimitV2, limiter(mode, c.thresholdDb, c.ceilingDb));
            const auto d = static_cast<std::size_t>(slot->latencySamples());
            const auto ceiling = static_cast<float>(std::pow(10.0, c.ceilingDb / 20.0));
            const std::vector<float> x = impulse(d + 50);
            for (std::size_t n = 0; n < x.size(); ++n) {
                float l = x[n], r = -x[n];
                slot->processSample(l, r);
                if (n == 0) {  // the gain falls as the impulse enters, D frames before it leaves
                    EXPECT_NEAR(slot->gainReductionDb(), -c.thresholdDb, 1e-3);
                }
                if (n == d) {
                    EXPECT_LE(l, ceiling);
                    EXPECT_NEAR(l, ceiling, ceiling * 1e-6f);
                    EXPECT_EQ(r, -l);
                } else {
                    ASSERT_EQ(l, 0.0f) << n;
                }
            }
        }
    }
    // With THRESHOLD and CEILING at 0 dB a full-scale impulse passes exactly.
    auto slot = makeSlot(48000.0, FxType::LimitV2, limiter(0, 0.0f, 0.0f));
    const Stereo out = run(*slot, impulse(300), impulse(300));
    EXPECT_EQ(out.left[240], 1.0f);
    EXPECT_EQ(slot->gainReductionDb(), 0.0f);
}

TEST(ExpandedFxLimiter, LoudNoiseNeverPassesTheCeiling)
{
    for (const double rate : {8000.0, 48000.0, 384000.0}) {
        for (const int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, mode " << mode);
            auto slot = makeSlot(rate, FxType::LimitV2, limiter(mode, -6.0f, -1.0f, 10.0f));
            Stereo x = noisePair(static_cast<std::size_t>(rate / 2), 31u);
            for (std::size_t n = 0; n < x.left.size(); ++n) {
                const float swell = 0.5f + 3.5f * static_cast<float>((n / 2000) % 4) / 3.0f;  // up to +12 dB
                x.left[n] *= swell;
                x.right[n] *= swell;
            }
            const Stereo out = run(*slot, x.left, x.right);
            const auto ceiling = static_cast<float>(std::pow(10.0, -1.0 / 20.0));
            float largest = 0.0f;
            for (std::size_t n = 0; n < out.left.size(); ++n)
                largest = std::max({largest, std::fabs(out.left[n]), std::fabs(out.right[n])});
            EXPECT_LE(largest, ceiling);
            // The sample peaks reach the ceiling; the inter-sample detector holds them
            // under it by what lies between the samples.
            EXPECT_GT(largest, (mode == 0 ? 0.999f : 0.75f) * ceiling);
        }
    }
}

TEST(ExpandedFxLimiter, InterSamplePeaksOfAQuarterRateSine)
{
    // A sine at a quarter of the rate, sampled at 45 degrees: every sample is 0.707 of
    // the amplitude, while the cubic curve between two samples of one sign reaches
    // 0.884. "Sample Peak" limits against the first, "Inter-sample Peak" against the
    // second.
    const double rate = 48000.0;
    const float amplitude = 2.0f;
    std::vector<float> x(4800);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = amplitude
               * static_cast<float>(std::sin(std::numbers::pi / 2.0 * static_cast<double>(n) + std::numbers::pi / 4.0));
    struct Case
    {
        int mode;
        double peak;
    };
    for (const Case c : {Case{0, std::sqrt(0.5)}, Case{1, 1.25 * std::sqrt(0.5)}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        auto slot = makeSlot(rate, FxType::LimitV2, limiter(c.mode, 0.0f, 0.0f));
        const Stereo out = run(*slot, x, x);
        EXPECT_NEAR(slot->gainReductionDb(), db(amplitude * c.peak), 1e-4);
        // The gain holds that peak at the 0 dB ceiling; the samples themselves sit under it.
        EXPECT_NEAR(std::fabs(out.left.back()), std::sqrt(0.5) / c.peak, 1e-5);
    }
}

TEST(ExpandedFxLimiter, GainFollowsTheLoudestPeakOfTheWindowAndRecoversWithRelease)
{
    // Bursty noise against a slow reference: the largest input-scaled peak of the last
    // D + 1 frames by brute force, the gain dropping at once and recovering by the
    // RELEASE step.
    const double rate = 48000.0;
    const float thresholdDb = -9.0f, ceilingDb = -2.0f, releaseMs = 10.0f;
    auto slot = makeSlot(rate, FxType::LimitV2, limiter(0, thresholdDb, ceilingDb, releaseMs));
    const auto d = static_cast<std::size_t>(slot->latencySamples());
    std::mt19937 rng(77u);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::uniform_int_distribution<int> spike(0, 199);
    const std::size_t length = 20000;
    Stereo x{std::vector<float>(length), std::vector<float>(length)};
    for (std::size_t n = 0; n < length; ++n) {
        const float scale = spike(rng) == 0 ? 1.5f : 0.2f;
        x.left[n] = scale * uniform(rng);
        x.right[n] = 0.2f * uniform(rng);
    }
    const Stereo out = run(*slot, x.left, x.right);

    const auto e = static_cast<float>(std::pow(10.0, (ceilingDb - thresholdDb) / 20.0));
    const auto c = static_cast<float>(std::pow(10.0, ceilingDb / 20.0));
    const auto k = static_cast<float>(orvane::onePoleTimeConstant(releaseMs * 0.001, rate));
    float gain = 1.0f;
    bool reduced = false;
    for (std::size_t n = 0; n < length; ++n) {
        float peak = 0.0f;
        for (std::size_t j = n >= d ? n - d : 0; j <= n; ++j)
            peak = std::max({peak, std::fabs(x.left[j] * e), std::fabs(x.right[j] * e)});
        const float target = std::min(c / std::max(peak, 1e-8f), 1.0f);
        gain = gain > target ? target : gain + k * (target - gain);
        reduced = reduced || gain < 0.99f;
        const float expectedL = n >= d ? std::clamp(gain * e * x.left[n - d], -c, c) : 0.0f;
        const float expectedR = n >= d ? std::clamp(gain * e * x.right[n - d], -c, c) : 0.0f;
        ASSERT_NEAR(out.left[n], expectedL, 1e-6f) << n;
        ASSERT_NEAR(out.right[n], expectedR, 1e-6f) << n;
    }
    EXPECT_TRUE(reduced);

    // After the last peak leaves the window the gain closes 1 - 1/e of its distance to
    // unity in RELEASE.
    auto single = makeSlot(rate, FxType::LimitV2, limiter(0, -12.0f, 0.0f, 100.0f));
    const Stereo burst = run(*single, impulse(d + 1), impulse(d + 1));
    (void)burst;
    const double start = std::pow(10.0, -single->gainReductionDb() / 20.0);
    const std::vector<float> silence(4800, 0.0f);
    (void)run(*single, silence, silence);
    const double after = std::pow(10.0, -single->gainReductionDb() / 20.0);
    EXPECT_NEAR((1.0 - after) / (1.0 - start), std::exp(-1.0), 2e-3);
}

// ---- all three ------------------------------------------------------------------------------

struct Setting
{
    FxType type;
    int mode;
    bool transfer;
};

std::vector<Setting> everySetting()
{
    std::vector<Setting> settings;
    for (int mode = 0; mode < 5; ++mode)
        settings.push_back({FxType::Dynamics, mode, false});
    settings.push_back({FxType::Dynamics, 0, true});
    for (int mode = 0; mode < 4; ++mode)
        settings.push_back({FxType::CompV2, mode, false});
    for (int mode = 0; mode < 2; ++mode)
        settings.push_back({FxType::LimitV2, mode, false});
    return settings;
}

TEST(ExpandedFxLevelControl, ResetRunsLikeAFreshSlot)
{
    const Stereo x = noisePair(6000, 12u);
    for (const Setting& s : everySetting()) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(s.type) << " mode " << s.mode << " transfer "
                                        << s.transfer);
        ExpandedFxParameters p = defaultsOf(s.type);
        p.mode = s.mode;
        p.transferMultiband = s.transfer;
        p.transferCurves[1].fill(-6.0f);
        auto slot = makeSlot(44100.0, s.type, p);
        const Stereo first = run(*slot, x.left, x.right);
        const float firstReduction = slot->gainReductionDb();
        slot->reset();
        EXPECT_EQ(slot->gainReductionDb(), 0.0f);
        const Stereo again = run(*slot, x.left, x.right);
        EXPECT_EQ(again.left, first.left);
        EXPECT_EQ(again.right, first.right);
        EXPECT_EQ(slot->gainReductionDb(), firstReduction);
    }
}

TEST(ExpandedFxLevelControl, HostileSettingsAndInputStayBounded)
{
    // Any control, band factor or curve point a record may carry, at the lowest and
    // highest rates, with non-finite and huge input samples: the output stays finite
    // within the slot's limit (the limiter within its ceiling), the reduction finite
    // and never negative, and a non-finite input sample plays as silence.
    const unsigned seed = 4242u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_real_distribution<float> wide(-1e4f, 1e4f);
    const auto wild = [&]() {
        switch (pick(rng)) {
        case 0: return kNaN;
        case 1: return kInf;
        case 2: return -kInf;
        case 3: return 3e38f;
        default: return wide(rng);
        }
    };
    for (const double rate : {8000.0, 384000.0}) {
        auto slot = makeSlot(rate, FxType::LimitV2, defaultsOf(FxType::LimitV2));
        for (const Setting& s : everySetting()) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, type " << static_cast<int>(s.type) << " mode " << s.mode);
            ExpandedFxParameters p = defaultsOf(s.type);
            p.mode = s.mode;
            p.transferMultiband = s.transfer;
            p.transferOption = s.mode % 2 == 0;
            for (int round = 0; round < 4; ++round) {
                for (float& c : p.controls)
                    c = wild();
                for (float& g : p.bandGains)
                    g = wild();
                for (auto& curve : p.transferCurves)
                    for (float& v : curve)
                        v = wild();
                slot->setParameters(s.type, p);
                for (int n = 0; n < 3000; ++n) {
                    float l = n % 101 == 0 ? wild() : 30.0f * std::sin(0.03f * static_cast<float>(n));
                    float r = n % 103 == 0 ? wild() : 1e-30f;
                    slot->processSample(l, r);
                    const float bound = s.type == FxType::LimitV2 ? 1.0f : 32.0f;
                    ASSERT_TRUE(std::isfinite(l) && std::fabs(l) <= bound) << "round " << round << " n " << n;
                    ASSERT_TRUE(std::isfinite(r) && std::fabs(r) <= bound) << "round " << round << " n " << n;
                    const float reduction = slot->gainReductionDb();
                    ASSERT_TRUE(std::isfinite(reduction) && reduction >= 0.0f) << "round " << round << " n " << n;
                }
            }
        }
    }

    // A non-finite sample enters as silence.
    for (const FxType type : {FxType::Dynamics, FxType::CompV2, FxType::LimitV2}) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type));
        ExpandedFxParameters p = defaultsOf(type);
        p.controls[0] = 0.0f;  // THRESHOLD 0 dB: the gate of mode 0 is shut, the others open
        auto slot = makeSlot(48000.0, type, p);
        const auto d = static_cast<std::size_t>(slot->latencySamples());
        for (std::size_t n = 0; n <= d; ++n) {
            float l = n == 0 ? kNaN : 0.0f, r = n == 0 ? -kInf : 0.0f;
            slot->processSample(l, r);
            EXPECT_EQ(l, 0.0f);
            EXPECT_EQ(r, 0.0f);
        }
    }
}

}  // namespace
