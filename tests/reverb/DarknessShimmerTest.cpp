// The shimmer network (the space algorithm's "Shimmer" mode) on its own, driven with
// a space record as the slot hands it over.

#include "modules/fx/expanded/DarknessShimmer.h"
#include "modules/fx/expanded/SpaceControls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using orvane::DarknessShimmer;
using orvane::ExpandedFxParameters;
using namespace orvane::space;

constexpr double sampleRate = 48000.0;
constexpr double twoPi = 2.0 * std::numbers::pi;

// The space record in its shimmer mode, without ducking.
ExpandedFxParameters shimmerRecord()
{
    ExpandedFxParameters p = orvane::expandedFxDefaults(14);
    p.mode = 6;
    p.controls[controlDuck] = 0.0f;
    return p;
}

std::unique_ptr<DarknessShimmer> preparedShimmer(const ExpandedFxParameters& p, double rate = sampleRate)
{
    auto shimmer = std::make_unique<DarknessShimmer>();
    shimmer->setParameters(p);
    shimmer->prepare(rate);
    return shimmer;
}

float tone(double hz, int n, double rate = sampleRate, double amplitude = 0.3)
{
    return static_cast<float>(amplitude * std::sin(twoPi * hz * n / rate + 1.0));
}

double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t n = from; n < to; ++n)
        sum += static_cast<double>(x[n]) * x[n];
    return std::sqrt(sum / static_cast<double>(to - from));
}

double powerAt(const std::vector<float>& x, size_t from, size_t to, double frequency)
{
    const double coefficient = 2.0 * std::cos(twoPi * frequency / sampleRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t n = from; n < to; ++n) {
        const double window =
            0.5 - 0.5 * std::cos(twoPi * static_cast<double>(n - from) / static_cast<double>(to - from));
        const double s0 = window * x[n] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

TEST(DarknessShimmer, LeavesFramesUntouchedUntilPrepared)
{
    DarknessShimmer shimmer;
    shimmer.setParameters(shimmerRecord());
    const float inputs[] = {0.5f, -40.0f, std::numeric_limits<float>::infinity()};
    for (float in : inputs) {
        float left = in;
        float right = -in;
        shimmer.processSample(left, right);
        EXPECT_EQ(left, in);
        EXPECT_EQ(right, -in);
    }
}

TEST(DarknessShimmer, WithTheShimmerOnTheRepeatsClimb)
{
    // A 300 Hz burst into a long network with the feedback shifted an octave up:
    // later in the tail the octaves above (1200, 2400 Hz) take over from the burst's
    // own 300 and 600 Hz (the input shifter adds 600 Hz). Without the shimmer the
    // tail keeps the burst's spectrum.
    const auto upperShareDb = [](bool shimmerOn, size_t from, size_t to) {
        ExpandedFxParameters p = shimmerRecord();
        p.shimmerSwitch = shimmerOn;
        p.controls[controlDecay] = 8.0f;
        p.controls[controlPitch] = 12.0f;
        p.controls[controlShiftMix] = 50.0f;
        p.controls[controlDamping] = 18000.0f;
        auto shimmer = preparedShimmer(p);
        std::vector<float> out;
        for (int n = 0; n < static_cast<int>(to); ++n) {
            float left = n < 4800 ? tone(300.0, n) : 0.0f;
            float right = left;
            shimmer->processSample(left, right);
            out.push_back(left);
        }
        const double upper = powerAt(out, from, to, 1200.0) + powerAt(out, from, to, 2400.0);
        const double lower = powerAt(out, from, to, 300.0) + powerAt(out, from, to, 600.0);
        return 10.0 * std::log10(upper / lower);
    };
    const double early = upperShareDb(true, 4800, 14400);
    const double late = upperShareDb(true, 72000, 96000);
    const double lateWithout = upperShareDb(false, 72000, 96000);
    EXPECT_GT(late - early, 10.0) << "early " << early << " dB, late " << late << " dB";
    EXPECT_GT(late - lateWithout, 10.0) << "without the shimmer " << lateWithout << " dB";
}

TEST(DarknessShimmer, LongDecayAndFullShiftMixSettleInsteadOfClimbing)
{
    // DECAY 30 and SHIFT MIX 100 over a minute of noise (at 8 kHz to keep the test
    // short): after the first seconds the level stays where it is; the limiter
    // holds the shifted feedback to twice a reference that follows the input.
    ExpandedFxParameters p = shimmerRecord();
    p.shimmerSwitch = true;
    p.controls[controlDecay] = 30.0f;
    p.controls[controlShiftMix] = 100.0f;
    const double rate = 8000.0;
    auto shimmer = preparedShimmer(p, rate);
    std::mt19937 random(12);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const int block = static_cast<int>(5 * rate);
    std::vector<double> levels;
    double sum = 0.0;
    for (int n = 0; n < 12 * block; ++n) {
        float left = noise(random);
        float right = noise(random);
        shimmer->processSample(left, right);
        ASSERT_TRUE(std::isfinite(left) && std::fabs(left) <= 32.0f);
        sum += static_cast<double>(left) * left + static_cast<double>(right) * right;
        if ((n + 1) % block == 0) {
            levels.push_back(std::sqrt(sum / (2.0 * block)));
            sum = 0.0;
        }
    }
    const double settled = levels[2];
    EXPECT_GT(settled, 1e-3);
    for (size_t b = 3; b < levels.size(); ++b)
        EXPECT_LT(20.0 * std::log10(levels[b] / settled), 1.0) << "block " << b;
}

TEST(DarknessShimmer, HoldOverSilenceFadesClearsAndReturnsOnRelease)
{
    // The network rings from a tone when HOLD captures 150 ms of silence: the output
    // fades to exactly 0 within 10 ms of the capture's end and stays there, the
    // network cleared. On release the level is back within 10 ms: a tone starting
    // then sounds as it does through a fresh network (whose shortest line, at SIZE
    // 0, answers after about 13 ms).
    ExpandedFxParameters p = shimmerRecord();
    p.controls[controlSize] = 0.0f;
    p.controls[controlPredelay] = 0.0f;
    p.controls[controlPitch] = 0.0f;
    auto shimmer = preparedShimmer(p);
    const int hold = 24000;
    const int captured = hold + 7200;  // 150 ms
    const int release = hold + 48000;
    std::vector<float> out;
    for (int n = 0; n < release + 4800; ++n) {
        if (n == hold || n == release) {
            p.controls[controlFreeze] = n == hold ? 1.0f : 0.0f;
            shimmer->setParameters(p);
        }
        float left = n < hold - 4800 || n >= release ? tone(500.0, n) : 0.0f;
        float right = left;
        shimmer->processSample(left, right);
        out.push_back(left);
    }
    EXPECT_GT(rms(out, hold, hold + 2400), 1e-3);  // still ringing while capturing
    for (int n = captured + 481; n < release; ++n)
        ASSERT_EQ(out[static_cast<size_t>(n)], 0.0f) << n;

    auto fresh = preparedShimmer(shimmerRecord());
    ExpandedFxParameters q = p;
    q.controls[controlFreeze] = 0.0f;
    fresh->setParameters(q);
    fresh->reset();
    std::vector<float> reference;
    for (int n = release; n < release + 4800; ++n) {
        float left = tone(500.0, n);
        float right = left;
        fresh->processSample(left, right);
        reference.push_back(left);
    }
    const auto after = static_cast<size_t>(release);
    const double heard = rms(out, after + 1440, after + 2880);  // 30 to 60 ms after release
    const double expected = rms(reference, 1440, 2880);
    EXPECT_GT(expected, 1e-3);
    EXPECT_NEAR(20.0 * std::log10(heard / expected), 0.0, 1.5);
}

// Largest step from one output sample to the next in [from, to).
double largestStep(const std::vector<float>& x, size_t from, size_t to)
{
    double step = 0.0;
    for (size_t n = from + 1; n < to; ++n)
        step = std::max(step, static_cast<double>(std::fabs(x[n] - x[n - 1])));
    return step;
}

TEST(DarknessShimmer, HoldOverSignalLoopsWithAContinuousSeam)
{
    // A 437 Hz tone is 65.5 cycles in 150 ms, so the captured loop ends half a cycle
    // away from where it starts. Played as it is, that seam would jump by twice the
    // amplitude once every 150 ms (a tone restarting every 150 ms shows what that
    // does to the output); the loop bends its first 6 ms towards its end instead.
    // The bend is a smooth 6 ms step, which the lines do not cancel as they partly
    // cancel the tone, so the output's steps grow a little while looping, but stay
    // a small fraction of a jump's.
    ExpandedFxParameters p = shimmerRecord();
    p.controls[controlSize] = 0.0f;
    p.controls[controlPredelay] = 0.0f;
    p.controls[controlPitch] = 0.0f;
    p.controls[controlDiffusion] = 0.0f;
    p.controls[controlDecay] = 0.1f;
    p.controls[controlDamping] = 18000.0f;
    p.controls[controlLowCut] = 20.0f;
    const auto run = [&](bool holdIt, bool jumpEveryLoop) {
        ExpandedFxParameters q = p;
        auto shimmer = preparedShimmer(q);
        std::vector<float> out;
        for (int n = 0; n < 72000; ++n) {
            if (holdIt && n == 14400) {
                q.controls[controlFreeze] = 1.0f;
                shimmer->setParameters(q);
            }
            // An unbent loop of 7200 frames: the tone restarts every 7200 frames.
            const int t = jumpEveryLoop && n >= 14400 ? (n - 14400) % 7200 : n;
            float left = tone(437.0, t, sampleRate, 0.4);
            float right = left;
            shimmer->processSample(left, right);
            out.push_back(left);
        }
        return out;
    };
    const std::vector<float> held = run(true, false);
    const double live = largestStep(held, 4800, 14400);
    const double looping = largestStep(held, 24000, 72000);
    const double jumping = largestStep(run(false, true), 24000, 72000);
    EXPECT_GT(live, 1e-3);
    EXPECT_GT(looping, 0.5 * live);  // the loop plays
    EXPECT_LT(looping, 0.15 * jumping) << "live " << live << ", looping " << looping << ", jumping " << jumping;
}

TEST(DarknessShimmer, TheGateStartsClosedAndOpensWithItsAttack)
{
    // shimmerGate with GATE THRESH -90 dB and GATE ATTACK 1 s: from a reset the
    // output is the ungated output times 1 - (1 - a)^(n + 1), a = 1 - exp(-1 / fs).
    // With the threshold at 0 dB a 0.3 tone never opens it.
    ExpandedFxParameters p = shimmerRecord();
    p.controls[controlGateThreshold] = -90.0f;
    p.controls[controlGateAttack] = 1000.0f;
    auto open = preparedShimmer(p);
    p.shimmerGate = true;
    auto gated = preparedShimmer(p);
    p.controls[controlGateThreshold] = 0.0f;
    auto shut = preparedShimmer(p);
    const double a = 1.0 - std::exp(-1.0 / sampleRate);
    int compared = 0;
    for (int n = 0; n < 48000; ++n) {
        float left = tone(330.0, n);
        float right = left;
        float gatedLeft = left;
        float gatedRight = right;
        float shutLeft = left;
        float shutRight = right;
        open->processSample(left, right);
        gated->processSample(gatedLeft, gatedRight);
        shut->processSample(shutLeft, shutRight);
        ASSERT_EQ(shutLeft, 0.0f) << n;
        if (std::fabs(left) > 1e-3f) {
            const double level = 1.0 - std::pow(1.0 - a, n + 1);
            ASSERT_NEAR(gatedLeft / left, level, 1e-3) << n;
            ++compared;
        }
    }
    EXPECT_GT(compared, 10000);
}

TEST(DarknessShimmer, ResetRatesAndAMutedInput)
{
    // reset equals a freshly prepared network; rates below 8000, above 384000 and
    // NaN run as 8000, 384000 and 48000; a muted input sounds like silence.
    ExpandedFxParameters p = shimmerRecord();
    p.shimmerSwitch = true;
    p.cubicReads = true;
    p.controls[controlModShape] = -50.0f;  // sample-and-hold size motion
    p.controls[controlModRate] = 3.0f;
    const auto render = [&](DarknessShimmer& shimmer, int frames, double rate, bool silent) {
        std::vector<float> out;
        for (int n = 0; n < frames; ++n) {
            float left = silent ? 0.0f : tone(220.0, n, rate);
            float right = silent ? 0.0f : tone(350.0, n, rate);
            shimmer.processSample(left, right);
            out.push_back(left);
            out.push_back(right);
        }
        return out;
    };
    auto used = preparedShimmer(p);
    render(*used, 20000, sampleRate, false);
    used->reset();
    auto fresh = preparedShimmer(p);
    EXPECT_EQ(render(*used, 30000, sampleRate, false), render(*fresh, 30000, sampleRate, false));

    struct Rate
    {
        double given;
        double runs;
    };
    const Rate rates[] = {{4000.0, 8000.0}, {500000.0, 384000.0}, {std::numeric_limits<double>::quiet_NaN(), 48000.0}};
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.given);
        auto given = preparedShimmer(p, r.given);
        auto runs = preparedShimmer(p, r.runs);
        EXPECT_EQ(render(*given, 20000, r.runs, false), render(*runs, 20000, r.runs, false));
    }

    auto muted = preparedShimmer(p);
    muted->inputMuted = true;
    auto silent = preparedShimmer(p);
    EXPECT_EQ(render(*muted, 20000, sampleRate, false), render(*silent, 20000, sampleRate, true));
}

}  // namespace
