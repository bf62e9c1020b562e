// The space algorithm as an owner runs it: one expanded effect slot of type 14.

#include "modules/fx/expanded/DarknessShimmer.h"
#include "modules/fx/expanded/DispersiveSpring.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/SpatialReverb.h"
#include "tests/reverb/ReverbMeasure.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using orvane::ExpandedFx;
using orvane::ExpandedFxParameters;
using orvane::FxType;
using orvane::DarknessShimmer;
using orvane::DispersiveSpring;
using orvane::SpatialReverb;

constexpr double sampleRate = 48000.0;

enum Control
{
    Decay = 0,
    Size = 1,
    Damping = 2,
    Width = 4,
    Predelay = 5,
    Freeze = 6
};
enum Detail
{
    LowDecay = 0,
    HighDecay = 1,
    EarlyLate = 4,
    EarlySpread = 13,
    GateHold = 10,
    GateFade = 11,
    DualBalance = 14,
    HighCut = 21
};

ExpandedFxParameters spaceRecord(int mode)
{
    ExpandedFxParameters p = orvane::expandedFxDefaults(14);
    p.mode = mode;
    p.cubicReads = true;
    p.controls[Width] = 100.0f;  // M/S is then the identity (up to rounding)
    return p;
}

std::unique_ptr<ExpandedFx> spaceSlot(const ExpandedFxParameters& p)
{
    auto slot = std::make_unique<ExpandedFx>();
    slot->prepare(sampleRate);
    slot->setParameters(FxType::Space, p);
    slot->reset();
    return slot;
}

// The late network alone, fed with the slot's pre-delayed input and the slot's own
// per-frame control values: with no early reflections in the mix, the slot must
// produce exactly this (then its high cut).
class LateReference
{
public:
    LateReference(int predelaySamples, int mode) : predelay(static_cast<size_t>(predelaySamples)), mode(mode)
    {
        network = std::make_unique<SpatialReverb>();
        network->prepare(sampleRate);
        spring = std::make_unique<DispersiveSpring>();
        spring->prepare(sampleRate);
    }

    // Takes the slot's input frame, returns the late network's output for it.
    void process(float& left, float& right, const ExpandedFx& slot)
    {
        input.push_back({left, right});
        const size_t n = input.size() - 1;
        left = n >= predelay ? input[n - predelay][0] : 0.0f;
        right = n >= predelay ? input[n - predelay][1] : 0.0f;
        std::array<float, 16> controls;
        std::array<float, 24> detail;
        for (int k = 0; k < 16; ++k)
            controls[static_cast<size_t>(k)] = slot.control(k);
        for (int d = 0; d < 24; ++d)
            detail[static_cast<size_t>(d)] = slot.detailValue(d);
        if (mode == 3)
            spring->process(left, right, controls, detail);
        else
            network->process(left, right, controls, mode, true, detail);
    }

private:
    std::vector<std::array<float, 2>> input;
    size_t predelay;
    int mode;
    std::unique_ptr<SpatialReverb> network;
    std::unique_ptr<DispersiveSpring> spring;  // the late network of mode 3
};

// Trapezoidal Butterworth state-variable low-pass in double precision.
struct ReferenceHighCut
{
    explicit ReferenceHighCut(double cutoffHz)
    {
        const double g = std::tan(std::numbers::pi * std::min(cutoffHz, 0.45 * sampleRate) / sampleRate);
        a1 = 1.0 / (1.0 + g * (g + std::sqrt(2.0)));
        a2 = g * a1;
        a3 = g * a2;
    }
    double process(double x, int channel)
    {
        double& ic1 = state[channel][0];
        double& ic2 = state[channel][1];
        const double d = x - ic2;
        const double bp = a1 * ic1 + a2 * d;
        const double lp = ic2 + a2 * ic1 + a3 * d;
        ic1 = 2.0 * bp - ic1;
        ic2 = 2.0 * lp - ic2;
        return lp;
    }
    double a1, a2, a3;
    double state[2][2] = {};
};

float noiseBurst(std::mt19937& random, int n, int length)
{
    return n < length ? std::uniform_real_distribution<float>(-0.5f, 0.5f)(random) : 0.0f;
}

TEST(SpaceSlot, WithoutEarlyReflectionsTheOutputIsTheLateNetwork)
{
    // EARLY / LATE 0 (cos 0 = 1, sin 0 = 0), 0 dB bands, full width, HIGH CUT
    // 20000 (filter faded out) and EARLY TONE 20000: every stage after the network
    // is the identity, so the slot equals a lone network on the pre-delayed input.
    // The high-cut rows compare with a double-precision filter instead.
    struct Case
    {
        const char* name;
        int mode;
        int referenceMode;
        float highCutHz;
        float blend;  // share of the low-pass in the output
    };
    const Case cases[] = {
        {"hall", 1, 1, 20000.0f, 0.0f},
        {"dual at balance 0 is the hall", 9, 1, 20000.0f, 0.0f},
        {"room", 0, 0, 20000.0f, 0.0f},
        {"plate", 2, 2, 20000.0f, 0.0f},
        {"spring", 3, 3, 20000.0f, 0.0f},
        {"high cut half faded in", 1, 1, 19500.0f, 0.5f},
        {"high cut at 19000", 1, 1, 19000.0f, 1.0f},
        {"high cut at 1000", 1, 1, 1000.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpandedFxParameters p = spaceRecord(c.mode);
        p.detail[EarlyLate] = 0.0f;
        p.detail[DualBalance] = 0.0f;
        p.detail[HighCut] = c.highCutHz;
        p.controls[Predelay] = 10.0f;  // 480 frames: an integer read position
        auto slot = spaceSlot(p);
        LateReference reference(480, c.referenceMode);
        ReferenceHighCut highCut(c.highCutHz);
        std::mt19937 random(7);
        double maxError = 0.0;
        double peak = 0.0;
        for (int n = 0; n < 12000; ++n) {
            float left = noiseBurst(random, n, 2000);
            float right = noiseBurst(random, n, 2000);
            float lateL = left;
            float lateR = right;
            slot->processSample(left, right);
            reference.process(lateL, lateR, *slot);
            const double lowL = highCut.process(lateL, 0);
            const double lowR = highCut.process(lateR, 1);
            const double expectL = lateL + c.blend * (lowL - lateL);
            const double expectR = lateR + c.blend * (lowR - lateR);
            maxError = std::max({maxError, std::fabs(left - expectL), std::fabs(right - expectR)});
            peak = std::max({peak, std::fabs(expectL), std::fabs(expectR)});
        }
        EXPECT_GT(peak, 0.01);
        // The identity rows differ only by the rounding of the width stage (an ulp
        // or two of signals below 1); the filter rows by float against double
        // arithmetic in a two-pole recursion.
        EXPECT_LT(maxError, c.blend == 0.0f ? 2e-7 : 2e-5);
    }
}

TEST(SpaceSlot, FreezeHoldsTheLateTailAndDropsTheEarlyReflections)
{
    // Excite, then switch FREEZE on while EARLY / LATE asks for a mix; a new burst
    // while frozen must neither enter the network nor show as early reflections.
    ExpandedFxParameters p = spaceRecord(1);
    p.detail[EarlyLate] = 60.0f;
    p.controls[Predelay] = 0.0f;
    auto slot = spaceSlot(p);
    LateReference reference(0, 1);
    std::mt19937 random(11);
    int compared = 0;
    double maxError = 0.0;
    std::vector<float> frozenOut;
    for (int n = 0; n < 60000; ++n) {
        if (n == 12000) {
            p.controls[Freeze] = 1.0f;
            slot->setParameters(FxType::Space, p);
        }
        const bool burst = n < 4000 || (n >= 30000 && n < 34000);
        float left = burst ? noiseBurst(random, 0, 1) : 0.0f;
        float right = burst ? noiseBurst(random, 0, 1) : 0.0f;
        float lateL = left;
        float lateR = right;
        slot->processSample(left, right);
        reference.process(lateL, lateR, *slot);
        if (slot->control(Freeze) >= 0.5f) {
            ++compared;
            maxError = std::max({maxError, static_cast<double>(std::fabs(left - lateL)),
                                 static_cast<double>(std::fabs(right - lateR))});
            frozenOut.push_back(left);
        }
    }
    EXPECT_GT(compared, 40000);
    EXPECT_LT(maxError, 2e-7);
    // And the frozen tail is still there at the end.
    double early = 0.0;
    double late = 0.0;
    for (size_t n = 0; n < 4800; ++n) {
        early += frozenOut[n] * frozenOut[n];
        late += frozenOut[frozenOut.size() - 1 - n] * frozenOut[frozenOut.size() - 1 - n];
    }
    EXPECT_NEAR(10.0 * std::log10(late / early), 0.0, 1.5);
}

TEST(SpaceSlot, EarlyOnlyGivesTheTwelveReflectionsAndNothingElse)
{
    // EARLY / LATE 100: an impulse on both channels comes back as the twelve taps
    // (each read interpolates, so each still sums to its gain), inside the window
    // from the first to the last reflection; the late network stays below
    // cos(pi / 2) in single precision (about 4e-8 of its level).
    ExpandedFxParameters p = spaceRecord(1);
    p.detail[EarlyLate] = 100.0f;
    p.controls[Predelay] = 5.0f;
    auto slot = spaceSlot(p);

    const double ms = 48.0;
    const double scale = p.controls[Size] * 0.013 + 0.35;
    const double firstTap = 5.0 * ms + 0.953 * 7.13 * scale * ms;
    const double lastTap = 5.0 * ms + 1.113 * 151.3 * scale * ms;
    double expectedSum = 0.0;
    for (int i = 0; i < 12; ++i)
        expectedSum += (i % 3 == 1 ? -0.11 : 0.22) / (1.0 + 0.4 * i);

    // The impulse comes after a second of silence: until the history holds a few
    // frames beyond a read position the slot reads it linearly, which would drop
    // the first Catmull-Rom weight of each tap.
    const int start = 48000;
    double sumL = 0.0;
    double sumR = 0.0;
    double outside = 0.0;
    for (int n = 0; n < start + 24000; ++n) {
        float left = n == start ? 1.0f : 0.0f;
        float right = left;
        slot->processSample(left, right);
        const double t = n - start;
        sumL += left;
        sumR += right;
        if (t < firstTap - 2.0 || t > lastTap + 3.0)
            outside = std::max(outside, static_cast<double>(std::fabs(left) + std::fabs(right)));
    }
    EXPECT_NEAR(sumL, expectedSum, 1e-5);
    EXPECT_NEAR(sumR, expectedSum, 1e-5);
    EXPECT_LT(outside, 1e-7);
}

TEST(SpaceSlot, HallImpulseResponseDecaysInTheSetTime)
{
    // The whole slot in the hall mode, early reflections included: with equal band
    // decays the Schroeder T30 extrapolates to DECAY within 10 % (the network test
    // shows about 3 % of interpolation loss; the early part sits above -5 dB).
    for (const float decay : {1.0f, 2.5f}) {
        SCOPED_TRACE(decay);
        ExpandedFxParameters p = spaceRecord(1);
        p.controls[Decay] = decay;
        p.controls[Damping] = 18000.0f;
        p.detail[LowDecay] = 1.0f;
        p.detail[HighDecay] = 1.0f;
        auto slot = spaceSlot(p);
        const size_t frames = static_cast<size_t>((2.0 * decay + 0.3) * sampleRate);
        std::vector<double> energy(frames);
        for (size_t n = 0; n < frames; ++n) {
            float left = n == 0 ? 1.0f : 0.0f;
            float right = left;
            slot->processSample(left, right);
            energy[n] = static_cast<double>(left) * left + static_cast<double>(right) * right;
        }
        EXPECT_NEAR(reverb_test::reverberationTime(energy, sampleRate), decay, 0.1 * decay);
    }
}

double windowRms(const std::vector<float>& x, size_t begin, size_t length)
{
    double sum = 0.0;
    for (size_t n = begin; n < begin + length; ++n)
        sum += static_cast<double>(x[n]) * x[n];
    return std::sqrt(sum / static_cast<double>(length));
}

TEST(SpaceSlot, GatedModeCutsTheTailAfterHoldAndFade)
{
    // Input envelope release 120 ms: a 0.5 burst falls below 0.002 after about
    // 0.66 s; then 100 ms hold and a 20 ms fade. At 1.2 s after the burst the
    // gated tail is silent while the hall of the same DECAY still rings.
    auto run = [](int mode) {
        ExpandedFxParameters p = spaceRecord(mode);
        p.detail[GateHold] = 100.0f;
        p.detail[GateFade] = 20.0f;
        auto slot = spaceSlot(p);
        std::vector<float> out;
        for (int n = 0; n < 96000; ++n) {
            float left = n < 4800 ? 0.5f * static_cast<float>(std::sin(0.05 * n)) : 0.0f;
            float right = left;
            slot->processSample(left, right);
            out.push_back(left);
        }
        return out;
    };
    const std::vector<float> gated = run(8);
    const std::vector<float> hall = run(1);
    const size_t window = 4800;
    const size_t during = 2400;
    const size_t after = 4800 + static_cast<size_t>(1.2 * sampleRate);
    EXPECT_GT(windowRms(gated, during, window / 2), 0.3 * windowRms(hall, during, window / 2));
    EXPECT_GT(windowRms(hall, after, window), 1e-3);
    EXPECT_LT(windowRms(gated, after, window), 1e-6 * windowRms(hall, after, window));
}

TEST(SpaceSlot, EveryModeAnswersWithAFiniteBoundedTail)
{
    // Every mode, the spring (3) and the shimmer network (6) included, answers a
    // burst beyond the limit with a wet tail; at the defaults and with every control
    // and detail value at its top (HIGH CUT at its bottom, so that the final
    // Butterworth rings against the limit), switches on, nothing leaves [-32, 32].
    const orvane::ExpandedFxSpec& row = orvane::expandedFxSpec(14);
    const orvane::ExpandedFxDetailSpec& page = orvane::expandedFxDetailSpec(14);
    for (int mode = 0; mode < 12; ++mode) {
        for (const bool extreme : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (extreme ? ", extreme" : ""));
            ExpandedFxParameters p = spaceRecord(mode);
            if (extreme) {
                for (int k = 0; k < row.controlCount; ++k)
                    p.controls[static_cast<size_t>(k)] =
                        k == Freeze ? 0.0f : row.controls[static_cast<size_t>(k)].maximum;
                for (int d = 0; d < page.count; ++d)
                    p.detail[static_cast<size_t>(d)] = page.controls[static_cast<size_t>(d)].maximum;
                p.detail[HighCut] = 1000.0f;
                p.shimmerSwitch = true;
                p.shimmerGate = true;
                p.controls[13] = -90.0f;  // GATE THRESH at its bottom keeps the gate open
            }
            auto slot = spaceSlot(p);
            std::mt19937 random(static_cast<unsigned>(mode));
            double tail = 0.0;
            bool passedThrough = true;
            for (int n = 0; n < 36000; ++n) {
                const float in =
                    extreme && n < 24000 ? (n / 200 % 2 == 0 ? 40.0f : -40.0f) : noiseBurst(random, n, 2400) * 40.0f;
                float left = in;
                float right = -in;
                slot->processSample(left, right);
                ASSERT_TRUE(std::isfinite(left) && std::isfinite(right)) << n;
                ASSERT_LE(std::fabs(left), 32.0f) << n;
                ASSERT_LE(std::fabs(right), 32.0f) << n;
                passedThrough = passedThrough && left == std::clamp(in, -32.0f, 32.0f);
                if (n > 24000)
                    tail += static_cast<double>(left) * left;
            }
            EXPECT_FALSE(passedThrough);
            EXPECT_GT(tail, 1e-3);
        }
    }
}

TEST(SpaceSlot, WildSettingsLeaveTheSpringAndTheShimmerBounded)
{
    // Non-finite and huge controls, detail values and modulation inputs, and wild
    // input samples, record after record: every output stays finite and within the
    // limit, and the networks keep sounding afterwards.
    const unsigned seed = 20261214u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_real_distribution<float> wide(-1e4f, 1e4f);
    const auto wild = [&]() {
        switch (pick(random)) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return 1e30f;
        default: return wide(random);
        }
    };
    for (const int mode : {3, 6}) {
        SCOPED_TRACE(mode);
        ExpandedFxParameters p = spaceRecord(mode);
        auto slot = spaceSlot(p);
        for (int round = 0; round < 12; ++round) {
            for (float& c : p.controls)
                c = wild();
            for (float& d : p.detail)
                d = wild();
            p.shimmerSwitch = round % 2 == 0;
            p.shimmerGate = round % 3 == 0;
            p.cubicReads = round % 4 < 2;
            slot->setParameters(FxType::Space, p);
            for (float& m : slot->modulation())
                m = round % 3 == 1 ? wild() : 0.0f;
            for (int n = 0; n < 3000; ++n) {
                float left = n % 97 == 0 ? wild() : 8.0f * std::sin(0.05f * static_cast<float>(n));
                float right = n % 89 == 0 ? wild() : -left;
                slot->processSample(left, right);
                ASSERT_TRUE(std::isfinite(left) && std::fabs(left) <= 32.0f) << "round " << round << " n " << n;
                ASSERT_TRUE(std::isfinite(right) && std::fabs(right) <= 32.0f) << "round " << round << " n " << n;
            }
        }
        // Back to sane settings: the network still answers.
        slot->setParameters(FxType::Space, spaceRecord(mode));
        for (float& m : slot->modulation())
            m = 0.0f;
        double energy = 0.0;
        for (int n = 0; n < 24000; ++n) {
            float left = n < 4800 ? 0.3f * std::sin(0.05f * static_cast<float>(n)) : 0.0f;
            float right = left;
            slot->processSample(left, right);
            energy += static_cast<double>(left) * left;
        }
        EXPECT_GT(energy, 1e-3);
    }
}

TEST(SpaceSlot, ShimmerModeIsTheShimmerNetworkThenTheHighCut)
{
    // With HIGH CUT at 20000 the final high cut is transparent, so the slot in mode 6
    // plays exactly as a lone network given the same record, the same modulation
    // inputs and the same record changes (the controls then ramp in both).
    ExpandedFxParameters p = spaceRecord(6);
    p.shimmerSwitch = true;
    p.detail[HighCut] = 20000.0f;
    auto slot = spaceSlot(p);
    auto network = std::make_unique<DarknessShimmer>();
    network->setParameters(p);
    network->prepare(sampleRate);
    std::mt19937 random(9);
    double energy = 0.0;
    for (int n = 0; n < 24000; ++n) {
        if (n == 6000) {
            p.controls[9] = -7.0f;  // PITCH
            p.controls[Size] = 20.0f;
            slot->setParameters(FxType::Space, p);
            network->setParameters(p);
        }
        const float u = n >= 12000 ? 0.2f : 0.0f;  // modulation of SHIFT MIX
        slot->modulation()[10] = u;
        network->modulation[10] = u;
        float left = noiseBurst(random, n, 3000);
        float right = noiseBurst(random, n, 3000);
        float netLeft = left;
        float netRight = right;
        slot->processSample(left, right);
        network->processSample(netLeft, netRight);
        ASSERT_EQ(left, netLeft) << n;
        ASSERT_EQ(right, netRight) << n;
        energy += static_cast<double>(left) * left;
    }
    EXPECT_GT(energy, 0.05);
}

TEST(SpaceSlot, ResetSilencesTheSpringAndTheShimmerLikeAFreshSlot)
{
    // The slot's reset rewinds the networks' lines instead of clearing their memory;
    // nothing of the old sound may come back, so a reset slot plays as a fresh one.
    for (const int mode : {3, 6}) {
        SCOPED_TRACE(mode);
        ExpandedFxParameters p = spaceRecord(mode);
        p.shimmerSwitch = true;
        auto used = spaceSlot(p);
        auto fresh = spaceSlot(p);
        std::mt19937 random(21);
        for (int n = 0; n < 30000; ++n) {
            float left = noiseBurst(random, 0, 1);
            float right = noiseBurst(random, 0, 1);
            used->processSample(left, right);
        }
        used->reset();
        for (int n = 0; n < 30000; ++n) {
            float left = n < 5000 ? noiseBurst(random, 0, 1) : 0.0f;
            float right = -left;
            float freshLeft = left;
            float freshRight = right;
            used->processSample(left, right);
            fresh->processSample(freshLeft, freshRight);
            ASSERT_EQ(left, freshLeft) << n;
            ASSERT_EQ(right, freshRight) << n;
        }
    }
}

}  // namespace
