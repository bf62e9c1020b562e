// The Modern FX chain frame by frame: pass-by, mix smoothing and its modulation
// lift, stages leaving the chain and their staggered clearing, the echo times it
// hands to its slots, the mid/side width and the guard against non-finite output.

#include "ModernFxRig.h"

#include "modules/fx/ModernFxCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {
using ov25::ModernFxCore;
using Block = ModernFxCore::ParameterBlock;

constexpr double kRate = 48000.0;
const double kMixCoefficient = 1.0 - std::exp(-1.0 / (0.015 * kRate));

std::unique_ptr<ModernFxCore> preparedCore(const Block& block = ov25::daxelDefaults, double bpm = 120.0)
{
    auto core = std::make_unique<ModernFxCore>();
    core->prepare(kRate);
    core->configure(block, bpm);
    return core;
}

Block withMixes(std::initializer_list<std::pair<int, float>> values)
{
    Block block = ov25::daxelDefaults;
    for (const auto& [k, v] : values)
        block[static_cast<std::size_t>(k)] = v;
    return block;
}

TEST(ModernFxCore, WithEveryMixAtZeroTheFrameLeavesExactlyAsItCame)
{
    auto core = preparedCore();
    const auto input = mfxtest::noise(2000, 1, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t n = 0; n < input.size(); ++n) {
        float l = input[n];
        float r = -input[n];
        core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ(l, input[n]);
        ASSERT_EQ(r, -input[n]);
    }
    float l = nan, r = std::numeric_limits<float>::infinity();
    core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(std::isnan(l));
    EXPECT_EQ(r, std::numeric_limits<float>::infinity());
}

// The wet amount is a one-pole of 15 ms: after n frames 1 - exp(-n / 720) at
// 48 kHz. The recursion m += (1 - m) c with c = 1 - exp(-1/720) is exactly that
// closed form in real arithmetic; 1e-12 covers the double rounding of n steps.
// Back at 0 it decays, leaves the chain below 1e-7 and is cleared at its turn.
TEST(ModernFxCore, ChorusMixRampsInWithFifteenMillisecondsAndLeavesWhenIdle)
{
    auto core = preparedCore();
    core->configure(withMixes({{mfxtest::kChorusMix, 100.0f}}), 120.0);
    const auto input = mfxtest::noise(20000, 4, 0.5f);
    std::size_t n = 0;
    for (; n < 2000; ++n) {
        float l = input[n], r = input[n];
        core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(core->isActive(ModernFxCore::kChorus));
        const double expected = 1.0 - std::exp(-static_cast<double>(n + 1) / 720.0);
        ASSERT_NEAR(core->mix(ModernFxCore::kChorus), expected, 1e-12) << "frame " << n;
    }
    core->configure(ov25::daxelDefaults, 120.0);
    std::size_t left = 0;
    for (; n < input.size() && left == 0; ++n) {
        float l = input[n], r = input[n];
        core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
        if (!core->isActive(ModernFxCore::kChorus))
            left = n;
    }
    ASSERT_NE(left, 0u);
    EXPECT_TRUE(core->isPendingClear(ModernFxCore::kChorus));
    EXPECT_EQ(core->mix(ModernFxCore::kChorus), 0.0);
    // Nothing was pending before, so the clear turn is the very next frame.
    float l = 0.1f, r = 0.1f;
    core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(core->isPendingClear(ModernFxCore::kChorus));
    // Now idle throughout: the chain is passed by again.
    l = 0.3f;
    r = -0.2f;
    core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(l, 0.3f);
    EXPECT_EQ(r, -0.2f);
}

// Two stages that go idle in the same frame are cleared 4 ms (192 frames) apart,
// the lower stage first.
TEST(ModernFxCore, StagesIdleTogetherAreClearedFourMillisecondsApartLowestFirst)
{
    auto core = preparedCore(withMixes({{mfxtest::kWarmizerMix, 100.0f}, {mfxtest::kDimensionMix, 100.0f}}));
    for (int n = 0; n < 500; ++n) {
        float l = 0.2f, r = -0.2f;
        core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    core->configure(ov25::daxelDefaults, 120.0);
    int frame = 0;
    while (!core->isPendingClear(ModernFxCore::kWarmizer)) {
        float l = 0.2f, r = -0.2f;
        core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_LT(++frame, 48000);
    }
    // Both mixes decayed from the same value with the same coefficient.
    ASSERT_TRUE(core->isPendingClear(ModernFxCore::kDimension));
    int warmizerCleared = -1, dimensionCleared = -1;
    for (int n = 1; n <= 400; ++n) {
        float l = 0.2f, r = -0.2f;
        core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
        if (warmizerCleared < 0 && !core->isPendingClear(ModernFxCore::kWarmizer))
            warmizerCleared = n;
        if (dimensionCleared < 0 && !core->isPendingClear(ModernFxCore::kDimension))
            dimensionCleared = n;
    }
    EXPECT_EQ(warmizerCleared, 1);
    EXPECT_EQ(dimensionCleared, 1 + 192);
}

// Mix targets, seen through the first smoothing step (mix = target x c).
TEST(ModernFxCore, ModulationLiftsTheMixTargets)
{
    struct Row
    {
        const char* what;
        int k;        // mix parameter set
        float value;  // its value
        float a, b, c, d;
        int stage;
        double target;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {"chorus modulation 1 alone", mfxtest::kChorusMix, 0.0f, 1.0f, 0, 0, 0, ModernFxCore::kChorus, 0.35},
        {"dimension modulation adds", mfxtest::kDimensionMix, 50.0f, 0, 1.0f, 0, 0, ModernFxCore::kDimension, 0.85},
        {"chorus target clamps at 1", mfxtest::kChorusMix, 90.0f, 1.0f, 0, 0, 0, ModernFxCore::kChorus, 1.0},
        {"delay 50 lifted by 1", mfxtest::kDelayMix, 50.0f, 0, 0, 1.0f, 0, ModernFxCore::kDelay, 0.5 + 0.25 / 1.5},
        {"delay modulation above 1 counts as 1", mfxtest::kDelayMix, 50.0f, 0, 0, 7.0f, 0, ModernFxCore::kDelay,
         0.5 + 0.25 / 1.5},
        {"delay 0 stays 0", mfxtest::kDelayMix, 0.0f, 0, 0, 1.0f, 0, ModernFxCore::kDelay, 0.0},
        {"reverb 100 stays 1", mfxtest::kReverbMix, 100.0f, 0, 0, 0, 1.0f, ModernFxCore::kSpace, 1.0},
        {"reverb NaN modulation is 0", mfxtest::kReverbMix, 40.0f, 0, 0, 0, nan, ModernFxCore::kSpace, 0.4},
        {"chorus NaN modulation is 0", mfxtest::kChorusMix, 20.0f, nan, 0, 0, 0, ModernFxCore::kChorus, 0.2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto core = preparedCore(withMixes({{row.k, row.value}}));
        float l = 0.1f, r = 0.1f;
        core->process(l, r, row.a, row.b, row.c, row.d);
        EXPECT_NEAR(core->mix(row.stage), row.target * kMixCoefficient, 1e-15);
        EXPECT_TRUE(std::isfinite(l) && std::isfinite(r));
    }
}

// Synced echo times at the host tempo: index 2 is half a beat, 3 three
// quarters; at 10 BPM a beat counts as 3000 ms and the slot plays at most 3000.
TEST(ModernFxCore, SyncedEchoTimesFollowTheTempo)
{
    struct Row
    {
        double bpm;
        float leftIndex, rightIndex;
        float leftMs, rightMs;
    };
    const Row rows[] = {
        {120.0, 2.0f, 3.0f, 250.0f, 375.0f},
        {10.0, 7.0f, 0.0f, 3000.0f, 375.0f},
        {1000.0, 7.0f, 4.0f, 450.0f, 150.0f},
        {120.0, 2.9f, -4.0f, 250.0f, 62.5f},
        {120.0, 50.0f, std::numeric_limits<float>::quiet_NaN(), 1500.0f, 62.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bpm << " BPM, " << row.leftIndex << " / " << row.rightIndex);
        Block block = ov25::daxelDefaults;
        block[76] = row.leftIndex;
        block[77] = row.rightIndex;
        auto core = preparedCore(block, row.bpm);
        EXPECT_EQ(core->slot(ModernFxCore::kLeftEchoSlot).storedParameters().controls[0], row.leftMs);
        EXPECT_EQ(core->slot(ModernFxCore::kRightEchoSlot).storedParameters().controls[0], row.rightMs);
    }
    Block free = ov25::daxelDefaults;
    free[78] = 0.0f;
    free[79] = 123.0f;
    free[80] = 1999.0f;
    auto core = preparedCore(free, 120.0);
    EXPECT_EQ(core->slot(ModernFxCore::kLeftEchoSlot).storedParameters().controls[0], 123.0f);
    EXPECT_EQ(core->slot(ModernFxCore::kRightEchoSlot).storedParameters().controls[0], 1999.0f);
}

// At DELAY WIDTH 0 both channels carry the average of the two echo returns; at
// 100 each carries its own. The dry part (1 - w) of different inputs is what
// separates the channels once the echo is fully in, so compare the difference
// of the outputs with that of the inputs scaled by 1 - w.
TEST(ModernFxCore, DelayWidthZeroGivesIdenticalReturns)
{
    const auto inL = mfxtest::noise(24000, 9, 0.5f);
    const auto inR = mfxtest::noise(24000, 10, 0.5f);
    double wideSpread = 0.0;
    for (const float width : {0.0f, 100.0f}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        Block block = withMixes({{mfxtest::kDelayMix, 100.0f}});
        block[70] = width;
        block[68] = 60.0f;
        auto core = preparedCore(block);
        double spread = 0.0;
        for (std::size_t n = 0; n < inL.size(); ++n) {
            float l = inL[n], r = inR[n];
            core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
            if (n < 14000)  // the mix is 1 in float from about 12000 frames on
                continue;
            spread = std::max(spread, std::fabs(static_cast<double>(l) - r));
        }
        if (width == 0.0f)
            EXPECT_LT(spread, 1e-6);  // a few float roundings of values below 1
        else
            wideSpread = spread;
    }
    EXPECT_GT(wideSpread, 0.05);
}

// An infinite or NaN sample coming out of the chain gives a silent frame, and
// the chain goes on unharmed.
TEST(ModernFxCore, NonFiniteOutputGivesASilentFrame)
{
    auto core = preparedCore(withMixes({{mfxtest::kWarmizerMix, 100.0f}, {mfxtest::kReverbMix, 50.0f}}));
    for (int n = 0; n < 200; ++n) {
        float l = 0.1f, r = 0.1f;
        core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    float l = std::numeric_limits<float>::infinity(), r = 0.1f;
    core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    for (int n = 0; n < 4800; ++n) {
        l = 0.1f;
        r = 0.1f;
        core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "frame " << n;
    }
    EXPECT_NE(l, 0.0f);
}

}  // namespace
