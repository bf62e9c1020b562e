// The engine path's peak compressor (type 43) through the slot, as an owner runs it,
// and the processor's own limits.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/fx/expanded/GainDynamics.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Control indices of type 43.
enum
{
    kThreshold = 0,
    kRatio = 1,
    kDetectAttack = 2,
    kDetectRelease = 3,
    kGainAttack = 4,
    kGainRelease = 5,
    kTrim = 6,
    kOutput = 7
};

TEST(GainDynamics, ConstantInputSettlesAtTheStaticLaw)
{
    // A constant 0.5 on both channels reads -6.02 dB; above a -18 dB threshold at
    // ratio 4 three quarters of the 11.98 dB excess come off: 8.98 dB. The meter shows
    // the reduction, and OUTPUT adds its gain on top of it.
    struct Case
    {
        double threshold, ratio, trim, output, reductionDb;
    };
    const double over = 20.0 * std::log10(0.5) + 18.0;
    const Case cases[] = {
        {-18.0, 4.0, 0.0, 0.0, 0.75 * over},
        {-18.0, 4.0, 0.0, 6.0, 0.75 * over},
        {-18.0, 1.0, 0.0, 0.0, 0.0},                                    // ratio 1 never reduces
        {-18.0, 1.0, 0.0, 6.0, 0.0},                                    // ... and OUTPUT +6 adds 6 dB
        {0.0, 4.0, 0.0, 0.0, 0.0},                                      // below the threshold
        {0.0, 4.0, 12.0, 0.0, 0.75 * (12.0 + 20.0 * std::log10(0.5))},  // the trim lifts the detector
        {-60.0, 100.0, 0.0, -3.0, 0.99 * (60.0 + 20.0 * std::log10(0.5))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " ratio " << c.ratio << " trim " << c.trim
                                        << " output " << c.output);
        auto slot = makeSlot(
            48000.0, FxType::SpectrumGainDynamics,
            engineSettings(FxType::SpectrumGainDynamics, 0,
                           {{kThreshold, c.threshold}, {kRatio, c.ratio}, {kTrim, c.trim}, {kOutput, c.output}}));
        const std::vector<float> in(48000, 0.5f);
        const Stereo out = run(*slot, in, in);
        // The normalized controls carry about 1e-7 of each range's rounding.
        EXPECT_NEAR(slot->gainReductionDb(), c.reductionDb, 2e-3);
        const double gainDb = 20.0 * std::log10(out.left.back() / 0.5);
        EXPECT_NEAR(gainDb, c.output - c.reductionDb, 2e-3);
        EXPECT_EQ(out.left.back(), out.right.back());
        if (c.ratio == 1.0) {
            for (float v : out.left)
                ASSERT_NEAR(20.0 * std::log10(v / 0.5), c.output, 1e-4);
        }
    }
}

TEST(GainDynamics, ReductionFollowsTheGainBallistics)
{
    // With a fast detector the reduction rises towards its 8.98 dB target with the
    // gain attack (10 ms: 63 % after 10 ms) and falls back with the gain release
    // (50 ms: 37 % left 50 ms after the input drops below the threshold).
    auto slot =
        makeSlot(48000.0, FxType::SpectrumGainDynamics,
                 engineSettings(FxType::SpectrumGainDynamics, 0, {{kDetectAttack, 0.01}, {kDetectRelease, 0.01}}));
    const double target = 0.75 * (20.0 * std::log10(0.5) + 18.0);
    std::vector<float> readings;
    for (int n = 0; n < 48000; ++n) {
        float l = n < 24000 ? 0.5f : 0.01f;
        float r = l;
        slot->processSample(l, r);
        readings.push_back(slot->gainReductionDb());
    }
    EXPECT_NEAR(readings[480 - 1], target * (1.0 - std::exp(-1.0)), 0.05);
    EXPECT_NEAR(readings[24000 - 1], target, 1e-3);
    EXPECT_NEAR(readings[24000 + 2400 - 1], target * std::exp(-1.0), 0.05);
    for (std::size_t n = 1; n < 24000; ++n)
        ASSERT_GE(readings[n], readings[n - 1]) << n;
}

TEST(GainDynamics, SilenceSettlesToExactlyNothing)
{
    auto slot = makeSlot(48000.0, FxType::SpectrumGainDynamics,
                         engineSettings(FxType::SpectrumGainDynamics, 0, {{kOutput, 6.0}}));
    const Stereo burst = noisePair(4800, 5u);
    run(*slot, burst.left, burst.right);
    ASSERT_GT(slot->gainReductionDb(), 1.0f);
    const std::vector<float> silence(48000, 0.0f);
    const Stereo out = run(*slot, silence, silence);
    EXPECT_EQ(slot->gainReductionDb(), 0.0f);
    for (std::size_t n = 0; n < out.left.size(); ++n) {
        ASSERT_EQ(out.left[n], 0.0f) << n;
        ASSERT_EQ(out.right[n], 0.0f) << n;
    }
}

TEST(GainDynamics, NonFiniteControlsTakeTheirDefaultsAndInputsCountAsSilence)
{
    std::array<float, 32> defaults{};
    const float defaultValues[8] = {-18.0f, 4.0f, 0.65f, 1.0f, 10.0f, 50.0f, 0.0f, 0.0f};
    std::copy(std::begin(defaultValues), std::end(defaultValues), defaults.begin());
    for (float bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(testing::Message() << "control " << bad);
        std::array<float, 32> wild{};
        for (int i = 0; i < 8; ++i)
            wild[static_cast<std::size_t>(i)] = bad;
        orvane::GainDynamics a, b;
        a.prepare(44100.0);
        b.prepare(44100.0);
        a.set(defaults);
        b.set(wild);
        expectSameOutput(a, b, noisePair(4410, 9u));
    }
    // A non-finite sample passes as silence and leaves the detector as it was.
    orvane::GainDynamics d;
    d.prepare(48000.0);
    d.set(defaults);
    for (float x : {kNaN, kInf, -kInf}) {
        float l = x, r = 0.25f;
        d.process(l, r);
        EXPECT_EQ(l, 0.0f);
        EXPECT_TRUE(std::isfinite(r));
    }
    float l = kNaN, r = kNaN;
    orvane::GainDynamics fresh;
    fresh.prepare(48000.0);
    fresh.process(l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(fresh.reductionDb(), 0.0f);
}

}  // namespace
