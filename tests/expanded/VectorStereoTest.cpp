// The engine path's stereo spread (type 36 mode 0) and output stage (type 36 mode 1)
// through the slot, as an owner runs them, and the spread against a slow reference.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/fx/expanded/VectorStereoSpread.h"
#include "tests/expanded/SlotTestSupport.h"

namespace {

using namespace slot_test;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

enum
{
    kSize = 0,
    kAmount = 1,
    kMotion = 2,
    kStartPhase = 3
};
enum
{
    kLevel = 0,
    kWidth = 1,
    kMonoBass = 2,
    kCrossover = 3,
    kLowCut = 4,
    kCutEnable = 5
};

// The physical values a slot hands its processor for these parameters.
std::vector<float> mappedControls(FxType type, const ExpandedFxParameters& p)
{
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(static_cast<int>(type), p.mode);
    std::vector<float> values;
    for (int i = 0; i < spec.count; ++i)
        values.push_back(static_cast<float>(orvane::mapCoreControl(spec.controls[static_cast<std::size_t>(i)],
                                                                   p.controls[static_cast<std::size_t>(i)])));
    return values;
}

// The spread's equations on one channel pair in double precision, straight from
// their definition: the mono sum delayed by the four taps (linear interpolation),
// the two differences weighted by sin and cos of the phase plus the start.
Stereo referenceSpread(const Stereo& in, double sizeMs, double amount, double motionHz, double startDegrees)
{
    const double u = sizeMs + 15.0;
    double taps[4];
    for (int k = 0; k < 4; ++k)
        taps[k] = 1.0 + 0.001 * kRate * u * std::pow(1.18, k);
    std::vector<double> mono(in.left.size());
    for (std::size_t n = 0; n < mono.size(); ++n)
        mono[n] = (static_cast<double>(in.left[n]) + in.right[n]) / 2.0;
    // Before the first sample the line holds silence.
    const auto at = [&](double i) { return i < 0.0 ? 0.0 : mono[static_cast<std::size_t>(i)]; };
    const auto delayed = [&](std::size_t n, double d) {
        const double position = static_cast<double>(n) - d;
        const double i = std::floor(position);
        const double f = position - i;
        return at(i) + f * (at(i + 1.0) - at(i));
    };
    Stereo out = in;
    for (std::size_t n = 0; n < mono.size(); ++n) {
        const double angle = 2.0 * kPi * motionHz * static_cast<double>(n) / kRate + startDegrees * kPi / 180.0;
        const double o = amount
                         * ((delayed(n, taps[0]) - delayed(n, taps[2])) * std::sin(angle)
                            - (delayed(n, taps[1]) - delayed(n, taps[3])) * std::cos(angle));
        out.left[n] = static_cast<float>(in.left[n] + o);
        out.right[n] = static_cast<float>(in.right[n] - o);
    }
    return out;
}

TEST(VectorStereoSpread, MatchesItsEquations)
{
    // Four settings against the slow reference; the single-precision line and taps
    // keep within 2e-6 of it on unit noise.
    struct Case
    {
        float size, amount, motion, start;
    };
    const Case cases[] = {{0.0f, 100.0f, 0.454875f, 0.0f},
                          {20.0f, 100.0f, 1.0f, 90.0f},
                          {100.0f, 40.0f, 4.0f, 200.0f},
                          {55.5f, 100.0f, 0.01f, 360.0f}};
    const Stereo in = noisePair(24000, 41u);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " amount " << c.amount << " motion " << c.motion
                                        << " start " << c.start);
        orvane::VectorStereoSpread spread;
        spread.prepare(kRate);
        spread.set(c.size, c.amount, c.motion, c.start);
        const Stereo expected = referenceSpread(in, c.size, c.amount * 0.005, c.motion, c.start);
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            float l = in.left[n], r = in.right[n];
            spread.process(l, r);
            ASSERT_NEAR(l, expected.left[n], 2e-6) << n;
            ASSERT_NEAR(r, expected.right[n], 2e-6) << n;
            // The spread only moves signal between the sides.
            ASSERT_NEAR(l + r, in.left[n] + in.right[n], 1e-6) << n;
        }
    }
}

TEST(VectorStereoSpread, LimitsAndDefaults)
{
    // Each pair must sound the same: a motion below 0.01 Hz runs at 0.01 Hz, one
    // above 4 Hz at 4 Hz; sizes beyond 100 ms are 100 ms, negative ones 0; amounts
    // and start phases beyond their ranges are clamped; non-finite values take the
    // defaults 0 ms, 100 %, 0.454875 Hz and 0 degrees.
    struct Pair
    {
        float given[4];
        float meant[4];
    };
    const Pair pairs[] = {
        {{10.0f, 100.0f, 0.0f, 0.0f}, {10.0f, 100.0f, 0.01f, 0.0f}},
        {{10.0f, 100.0f, 9.0f, 0.0f}, {10.0f, 100.0f, 4.0f, 0.0f}},
        {{250.0f, 100.0f, 1.0f, 0.0f}, {100.0f, 100.0f, 1.0f, 0.0f}},
        {{-5.0f, 100.0f, 1.0f, 0.0f}, {0.0f, 100.0f, 1.0f, 0.0f}},
        {{10.0f, 300.0f, 1.0f, 400.0f}, {10.0f, 100.0f, 1.0f, 360.0f}},
        {{10.0f, -3.0f, 1.0f, -90.0f}, {10.0f, 0.0f, 1.0f, 0.0f}},
        {{kNaN, kNaN, kNaN, kNaN}, {0.0f, 100.0f, 0.454875f, 0.0f}},
    };
    const Stereo in = noisePair(12000, 43u);
    for (const Pair& p : pairs) {
        SCOPED_TRACE(testing::Message() << p.given[0] << ", " << p.given[1] << ", " << p.given[2] << ", "
                                        << p.given[3]);
        orvane::VectorStereoSpread a, b;
        a.prepare(kRate);
        b.prepare(kRate);
        a.set(p.given[0], p.given[1], p.given[2], p.given[3]);
        b.set(p.meant[0], p.meant[1], p.meant[2], p.meant[3]);
        expectSameOutput(a, b, in);
    }
}

TEST(VectorStereoSpread, TheSlotRunsItWithoutDisturbingItsMotion)
{
    // AMOUNT 0 passes the input untouched. Otherwise the slot's refresh every 16
    // frames only re-sends the settings: its output equals a spread set once with
    // the same mapped values, over several turns of the phase.
    const Stereo in = noisePair(48000, 47u);
    {
        auto slot = makeSlot(kRate, FxType::VectorSpread, engineSettings(FxType::VectorSpread, 0, {{kAmount, 0.0}}));
        const Stereo out = run(*slot, in.left, in.right);
        EXPECT_EQ(out.left, in.left);
        EXPECT_EQ(out.right, in.right);
    }
    const ExpandedFxParameters p =
        engineSettings(FxType::VectorSpread, 0, {{kSize, 30.0}, {kMotion, 4.0}, {kStartPhase, 45.0}});
    auto slot = makeSlot(kRate, FxType::VectorSpread, p);
    const Stereo out = run(*slot, in.left, in.right);
    const std::vector<float> v = mappedControls(FxType::VectorSpread, p);
    orvane::VectorStereoSpread spread;
    spread.prepare(kRate);
    spread.set(v[0], v[1], v[2], v[3]);
    double sideEnergy = 0.0;
    for (std::size_t n = 0; n < in.left.size(); ++n) {
        float l = in.left[n], r = in.right[n];
        spread.process(l, r);
        ASSERT_EQ(out.left[n], l) << n;
        ASSERT_EQ(out.right[n], r) << n;
        sideEnergy += std::pow(static_cast<double>(out.left[n] - in.left[n]), 2.0);
    }
    EXPECT_GT(sideEnergy, 100.0);
}

// ---- output stage ----

struct Probe
{
    double hz;
    bool side;  // L = -R (side only), otherwise L = R (mid only)
};

// Gain in dB of the output stage's left channel for a mid-only or side-only sine.
double outputStageGainDb(const ExpandedFxParameters& p, Probe probe)
{
    auto slot = makeSlot(kRate, FxType::VectorSpread, p);
    const std::vector<float> in = tone(48000, probe.hz, kRate, 0.25);
    std::vector<float> right = in;
    if (probe.side)
        for (float& x : right)
            x = -x;
    const Stereo out = run(*slot, in, right);
    return levelDb(out.left, 24000, 48000) - levelDb(in, 24000, 48000);
}

TEST(VectorOutputStage, WidthLevelMonoBassAndLowCut)
{
    // Mono bass high-passes only the side, at the crossover (two Butterworth
    // sections: -48 dB two octaves below, 0 dB two octaves above); the low cut
    // high-passes both channels; width scales the side and level both.
    const double bw4 = [] {
        const double r = 50.0 / 200.0;  // two octaves below a 200 Hz corner
        return 20.0 * std::log10(r * r * r * r / std::sqrt(1.0 + std::pow(r, 8.0)));
    }();
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, double>> settings;
        Probe probe;
        double expectedDb;
        double tolerance;
    };
    const std::vector<Case> cases = {
        {"side passes", {}, {50.0, true}, 0.0, 0.01},
        {"mono bass removes the side below", {{kMonoBass, 1.0}, {kCrossover, 200.0}}, {50.0, true}, bw4, 0.3},
        {"mono bass keeps the side above", {{kMonoBass, 1.0}, {kCrossover, 200.0}}, {3200.0, true}, 0.0, 0.01},
        {"mono bass keeps the mid", {{kMonoBass, 1.0}, {kCrossover, 200.0}}, {50.0, false}, 0.0, 1e-4},
        {"low cut on the mid", {{kCutEnable, 1.0}, {kLowCut, 200.0}}, {50.0, false}, bw4, 0.3},
        {"low cut on the side", {{kCutEnable, 1.0}, {kLowCut, 200.0}}, {50.0, true}, bw4, 0.3},
        {"low cut off", {{kLowCut, 200.0}}, {50.0, false}, 0.0, 1e-4},
        {"width 0 removes the side", {{kWidth, 0.0}}, {1000.0, true}, -300.0, 0.0},
        {"width 200 doubles it", {{kWidth, 200.0}}, {1000.0, true}, 20.0 * std::log10(2.0), 1e-3},
        {"level", {{kLevel, -12.0}}, {1000.0, false}, -12.0, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double db = outputStageGainDb(engineSettings(FxType::VectorSpread, 1, c.settings), c.probe);
        if (c.expectedDb <= -300.0)
            EXPECT_TRUE(std::isinf(db) && db < 0.0) << db;
        else
            EXPECT_NEAR(db, c.expectedDb, c.tolerance);
    }
}

TEST(VectorOutputStage, WidthZeroTurnsStereoIntoMono)
{
    const Stereo in = noisePair(4800, 53u);
    auto slot = makeSlot(kRate, FxType::VectorSpread, engineSettings(FxType::VectorSpread, 1, {{kWidth, 0.0}}));
    const Stereo out = run(*slot, in.left, in.right);
    for (std::size_t n = 0; n < in.left.size(); ++n) {
        // LEVEL 0 dB arrives as 2e-6 dB through the normalized control.
        ASSERT_NEAR(out.left[n], (in.left[n] + in.right[n]) / 2.0f, 1e-6) << n;
        ASSERT_EQ(out.right[n], out.left[n]) << n;
    }
}

}  // namespace
