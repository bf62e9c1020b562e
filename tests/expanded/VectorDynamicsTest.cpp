// The engine path's three-band up/down dynamics (type 40) through the slot, as an
// owner runs it, and the processor's own limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "modules/fx/expanded/VectorDynamics.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Control indices of type 40: per band b the five at 5 b, the three times at 18 + 3 b.
constexpr int below(int b) { return 5 * b; }
constexpr int above(int b) { return 5 * b + 1; }
constexpr int up(int b) { return 5 * b + 2; }
constexpr int ratio(int b) { return 5 * b + 3; }
constexpr int gain(int b) { return 5 * b + 4; }
constexpr int detectAttack(int b) { return 18 + 3 * b; }
constexpr int detectRelease(int b) { return 19 + 3 * b; }
constexpr int recovery(int b) { return 20 + 3 * b; }
enum
{
    kAmount = 15,
    kLowCrossover = 16,
    kHighCrossover = 17,
    kGainAttack = 27,
    kInput = 28,
    kOutput = 29,
    kMaxBoost = 30,
    kMaxCut = 31
};

// Slow, even detectors on every band, so that a steady sine reads a steady level.
void addSlowDetectors(std::vector<std::pair<int, double>>& settings)
{
    for (int b = 0; b < 3; ++b) {
        settings.push_back({detectAttack(b), 50.0});
        settings.push_back({detectRelease(b), 50.0});
        settings.push_back({recovery(b), 50.0});
    }
}

std::unique_ptr<ExpandedFx> dynamicsSlot(int mode, const std::vector<std::pair<int, double>>& settings)
{
    return makeSlot(kRate, FxType::VectorDynamics, engineSettings(FxType::VectorDynamics, mode, settings));
}

TEST(VectorDynamics, WithoutUpwardOrDownwardActionOnlyTheBandGainsAndTheBlockerAct)
{
    // Up 0 and ratio 1 (the defaults) leave the dynamic gains at 0 dB whatever the
    // level: each band's GAIN alone shapes the sum, and the 12 Hz DC blocker (a
    // bilinear first-order high-pass) takes the offset away. Crossovers 128 Hz and
    // 2.5 kHz: the probes sit well inside their bands, where the other bands leak
    // less than 0.15 dB.
    const double t = std::tan(12.0 * kPi / kRate);
    const auto blockerDb = [t](double hz) {
        const double w = std::tan(kPi * hz / kRate);
        return 20.0 * std::log10(w / std::sqrt(w * w + t * t));
    };
    struct Case
    {
        double hz;
        double bandDb;
    };
    const Case cases[] = {{12.0, 12.0}, {40.0, 12.0}, {700.0, 0.0}, {12000.0, -12.0}};
    const std::vector<std::pair<int, double>> gains = {{gain(0), 12.0}, {gain(1), 0.0}, {gain(2), -12.0}};
    for (const Case& c : cases) {
        std::vector<double> measured;
        for (double amplitude : {0.5, 0.0005}) {
            SCOPED_TRACE(testing::Message() << c.hz << " Hz, amplitude " << amplitude);
            auto slot = dynamicsSlot(0, gains);
            const std::vector<float> in = tone(96000, c.hz, kRate, amplitude);
            const Stereo out = run(*slot, in, in);
            const double db = levelDb(out.left, 48000, 96000) - levelDb(in, 48000, 96000);
            EXPECT_NEAR(db, c.bandDb + blockerDb(c.hz), 0.15);
            EXPECT_EQ(slot->gainReductionDb(), 0.0f);
            measured.push_back(db);
        }
        // The same gain 60 dB apart: nothing follows the level.
        EXPECT_NEAR(measured[0], measured[1], 0.01) << c.hz << " Hz";
    }

    // An offset is gone within a few time constants of the blocker (13 ms).
    auto slot = dynamicsSlot(0, {});
    const std::vector<float> offset(24000, 0.5f);
    const Stereo out = run(*slot, offset, offset);
    EXPECT_LT(std::fabs(out.left.back()), 1e-4f);
    EXPECT_LT(std::fabs(out.right.back()), 1e-4f);
}

TEST(VectorDynamics, GainsStartAtTheMaximumBoostAndFallWithTheGainAttack)
{
    // With nothing to do the dynamic gains fall from their start to 0 dB with the
    // gain attack (100 ms: e^-1 of the start after 100 ms). They start at +40 dB, or
    // lower when MAX BOOST is lower: at 0 dB boost the output never rises above the
    // input, however slow the gain attack.
    struct Case
    {
        double maxBoost;
        double gainAttackMs;
        double startDb;
    };
    const Case cases[] = {{40.0, 100.0, 40.0}, {10.0, 100.0, 10.0}, {0.0, 100.0, 0.0}, {0.0, 1000.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "max boost " << c.maxBoost << " gain attack " << c.gainAttackMs);
        auto slot = dynamicsSlot(0, {{kMaxBoost, c.maxBoost}, {kGainAttack, c.gainAttackMs}});
        const double amplitude = 0.001;
        const std::vector<float> in = tone(19200, 700.0, kRate, amplitude);
        const Stereo out = run(*slot, in, in);
        // Peak of one 700 Hz period around t, in dB over the input.
        const auto gainAround = [&](double seconds) {
            const auto centre = static_cast<std::size_t>(seconds * kRate);
            float peak = 0.0f;
            for (std::size_t n = centre - 35; n < centre + 35; ++n)
                peak = std::max(peak, std::fabs(out.left[n]));
            return 20.0 * std::log10(peak / amplitude);
        };
        const double tau = c.gainAttackMs * 0.001;
        EXPECT_NEAR(gainAround(0.1), c.startDb * std::exp(-0.1 / tau), 0.3);
        EXPECT_NEAR(gainAround(0.3), c.startDb * std::exp(-0.3 / tau), 0.3);
        if (c.maxBoost == 0.0) {
            // The sections ring 10 % over at the tone's onset; a start at +40 dB
            // would be 100 times over.
            for (std::size_t n = 0; n < out.left.size(); ++n)
                ASSERT_LE(std::fabs(out.left[n]), amplitude * (n < 960 ? 1.12 : 1.01)) << n;
        }
    }
}

TEST(VectorDynamics, UpwardBoostStopsAtTheMaximumBoost)
{
    // A -40 dB sine in the mid band, BELOW -24 dB with UP 100 % there: 16 dB of
    // boost, or MAX BOOST when that is less. (The other bands keep UP 0: upward they
    // would lift the tone's faint leakage into them by the full boost.) An upward gain
    // is no reduction: the meter stays 0.
    struct Case
    {
        double maxBoost;
        double expectedDb;
    };
    const Case cases[] = {{40.0, 16.0}, {10.0, 10.0}, {0.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "max boost " << c.maxBoost);
        std::vector<std::pair<int, double>> settings = {{kMaxBoost, c.maxBoost}, {up(1), 100.0}};
        addSlowDetectors(settings);
        auto slot = dynamicsSlot(0, settings);
        const std::vector<float> in = tone(96000, 700.0, kRate, 0.01);
        std::vector<float> left = in, right = in;
        for (std::size_t n = 0; n < in.size(); ++n) {
            slot->processSample(left[n], right[n]);
            ASSERT_EQ(slot->gainReductionDb(), 0.0f) << n;
        }
        EXPECT_NEAR(levelDb(left, 48000, 96000) - levelDb(in, 48000, 96000), c.expectedDb, 0.15);
    }
}

TEST(VectorDynamics, DownwardCutFollowsThePowerOrLevelDetector)
{
    // A full-scale 700 Hz sine at ratio 1000 above -6 dB. Power detection reads it
    // at 0 dB (2 x the mean power of l and r): 5.99 dB comes off. Level detection
    // reads the mean magnitude, 2 / pi: -3.92 dB, so 2.08 dB comes off. AMOUNT scales
    // the cut and the meter; MAX CUT limits both.
    const double levelRead = 20.0 * std::log10(2.0 / kPi);
    struct Case
    {
        int mode;
        double amount;
        double maxCut;
        double expectedCut;
    };
    const Case cases[] = {
        {0, 100.0, 40.0, 6.0 * 0.999},
        {1, 100.0, 40.0, (levelRead + 6.0) * 0.999},
        {0, 50.0, 40.0, 3.0 * 0.999},
        {0, 100.0, 2.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " amount " << c.amount << " max cut " << c.maxCut);
        std::vector<std::pair<int, double>> settings = {{kAmount, c.amount}, {kMaxCut, c.maxCut}};
        for (int b = 0; b < 3; ++b)
            settings.push_back({ratio(b), 1000.0});
        addSlowDetectors(settings);
        auto slot = dynamicsSlot(c.mode, settings);
        const std::vector<float> in = tone(96000, 700.0, kRate, 1.0);
        std::vector<float> left = in, right = in;
        for (std::size_t n = 0; n < in.size(); ++n) {
            slot->processSample(left[n], right[n]);
            ASSERT_GE(slot->gainReductionDb(), 0.0f) << n;
        }
        EXPECT_NEAR(slot->gainReductionDb(), c.expectedCut, 0.1);
        EXPECT_NEAR(levelDb(left, 48000, 96000) - levelDb(in, 48000, 96000), -c.expectedCut, 0.15);
    }
}

TEST(VectorDynamics, NonFiniteControlsTakeTheirDefaults)
{
    // The defaults of every control, by index; the detector and recovery times fall
    // back to 3, 5 and 20 ms. (The float 0.01 ms of GAIN ATTACK is a hair off the
    // double default: 1e-6 covers it.)
    std::array<float, 32> defaults{};
    for (int b = 0; b < 3; ++b) {
        defaults[below(b)] = -24.0f;
        defaults[above(b)] = -6.0f;
        defaults[up(b)] = 0.0f;
        defaults[ratio(b)] = 1.0f;
        defaults[gain(b)] = 0.0f;
        defaults[detectAttack(b)] = 3.0f;
        defaults[detectRelease(b)] = 5.0f;
        defaults[recovery(b)] = 20.0f;
    }
    defaults[kAmount] = 100.0f;
    defaults[kLowCrossover] = 128.0f;
    defaults[kHighCrossover] = 2500.0f;
    defaults[kGainAttack] = 0.01f;
    defaults[kInput] = defaults[kOutput] = 0.0f;
    defaults[kMaxBoost] = defaults[kMaxCut] = 40.0f;
    for (float bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(testing::Message() << "control " << bad);
        std::array<float, 32> wild{};
        wild.fill(bad);
        for (bool levelMode : {false, true}) {
            orvane::VectorDynamics a, b;
            a.prepare(kRate);
            b.prepare(kRate);
            a.setLevelMode(levelMode);
            b.setLevelMode(levelMode);
            a.set(defaults);
            b.set(wild);
            expectSameOutput(a, b, noisePair(4800, 3u), 1e-6f);
        }
    }
}

}  // namespace
