// The slot's alternative front ends: diffusion tank (Space), trim (Stereo), contour
// equalizer (ParamEQ), up/down dynamics (Dynamics) and the peak compressor (CompV2). Each is compared
// with its library processor set the way the front end must set it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "modules/fx/expanded/ExpandedFxFrontEndLaws.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;
using orvane::ContourEqualizer;
using orvane::DiffusionTank;
using orvane::PeakDynamics;
using orvane::UpDownDynamics;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> noise(std::size_t length, unsigned seed, float amplitude)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(length);
    for (float& v : x)
        v = dist(rng);
    return x;
}

// ---- modulation laws ------------------------------------------------------------------------

TEST(ExpandedFxFrontEnds, ModulationLaws)
{
    using orvane::fx_signal::curvedLaw;
    using orvane::fx_signal::linearLaw;
    struct Case
    {
        float v;
        float lo, hi;
        double c;
        float u;
        double expected;
    };
    const double e9 = std::expm1(9.0);
    const Case cases[] = {
        {4.0f, 1.0f, 100.0f, 9.0, 0.0f, 4.0},  // no modulation: the value itself
        {4.0f, 1.0f, 100.0f, 9.0, kNaN, 4.0},
        {150.0f, 1.0f, 100.0f, 9.0, 0.0f, 100.0},  // clamped
        {4.0f, 1.0f, 100.0f, 9.0, 1.0f, 100.0},    // one unit spans the range
        {4.0f, 1.0f, 100.0f, 9.0, -1e30f, 1.0},
        {1.0f, 1.0f, 100.0f, 9.0, 0.5f, 1.0 + 99.0 * std::expm1(4.5) / e9},
        {4.0f, 1.0f, 100.0f, 9.0, 0.25f,
         1.0 + 99.0 * std::expm1(9.0 * (std::log1p(e9 * 3.0 / 99.0) / 9.0 + 0.25)) / e9},
        {-18.0f, -60.0f, 20.0f, 0.0, 0.25f, 2.0},  // linear (c 0): a quarter of 80 dB
        {-18.0f, -60.0f, 20.0f, 0.0, kInf, -18.0},
        {-18.0f, -60.0f, 20.0f, 0.0, 1e38f, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "v " << c.v << " u " << c.u << " c " << c.c);
        const float got = c.c > 0.0 ? curvedLaw(c.v, c.lo, c.hi, c.c, c.u) : linearLaw(c.v, c.lo, c.hi, c.u);
        EXPECT_NEAR(got, c.expected, 1e-5 * std::max(1.0, std::fabs(c.expected)));
    }
}

// ---- tank ----------------------------------------------------------------------------------

TEST(ExpandedFxFrontEnds, TankRunsTheDiffusionTankFromTheFirstFrame)
{
    // Every table row a value of its own, mapped into the tank's units in the tank's
    // order (MOTION OFFSET before the two phases); PREDELAY moved by its curved law.
    ExpandedFxParameters p = defaultsOf(FxType::Space);
    p.spaceTankVariant = true;
    p.mode = 6;  // the tank replaces every Space mode, the shimmer network too
    p.tankParameters = {30.0f, 80.0f, 40.0f, 9000.0f, 120.0f, 1.3f, 70.0f, 0.8f, 2.0f, 45.0f, 120.0f, 0.5f, 1.2f};
    auto slot = makeSlot(44100.0, FxType::Space, p);
    slot->modulation()[0] = 0.1f;
    slot->modulation()[6] = kNaN;  // counts as 0
    DiffusionTank::Parameters q;
    q.predelayMs = orvane::fx_signal::curvedLaw(30.0f, 0.0f, 200.0f, 3.0, 0.1f);
    q.decay = 0.8f;
    q.damping = 0.4f;
    q.highCutHz = 9000.0f;
    q.lowCutHz = 120.0f;
    q.size = 1.3f;
    q.width = 70.0f * 0.01f;
    q.motionDepth = 0.8f * 0.001f;
    q.motionRate = 2.0f;
    q.motionOffset = 0.5f * 29.761f;
    q.motionPhase = 45.0f * std::numbers::pi_v<float> / 180.0f;
    q.stereoPhase = 120.0f * std::numbers::pi_v<float> / 180.0f;
    q.rightRate = 1.2f;
    auto reference = std::make_unique<DiffusionTank>();
    reference->prepare(44100.0);
    reference->set(q);
    const std::vector<float> x = noise(6000, 21, 0.5f);
    for (std::size_t n = 0; n < x.size(); ++n) {
        float l = n < 100 ? x[n] : 0.0f, r = 0.5f * l, lr = l, rr = r;
        slot->processSample(l, r);
        reference->process(lr, rr);
        ASSERT_EQ(l, lr) << n;
        ASSERT_EQ(r, rr) << n;
    }
    // A non-finite frame enters as silence.
    float l = kNaN, r = kInf;
    slot->processSample(l, r);
    EXPECT_TRUE(std::isfinite(l) && std::isfinite(r));
    EXPECT_EQ(slot->processedFrames(), 0u);
}

// ---- trim ----------------------------------------------------------------------------------

ExpandedFxParameters trimmed(float level)
{
    ExpandedFxParameters p = defaultsOf(FxType::Stereo);
    p.stereoTrimVariant = true;
    p.trimLevel = level;
    return p;
}

TEST(ExpandedFxFrontEnds, TrimLaw)
{
    struct Case
    {
        float level;
        float modulation;
        double expectedDb;
    };
    const Case cases[] = {
        {0.66995f, 0.0f, 0.0},
        {1.0f, 0.0f, 12.0},
        {0.5f, 0.5f, 12.0},     // modulation adds to the trim
        {0.66995f, kNaN, 0.0},  // and counts as 0 when not finite
        {0.01f, 0.0f, 82.0 * (1.0 - std::exp(-0.02)) / (1.0 - std::exp(-2.0)) - 70.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "trim " << c.level << " modulation " << c.modulation);
        auto slot = makeSlot(48000.0, FxType::Stereo, trimmed(c.level));
        slot->modulation()[0] = c.modulation;
        float l = 0.1f, r = -0.2f;
        slot->processSample(l, r);
        EXPECT_NEAR(20.0 * std::log10(l / 0.1), c.expectedDb, 1e-3);
        EXPECT_NEAR(20.0 * std::log10(r / -0.2), c.expectedDb, 1e-3);
    }
    for (float level : {0.0f, 0.3f}) {
        auto slot = makeSlot(48000.0, FxType::Stereo, trimmed(level));
        if (level > 0.0f)
            slot->modulation()[0] = -0.5f;
        float l = 0.5f, r = 0.5f;
        slot->processSample(l, r);
        EXPECT_EQ(l, 0.0f) << "trim " << level << " mutes";
    }
}

TEST(ExpandedFxFrontEnds, TrimFollowsEverySixteenFramesAndIsLimited)
{
    auto slot = makeSlot(48000.0, FxType::Stereo, trimmed(0.66995f));
    slot->setParameters(FxType::Stereo, trimmed(1.0f));  // same switch: no reset, a 15 ms ramp
    std::vector<float> out(1200);
    for (std::size_t n = 0; n < out.size(); ++n) {
        float l = 0.25f, r = 0.25f;
        slot->processSample(l, r);
        out[n] = l;
    }
    // The ramp was set before the first frame after prepare's reset; the gain is
    // computed on frame 0 and then on every sixteenth frame.
    int changes = 0;
    for (std::size_t n = 1; n < out.size(); ++n) {
        if (out[n] != out[n - 1]) {
            ++changes;
            EXPECT_EQ(n % 16, 0u) << n;
        }
    }
    EXPECT_GT(changes, 30);
    EXPECT_NEAR(20.0 * std::log10(out.back() / 0.25), 12.0, 1e-3);

    // +12 dB on a sample at the limit stays at the limit; NaN becomes 0.
    float l = 32.0f, r = kNaN;
    slot->processSample(l, r);
    EXPECT_EQ(l, 32.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(slot->processedFrames(), 0u) << "front ends keep no counters";
}

// ---- up/down -------------------------------------------------------------------------------

ExpandedFxParameters upDownRecord()
{
    ExpandedFxParameters p = defaultsOf(FxType::Dynamics);
    p.upDownVariant = true;
    // A value of its own in every row, so that a row passed to the wrong field shows.
    const float values[25] = {-50.0f, -12.0f, 3.0f,   4.0f,  2.0f,   -40.0f, -9.0f, 2.5f,   6.0f,
                              -1.0f,  -45.0f, -15.0f, 0.5f,  101.0f, 3.0f,   80.0f, 200.0f, 3000.0f,
                              1.5f,   60.0f,  4.0f,   -3.0f, 1.0f,   1.0f,   12.0f};
    std::copy(std::begin(values), std::end(values), p.upDownParameters.begin());
    return p;
}

UpDownDynamics::Parameters upDownReference(const ExpandedFxParameters& p, float rackMix)
{
    const auto& v = p.upDownParameters;
    UpDownDynamics::Parameters q;
    for (std::size_t b = 0; b < 3; ++b)
        q.bands[b] = {v[5 * b], v[5 * b + 1], v[5 * b + 2], v[5 * b + 3], v[5 * b + 4]};
    q.amount = v[15] / 100.0f * rackMix;
    q.lowMidHz = v[16];
    q.midHighHz = v[17];
    q.attackMs = v[18];
    q.releaseMs = v[19];
    q.inputDb = v[20];
    q.outputDb = v[21];
    q.kneeDb = v[24];
    q.lowBand = v[22] >= 0.5f;
    q.highBand = v[23] >= 0.5f;
    q.directBands = p.upDownOption;
    return q;
}

TEST(ExpandedFxFrontEnds, UpDownRunsTheProcessorFromTheFirstFrame)
{
    const std::vector<float> x = noise(3000, 4, 0.5f);
    for (bool option : {false, true}) {
        for (float mix : {1.0f, 0.4f}) {
            SCOPED_TRACE(testing::Message() << "option " << option << " rack mix " << mix);
            ExpandedFxParameters p = upDownRecord();
            p.upDownOption = option;
            auto slot = makeSlot(44100.0, FxType::Dynamics, p);
            slot->setRackMix(mix);
            UpDownDynamics reference;
            reference.prepare(44100.0);
            reference.set(upDownReference(p, mix));
            for (std::size_t n = 0; n < x.size(); ++n) {
                float l = x[n], r = -0.5f * x[n], lr = l, rr = r;
                slot->processSample(l, r);
                reference.process(lr, rr);
                ASSERT_EQ(l, lr) << n;
                ASSERT_EQ(r, rr) << n;
                ASSERT_EQ(slot->gainReductionDb(), reference.gainReductionDb()) << n;
            }
        }
    }
}

TEST(ExpandedFxFrontEnds, UpDownFollowsANewRate)
{
    // Prepared again at another rate with the same record, the crossovers must be
    // designed for the new rate, as in a slot made at that rate.
    const ExpandedFxParameters p = upDownRecord();
    auto moved = makeSlot(44100.0, FxType::Dynamics, p);
    run(*moved, noise(500, 1, 0.5f), noise(500, 2, 0.5f));
    moved->prepare(96000.0);
    auto fresh = makeSlot(96000.0, FxType::Dynamics, p);
    const std::vector<float> x = noise(3000, 3, 0.5f);
    const Stereo a = run(*moved, x, x);
    const Stereo b = run(*fresh, x, x);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(ExpandedFxFrontEnds, UpDownIsLimitedOnBothSides)
{
    // Input +24 dB and +24 dB band outputs would carry a full-scale input far past
    // the limit; a NaN input must not reach the detectors.
    ExpandedFxParameters p = upDownRecord();
    p.upDownParameters[4] = p.upDownParameters[9] = p.upDownParameters[14] = 24.0f;
    p.upDownParameters[20] = 24.0f;
    p.upDownParameters[21] = 24.0f;
    auto slot = makeSlot(48000.0, FxType::Dynamics, p);
    float peak = 0.0f;
    for (int n = 0; n < 4800; ++n) {
        float l = n == 100 ? kNaN : 30.0f * std::sin(0.05f * static_cast<float>(n)), r = l;
        slot->processSample(l, r);
        ASSERT_TRUE(std::isfinite(l) && std::fabs(l) <= 32.0f) << n;
        peak = std::max(peak, std::fabs(l));
    }
    EXPECT_EQ(peak, 32.0f);
    EXPECT_GE(slot->gainReductionDb(), 0.0f);
}

// ---- peak ----------------------------------------------------------------------------------

TEST(ExpandedFxFrontEnds, PeakRunsTheLawFromTheFirstFrame)
{
    // THRESHOLD -30, RATIO 8, ATTACK 0.5, RELEASE 80, KNEE 6, OUTPUT 3, AUTO GAIN on;
    // modulation on RATIO and THRESHOLD, and a NaN one on ATTACK that counts as 0.
    ExpandedFxParameters p = defaultsOf(FxType::CompV2);
    p.peakVariant = true;
    p.peakParameters = {-30.0f, 8.0f, 0.5f, 80.0f, 6.0f, 3.0f, 1.0f};
    auto slot = makeSlot(48000.0, FxType::CompV2, p);
    slot->modulation()[0] = 0.125f;  // +10 dB
    slot->modulation()[1] = 0.2f;
    slot->modulation()[2] = kNaN;
    const float ratio = orvane::fx_signal::curvedLaw(8.0f, 1.0f, 100.0f, 9.0, 0.2f);
    PeakDynamics reference;
    reference.prepare(48000.0);
    reference.set(-20.0f, ratio, 0.5f, 80.0f, 6.0f, 3.0f, true);
    const std::vector<float> x = noise(2000, 9, 0.8f);
    for (std::size_t n = 0; n < x.size(); ++n) {
        float l = x[n], r = 0.25f * x[n], lr = l, rr = r;
        slot->processSample(l, r);
        reference.process(lr, rr);
        ASSERT_EQ(l, lr) << n;
        ASSERT_EQ(r, rr) << n;
        ASSERT_EQ(slot->gainReductionDb(), reference.reductionDb()) << n;
    }
    EXPECT_GT(slot->gainReductionDb(), 1.0f);
}

// ---- contour -------------------------------------------------------------------------------

ExpandedFxParameters contourRecord()
{
    ExpandedFxParameters p = defaultsOf(FxType::ParamEQ);
    p.contourVariant = true;
    p.controls = {120.0f, 6.0f,    0.7f,  500.0f, -9.0f, 1.5f, 2500.0f, 4.0f,
                  3.0f,   6000.0f, -3.0f, 0.9f,   1.0f,  1.0f, 1.0f,    1.0f};
    p.contourFrequency = 9000.0f;
    p.contourGain = 5.0f;
    p.contourQ = 0.8f;
    p.contourAmount = 0.75f;
    return p;
}

TEST(ExpandedFxFrontEnds, ContourRunsTheEqualizerFromTheSmoothedValues)
{
    ExpandedFxParameters p = contourRecord();
    auto slot = makeSlot(48000.0, FxType::ParamEQ, p);
    auto& u = slot->modulation();
    u[3] = 0.1f;    // bell 1 frequency on the warped scale
    u[12] = -0.2f;  // high shelf frequency
    u[13] = 0.25f;  // +9 dB on the shelf gain
    u[14] = kNaN;   // counts as 0
    u[15] = 1e30f;  // amount ends at 1
    ContourEqualizer::Values values{};
    for (std::size_t k = 0; k < 12; ++k)
        values[k] = p.controls[k];
    // Bell 1's gain control moves by its modulation's share of the range as well.
    values[4] = std::clamp(-9.0f + 0.0f, -18.0f, 18.0f);
    values[3] = ContourEqualizer::modulatedFrequency(500.0f, 0.1f, 1);
    values[12] = ContourEqualizer::modulatedFrequency(9000.0f, -0.2f, 4);
    values[13] = 5.0f + 9.0f;
    values[14] = 0.8f;
    ContourEqualizer reference;
    reference.set(48000.0, values, 1.0f);
    const std::vector<float> x = noise(32, 2, 0.7f);  // the first design holds for 32 frames
    for (std::size_t n = 0; n < x.size(); ++n) {
        float l = x[n], r = x[(n + 5) % x.size()], lr = l, rr = r;
        slot->processSample(l, r);
        reference.process(lr, rr);
        ASSERT_EQ(l, lr) << n;
        ASSERT_EQ(r, rr) << n;
    }
}

TEST(ExpandedFxFrontEnds, ContourAmountZeroIsBitTransparent)
{
    ExpandedFxParameters p = contourRecord();
    p.contourAmount = 0.0f;
    auto slot = makeSlot(96000.0, FxType::ParamEQ, p);
    const std::vector<float> x = noise(5000, 12, 3.0f);
    const Stereo out = run(*slot, x, x);
    EXPECT_EQ(out.left, x);
    EXPECT_EQ(out.right, x);
}

}  // namespace
