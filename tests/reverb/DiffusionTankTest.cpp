// The diffusion tank (plate) on its own, as both its owners drive it: prepare, set,
// process frame by frame, and their reset.

#include "modules/fx/expanded/DiffusionTank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using orvane::DiffusionTank;
using Parameters = DiffusionTank::Parameters;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

std::unique_ptr<DiffusionTank> preparedTank(double rate, const Parameters& p)
{
    auto tank = std::make_unique<DiffusionTank>();
    tank->prepare(rate);
    tank->set(p);
    return tank;
}

// No recirculation and no motion: what comes out is the once-through signal.
Parameters stillOnce(float size)
{
    Parameters p;
    p.predelayMs = 0.0f;
    p.decay = 0.0f;
    p.motionDepth = 0.0f;
    p.size = size;
    return p;
}

struct Output
{
    std::vector<float> left;
    std::vector<float> right;
};

Output run(DiffusionTank& tank, const std::vector<float>& input)
{
    Output out;
    for (float x : input) {
        float left = x;
        float right = x;
        tank.process(left, right);
        out.left.push_back(left);
        out.right.push_back(right);
    }
    return out;
}

std::vector<float> noise(size_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> x(frames);
    for (float& v : x)
        v = uniform(random);
    return x;
}

long firstNonZero(const std::vector<float>& x)
{
    for (size_t n = 0; n < x.size(); ++n)
        if (x[n] != 0.0f)
            return static_cast<long>(n);
    return -1;
}

TEST(DiffusionTank, EachOutputBeginsAtItsEarliestTap)
{
    // With no pre-delay the impulse reaches the tank in its own frame; the left
    // output's earliest tap is right delay 1 at 266 tank samples, the right's left
    // delay 1 at 353, and delay 1 of a line is the sample written this frame.
    // 48 kHz, size 1: frames 428 and 568.
    ASSERT_EQ(std::floor(48000.0 / 29761.0 * 266.0) - 1.0, 428.0);
    ASSERT_EQ(std::floor(48000.0 / 29761.0 * 353.0) - 1.0, 568.0);
    struct Case
    {
        double rate;
        float size;
    };
    const Case cases[] = {{48000.0, 1.0f}, {44100.0, 1.9f}, {96000.0, 0.1f}, {384000.0, 1.9f}, {8000.0, 0.37f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, size " << c.size);
        const double s = c.rate / 29761.0 * c.size;
        const auto left = static_cast<long>(std::floor(s * 266.0)) - 1;
        const auto right = static_cast<long>(std::floor(s * 353.0)) - 1;
        auto tank = preparedTank(c.rate, stillOnce(c.size));
        std::vector<float> input(static_cast<size_t>(right + 50), 0.0f);
        input[0] = 1.0f;
        const Output out = run(*tank, input);
        EXPECT_EQ(firstNonZero(out.left), left);
        EXPECT_EQ(firstNonZero(out.right), right);
    }
}

TEST(DiffusionTank, PredelayDelaysTheWholeResponse)
{
    // Any positive pre-delay reads the pre-delay line; 10 ms at 48 kHz moves the
    // first output sample 480 frames later.
    Parameters p = stillOnce(1.0f);
    p.predelayMs = 10.0f;
    auto tank = preparedTank(48000.0, p);
    std::vector<float> input(2000, 0.0f);
    input[0] = 1.0f;
    EXPECT_EQ(firstNonZero(run(*tank, input).left), 428 + 480);
}

TEST(DiffusionTank, WidthZeroIsMonoAndWidthOneKeepsBothSides)
{
    const std::vector<float> input = noise(20000, 3);
    Parameters p;
    p.width = 0.0f;
    const Output mono = run(*preparedTank(48000.0, p), input);
    EXPECT_EQ(mono.left, mono.right);
    p.width = 1.0f;
    const Output wide = run(*preparedTank(48000.0, p), input);
    EXPECT_NE(wide.left, wide.right);
    // Width only redistributes mid and side: the mid signal is the same.
    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR(0.5f * (wide.left[n] + wide.right[n]), mono.left[n], 1e-6f) << n;
}

TEST(DiffusionTank, ResetMakesItEqualToAFreshTank)
{
    Parameters p;
    p.decay = 0.9f;
    p.motionDepth = 0.002f;
    p.motionRate = 3.0f;
    p.rightRate = 1.7f;
    auto used = preparedTank(48000.0, p);
    run(*used, noise(30000, 5));
    used->reset();
    const std::vector<float> input = noise(30000, 6);
    const Output again = run(*used, input);
    const Output fresh = run(*preparedTank(48000.0, p), input);
    EXPECT_EQ(again.left, fresh.left);
    EXPECT_EQ(again.right, fresh.right);
}

TEST(DiffusionTank, ANonFiniteInputIsSilenceAndTheTankKeepsPlaying)
{
    // Without pre-delay the input meets the recursive filters at once: a NaN must
    // count as 0 there, or the filters would stay NaN and the tank silent for good.
    Parameters p = stillOnce(1.0f);
    p.decay = 0.7f;
    const std::vector<float> input = noise(20000, 8);
    std::vector<float> spoilt = input;
    spoilt[100] = nan;
    spoilt[101] = inf;
    spoilt[102] = -inf;
    std::vector<float> silenced = input;
    silenced[100] = silenced[101] = silenced[102] = 0.0f;
    const Output out = run(*preparedTank(48000.0, p), spoilt);
    const Output expected = run(*preparedTank(48000.0, p), silenced);
    EXPECT_EQ(out.left, expected.left);
    EXPECT_EQ(out.right, expected.right);
    double tail = 0.0;
    for (size_t n = 10000; n < out.left.size(); ++n)
        tail += static_cast<double>(out.left[n]) * out.left[n];
    EXPECT_GT(tail, 1.0);
}

TEST(DiffusionTank, DecayRecirculates)
{
    // Energy of the second second against the first: with decay 0 only the
    // once-through signal is left, dying with the all-passes (the modulated one's
    // -0.7 over about 1100 samples is the slowest), while 0.925 keeps the tank
    // ringing.
    const auto ratioDb = [](float decay) {
        Parameters p;
        p.decay = decay;
        p.damping = 0.0f;
        p.predelayMs = 0.0f;
        auto tank = preparedTank(48000.0, p);
        std::vector<float> input(96000, 0.0f);
        input[0] = 1.0f;
        const Output out = run(*tank, input);
        double first = 0.0;
        double second = 0.0;
        for (size_t n = 0; n < 48000; ++n) {
            first += static_cast<double>(out.left[n]) * out.left[n];
            second += static_cast<double>(out.left[n + 48000]) * out.left[n + 48000];
        }
        return 10.0 * std::log10(second / first + 1e-300);
    };
    EXPECT_LT(ratioDb(0.0f), -45.0);
    EXPECT_GT(ratioDb(0.925f), -12.0);
}

TEST(DiffusionTank, SetFallsBackToDefaultsAndClampsToTheRanges)
{
    DiffusionTank tank;
    Parameters bad;
    float* fields = &bad.predelayMs;
    for (int i = 0; i < 13; ++i)
        fields[i] = nan;
    tank.set(bad);
    const Parameters defaults;
    const float* expected = &defaults.predelayMs;
    const float* stored = &tank.parameters.predelayMs;
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(stored[i], expected[i]) << "field " << i;

    // Every field at both ends of its range, in record order.
    const float lowest[13] = {0, 0, 0, 100, 0, 0.1f, 0, 0, 0, -32, 0, 0, 0.5f};
    const float highest[13] = {
        200, 0.925f, 0.9995f, 20000, 10000, 1.9f, 1, 0.002f, 5, 32, 6.2831854820251465f, 6.2831854820251465f, 2};
    for (float sign : {-1.0f, 1.0f}) {
        for (int i = 0; i < 13; ++i)
            fields[i] = sign * 1e9f;
        tank.set(bad);
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(stored[i], sign > 0 ? highest[i] : lowest[i]) << "field " << i;
    }
}

TEST(DiffusionTank, HighCutStopsShortOfNyquist)
{
    // 20 kHz at 44.1 kHz runs at 0.45 fs = 19845 Hz.
    auto tank = std::make_unique<DiffusionTank>();
    tank->prepare(44100.0);
    Parameters p;
    p.highCutHz = 20000.0f;
    tank->set(p);
    EXPECT_FLOAT_EQ(tank->highCutCoefficient,
                    static_cast<float>(std::exp(-2.0 * std::numbers::pi * 19845.0 / 44100.0)));
}

TEST(DiffusionTank, RatesAreLimitedAndTheLinesHoldTheLongestDelays)
{
    // Rates outside 8000..384000 run at the nearest end, a NaN at 48000. At every
    // rate, with size 1.9 and motion offset and depth at their limits, the longest
    // delay read from each line fits inside it (a line read clamps to n - 3, which
    // would shorten the delay), and the tank keeps sounding.
    struct Case
    {
        double given;
        double runs;
    };
    const Case cases[] = {
        {4000.0, 8000.0}, {500000.0, 384000.0}, {static_cast<double>(nan), 48000.0}, {44100.0, 44100.0}};
    const double nominal[12] = {142, 407, 379, 277, 672, 908, 4453, 4217, 1800, 2656, 3720, 3163};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        Parameters p;
        p.size = 1.9f;
        p.motionDepth = 0.002f;
        p.motionOffset = 32.0f;
        p.predelayMs = 200.0f;
        p.decay = 0.925f;
        auto tank = preparedTank(c.given, p);
        EXPECT_EQ(tank->sampleRate, c.runs);
        const double s = c.runs / 29761.0 * 1.9;
        for (int i = 0; i < 12; ++i) {
            double longest = std::floor(s * nominal[i]);
            if (i == DiffusionTank::leftModulated || i == DiffusionTank::rightModulated)
                longest = std::floor(s * (nominal[i] + 32.0)) + 0.002 * c.runs;
            EXPECT_LE(longest, tank->lines[i].length() - 3) << "line " << i;
        }
        EXPECT_LE(200.0 * 0.001 * c.runs, tank->lines[DiffusionTank::predelay].length() - 3);

        const Output out = run(*tank, noise(static_cast<size_t>(0.5 * c.runs), 9));
        double energy = 0.0;
        for (size_t n = 0; n < out.left.size(); ++n) {
            ASSERT_TRUE(std::isfinite(out.left[n]) && std::fabs(out.left[n]) <= 32.0f);
            energy += static_cast<double>(out.left[n]) * out.left[n];
        }
        EXPECT_GT(energy, 1.0);
    }
}

}  // namespace
