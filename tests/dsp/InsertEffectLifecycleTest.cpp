// Life-cycle invariants every insert effect must keep, run on each effect with a
// setting that exercises all of its paths.
#include "dsp/effects/ChorusFx.h"
#include "dsp/effects/DimensionFx.h"
#include "dsp/effects/InsertEffect.h"
#include "dsp/effects/MlizerFx.h"
#include "dsp/effects/PhaseReactorFx.h"
#include "dsp/effects/ReverbFx.h"
#include "dsp/effects/WarmizerFx.h"

#include "tests/dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using orvane::ChorusFx;
using orvane::DimensionFx;
using orvane::MlizerFx;
using orvane::PhaseReactorFx;
using orvane::ReverbFx;
using orvane::WarmizerFx;

constexpr double kRate = 48000.0;

// Left undefined on purpose: each effect under test has a specialization giving busy, changed and
// random settings, the switched-suite effects add disabled and the mixed-suite effects add dry, so
// naming an effect without one fails to compile rather than running with made-up settings.
template <typename Effect>
struct Settings;

template <>
struct Settings<WarmizerFx>
{
    static WarmizerFx::Parameters busy() { return {0.8f, 0.6f, 0.5f, 6000.0f, true, false}; }
    static WarmizerFx::Parameters changed() { return {0.3f, 0.9f, 1.0f, 2500.0f, false, true}; }
    // Every float field is drawn through wild with a scale near that field's range, and each flag
    // by coin.
    static WarmizerFx::Parameters random(std::mt19937& rng)
    {
        return {wild(rng, 1.0f), wild(rng, 1.0f), wild(rng, 1.0f), wild(rng, 20000.0f), coin(rng), coin(rng)};
    }
    // Defined after the last specialization; the other five borrow wild and coin through
    // Settings<WarmizerFx>, so removing this specialization breaks all of them.
    static float wild(std::mt19937& rng, float scale);
    // One draw per flag; only its lowest bit decides.
    static bool coin(std::mt19937& rng) { return (rng() & 1u) != 0u; }
};

template <>
struct Settings<ChorusFx>
{
    static ChorusFx::Parameters busy() { return {true, 1.3f, 6.0f, 9.0f, 0.5f, 0.5f}; }
    static ChorusFx::Parameters disabled() { return {false, 2.0f, 10.0f, 10.0f, 0.7f, 1.0f}; }
    static ChorusFx::Parameters dry() { return {true, 3.0f, 8.0f, 10.0f, 0.8f, 0.0f}; }
    static ChorusFx::Parameters changed() { return {true, 4.0f, 2.0f, 20.0f, -0.7f, 0.8f}; }
    static ChorusFx::Parameters random(std::mt19937& rng)
    {
        // The enabled flag stays true, so random settings never take a bypass path and the
        // processing itself meets the wild values.
        auto w = Settings<WarmizerFx>::wild;
        return {true, w(rng, 10.0f), w(rng, 25.0f), w(rng, 40.0f), w(rng, 1.0f), w(rng, 1.2f)};
    }
};

template <>
struct Settings<DimensionFx>
{
    static DimensionFx::Parameters busy() { return {true, 0.7f, 3.0f, 12.0f, 0.6f, 0.7f}; }
    static DimensionFx::Parameters disabled() { return {false, 1.0f, 5.0f, 10.0f, 1.0f, 1.0f}; }
    static DimensionFx::Parameters dry() { return {true, 2.0f, 6.0f, 6.0f, 1.0f, 0.0f}; }
    static DimensionFx::Parameters changed() { return {true, 1.9f, 6.0f, 25.0f, 0.1f, 1.0f}; }
    static DimensionFx::Parameters random(std::mt19937& rng)
    {
        auto w = Settings<WarmizerFx>::wild;
        return {true, w(rng, 3.0f), w(rng, 8.0f), w(rng, 40.0f), w(rng, 1.2f), w(rng, 1.2f)};
    }
};

template <>
struct Settings<ReverbFx>
{
    static ReverbFx::Parameters busy() { return {true, 0.8f, 0.3f, 0.7f, 12.0f, 0.6f, false, 0.125f, 120.0, 1}; }
    static ReverbFx::Parameters disabled() { return {false, 0.8f, 0.3f, 0.7f, 12.0f, 1.0f, false, 0.125f, 120.0, 1}; }
    static ReverbFx::Parameters dry() { return {true, 0.8f, 0.3f, 0.7f, 12.0f, 0.0f, false, 0.125f, 120.0, 1}; }
    static ReverbFx::Parameters changed() { return {true, 0.4f, 0.7f, 0.2f, 0.0f, 0.9f, true, 0.0625f, 140.0, 0}; }
    static ReverbFx::Parameters random(std::mt19937& rng)
    {
        auto w = Settings<WarmizerFx>::wild;
        // The final integer is rng() % 5 - 2, one of -2 to 2; the double field is a wild float
        // widened, so it is NaN, infinite or huge as often as the others.
        return {true,
                w(rng, 1.0f),
                w(rng, 1.0f),
                w(rng, 1.0f),
                w(rng, 200.0f),
                w(rng, 1.0f),
                Settings<WarmizerFx>::coin(rng),
                w(rng, 0.3f),
                static_cast<double>(w(rng, 400.0f)),
                static_cast<std::int32_t>(rng() % 5u) - 2};
    }
};

template <>
struct Settings<MlizerFx>
{
    static MlizerFx::Parameters busy() { return {0.7f, 900.0f, 0.6f, 0.5f, true, true}; }
    static MlizerFx::Parameters changed() { return {0.3f, 2500.0f, 0.2f, 0.9f, false, false}; }
    static MlizerFx::Parameters random(std::mt19937& rng)
    {
        auto w = Settings<WarmizerFx>::wild;
        return {w(rng, 1.0f),
                w(rng, 6000.0f),
                w(rng, 1.0f),
                w(rng, 1.0f),
                Settings<WarmizerFx>::coin(rng),
                Settings<WarmizerFx>::coin(rng)};
    }
};

template <>
struct Settings<PhaseReactorFx>
{
    static PhaseReactorFx::Parameters busy() { return {true, 0.7f, 700.0f, 0.5f, 0.6f, true, 1, true}; }
    static PhaseReactorFx::Parameters disabled() { return {false, 1.0f, 700.0f, 1.0f, 0.6f, true, 1, true}; }
    static PhaseReactorFx::Parameters changed() { return {true, 0.4f, 3000.0f, 0.8f, 0.2f, false, 2, false}; }
    static PhaseReactorFx::Parameters random(std::mt19937& rng)
    {
        auto w = Settings<WarmizerFx>::wild;
        // The integer field is rng() % 7 - 2, one of -2 to 4.
        return {true,
                w(rng, 1.0f),
                w(rng, 9000.0f),
                w(rng, 1.0f),
                w(rng, 1.0f),
                Settings<WarmizerFx>::coin(rng),
                static_cast<std::int32_t>(rng() % 7u) - 2,
                Settings<WarmizerFx>::coin(rng)};
    }
};

// Mostly in and around the range, sometimes far outside it or not a number.
float Settings<WarmizerFx>::wild(std::mt19937& rng, float scale)
{
    // Three of the eight residues give NaN, an infinity or 1e30 of random sign; the other five
    // give a uniform value from -0.2 to 1.2 times scale, e.g. -4000 to 24000 Hz for scale 20000,
    // so both ends of the range are overrun slightly.
    switch (rng() % 8u) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return (rng() & 1u) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    case 2: return (rng() & 1u) ? 1e30f : -1e30f;
    default: return std::uniform_real_distribution<float>(-0.2f * scale, 1.2f * scale)(rng);
    }
}

struct Frame
{
    float left;
    float right;
};

// Left and right come from seeds seed and seed + 1, scaled by 0.7, which is the input bound the
// finite-and-bounded test relies on.
std::vector<Frame> stereoNoise(std::size_t count, std::uint32_t seed)
{
    const auto l = dsptest::noise(count, seed);
    const auto r = dsptest::noise(count, seed + 1u);
    std::vector<Frame> out(count);
    for (std::size_t n = 0; n < count; ++n)
        out[n] = {0.7f * l[n], 0.7f * r[n]};
    return out;
}

template <typename Effect>
Effect preparedWith(const typename Effect::Parameters& parameters)
{
    // setParameters before prepare: prepare leaves the smoothers settled on them.
    Effect effect;
    effect.setParameters(parameters);
    effect.prepare(kRate);
    return effect;
}

template <typename Effect>
std::vector<Frame> run(Effect& effect, std::vector<Frame> frames)
{
    for (Frame& f : frames)
        effect.processSample(f.left, f.right);
    return frames;
}

// Compares bit patterns rather than values, so a sign flip of zero or a changed NaN counts as a
// difference and a NaN equals itself; b must be at least as long as a, and firstDifference is
// written only on a mismatch.
bool sameBits(const std::vector<Frame>& a, const std::vector<Frame>& b, std::size_t& firstDifference)
{
    for (std::size_t n = 0; n < a.size(); ++n) {
        if (std::bit_cast<std::uint32_t>(a[n].left) != std::bit_cast<std::uint32_t>(b[n].left)
            || std::bit_cast<std::uint32_t>(a[n].right) != std::bit_cast<std::uint32_t>(b[n].right)) {
            firstDifference = n;
            return false;
        }
    }
    return true;
}

template <typename Effect>
class InsertEffectLifecycle : public testing::Test
{};

using Effects = testing::Types<WarmizerFx, ChorusFx, DimensionFx, ReverbFx, MlizerFx, PhaseReactorFx>;
TYPED_TEST_SUITE(InsertEffectLifecycle, Effects);

TYPED_TEST(InsertEffectLifecycle, ResetEqualsFreshlyPreparedObject)
{
    using S = Settings<TypeParam>;
    TypeParam used = preparedWith<TypeParam>(S::busy());
    // Only types meeting RackInsertEffect have setModulation; if constexpr drops the call for the
    // rest so the same test compiles for all six.
    if constexpr (orvane::RackInsertEffect<TypeParam>)
        used.setModulation(0.3f, -0.2f, 0.1f, 1.5f);
    run(used, stereoNoise(2000, 1u));
    used.setParameters(S::changed());  // reset mid-ramp: the smoothers must snap
    run(used, stereoNoise(300, 2u));
    // For the bit comparison below to hold, reset must erase every trace of the 2300 frames, the
    // busy settings and the modulation applied before it.
    used.reset();

    // Prepared directly on changed, so its smoothers start settled there; used must reach the same
    // state through reset alone.
    TypeParam fresh = preparedWith<TypeParam>(S::changed());
    const auto input = stereoNoise(4000, 3u);
    std::size_t at = 0;
    EXPECT_TRUE(sameBits(run(used, input), run(fresh, input), at)) << "first difference at " << at;
}

TYPED_TEST(InsertEffectLifecycle, NonFiniteInputIsSilenceAndLeavesNoTrace)
{
    // Flushed on entry, a bad sample must act exactly like a 0 sample: the output is
    // bit-identical to a run that got 0 there, during and long after (the delay
    // effects recirculate their lines for far longer than 4000 frames).
    using S = Settings<TypeParam>;
    const auto clean = stereoNoise(6000, 4u);
    auto zeroed = clean;
    auto poisoned = clean;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e-42f};
    for (std::size_t i = 0; i < 4; ++i) {
        // Frames 1000, 1037, 1074 and 1111; left takes bad[i] and right bad[3 - i], so each
        // channel meets NaN, both infinities and the subnormal 1e-42 once.
        const std::size_t n = 1000 + 37 * i;
        zeroed[n] = {0.0f, 0.0f};
        poisoned[n] = {bad[i], bad[3 - i]};
    }
    TypeParam a = preparedWith<TypeParam>(S::busy());
    // Both effects are prepared identically, so any difference in output can only come from how
    // the bad samples were handled.
    TypeParam b = preparedWith<TypeParam>(S::busy());
    const auto outA = run(a, poisoned);
    const auto outB = run(b, zeroed);
    std::size_t at = 0;
    EXPECT_TRUE(sameBits(outA, outB, at)) << "first difference at " << at;
    for (const Frame& f : outA)
        ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right));
}

TYPED_TEST(InsertEffectLifecycle, OutputDoesNotDependOnBlockSize)
{
    // An owner sets the parameters once per block. Repeating an unchanged record must
    // not restart a ramp, so every block size gives the same samples; the change at
    // frame 500 falls on a block boundary for every size.
    using S = Settings<TypeParam>;
    const auto input = stereoNoise(2813, 5u);
    auto process = [&](std::size_t blockSize) {
        // Each block size gets a fresh effect, so no state carries over between the runs being
        // compared.
        TypeParam effect = preparedWith<TypeParam>(S::busy());
        auto frames = input;
        auto segment = [&](std::size_t begin, std::size_t end, const typename TypeParam::Parameters& p) {
            // The last block of each segment may be short, e.g. 2313 frames after 500 leave 145 at
            // block size 271.
            for (std::size_t start = begin; start < end; start += blockSize) {
                effect.setParameters(p);
                for (std::size_t n = start; n < std::min(end, start + blockSize); ++n)
                    effect.processSample(frames[n].left, frames[n].right);
            }
        };
        segment(0, 500, S::busy());
        segment(500, frames.size(), S::changed());
        return frames;
    };
    // One block per segment: setParameters runs once with busy, on which the effect was prepared,
    // and once with changed.
    const auto reference = process(input.size());
    for (std::size_t blockSize : {1u, 7u, 64u, 271u}) {
        SCOPED_TRACE(blockSize);
        std::size_t at = 0;
        EXPECT_TRUE(sameBits(process(blockSize), reference, at)) << "first difference at " << at;
    }
}

TYPED_TEST(InsertEffectLifecycle, WildSettingsAndRatesStayFiniteAndBounded)
{
    using S = Settings<TypeParam>;
    const double rates[] = {kRate,
                            44100.0,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            0.0,
                            1e12};
    // Taken from the run's gtest random seed plus 17 and traced, so a failure can be replayed with
    // the same draws.
    const std::uint32_t seed = testing::UnitTest::GetInstance()->random_seed() + 17u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (double rate : rates) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        TypeParam effect;
        // NaN, infinite, zero, negative and huge rates must all be limited inside prepare; nothing
        // here filters them.
        effect.prepare(rate);
        // Lines long enough for the longest delay at the limited rate, never a
        // runaway allocation.
        if constexpr (requires { effect.getBufferLength(); }) {
            // 0.06 x 384000 + 8 = 23048, the chorus line length at a rate of 1e12, so any line
            // longer than 60 ms at 384 kHz plus the guard fails.
            EXPECT_LE(effect.getBufferLength(), 0.06 * 384000.0 + 8.0);
        }
        // 1200 frames cover exactly 12 blocks of 100, which is how far n runs.
        const auto input = stereoNoise(1200, rng());
        std::size_t n = 0;
        for (int block = 0; block < 12; ++block) {
            // New random settings every 100 frames keep smoothers retargeting mid-ramp, often from
            // or towards limited or default values.
            effect.setParameters(S::random(rng));
            if constexpr (orvane::RackInsertEffect<TypeParam>)
                effect.setModulation(Settings<WarmizerFx>::wild(rng, 1.0f), Settings<WarmizerFx>::wild(rng, 1.0f),
                                     Settings<WarmizerFx>::wild(rng, 1.0f), Settings<WarmizerFx>::wild(rng, 5.0f));
            for (int i = 0; i < 100; ++i, ++n) {
                float l = input[n].left;
                float r = input[n].right;
                effect.processSample(l, r);
                // Inputs are within +-0.7; the chorus feedback is at most 0.8, so its
                // lines stay below 0.7 / 0.2 = 3.5; the warmizer's drive is at most 2
                // and its low-band push 3 times the input.
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "frame " << n;
                ASSERT_LT(std::max(std::fabs(l), std::fabs(r)), 8.0f) << "frame " << n;
            }
        }
    }
}

// The effects with an on switch pass every bit untouched while it is off:
// non-finite, negative zero and subnormal samples included, whatever the other
// settings say (a full mix among them).
template <typename Effect>
class SwitchedInsertEffect : public testing::Test
{};

using SwitchedEffects = testing::Types<ChorusFx, DimensionFx, ReverbFx, PhaseReactorFx>;
TYPED_TEST_SUITE(SwitchedInsertEffect, SwitchedEffects);

TYPED_TEST(SwitchedInsertEffect, DisabledPassesEveryBitUntouched)
{
    // The disabled settings keep heavy processing values, full mix among them, so only the switch
    // can explain untouched output.
    TypeParam fx = preparedWith<TypeParam>(Settings<TypeParam>::disabled());
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.0f,
                              1e-42f, 123456.0f};
    const auto noise = dsptest::noise(500, 21u);
    for (const float rightFactor : {-1.0f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "right = " << rightFactor << " x left");
        for (std::size_t n = 0; n < noise.size(); ++n) {
            // Every 50th frame cycles through the five specials; with factor -1 the right side
            // gets -NaN, -inf, +0 and -1e-42, and with factor 2 it gets 2 x 1e-42, still
            // subnormal, and 246912.
            const float in = n % 50 == 0 ? specials[(n / 50) % 5] : noise[n];
            const float right = rightFactor * in;
            float l = in, r = right;
            fx.processSample(l, r);
            // Bit comparison, so a NaN rewritten, a flushed subnormal or a lost sign of zero all
            // fail.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(l), std::bit_cast<std::uint32_t>(in)) << n;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(right)) << n;
        }
    }
}

// The effects with a mix return their input exactly at mix 0.
template <typename Effect>
class MixedInsertEffect : public testing::Test
{};

using MixedEffects = testing::Types<ChorusFx, DimensionFx, ReverbFx>;
TYPED_TEST_SUITE(MixedInsertEffect, MixedEffects);

TYPED_TEST(MixedInsertEffect, MixZeroReturnsTheInput)
{
    // Only the mix is 0 in the dry settings; the other values are busy enough that any wet leak
    // would show.
    TypeParam fx = preparedWith<TypeParam>(Settings<TypeParam>::dry());
    for (const float rightFactor : {0.5f, -1.0f}) {
        SCOPED_TRACE(testing::Message() << "right = " << rightFactor << " x left");
        for (float x : dsptest::noise(3000, 22u)) {
            // Right is a scaled copy of left, so a swap or sum of the channels shows up as a
            // mismatch on one side.
            float l = x, r = rightFactor * x;
            fx.processSample(l, r);
            // Plain float equality is enough here: the noise holds no NaN, and the exact value
            // must come back.
            ASSERT_EQ(l, x);
            ASSERT_EQ(r, rightFactor * x);
        }
    }
}

}  // namespace
