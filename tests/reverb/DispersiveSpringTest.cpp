// The spring network of the space algorithm's "Spring" mode on its own, driven with
// the space controls and detail values as the slot passes them.

#include "modules/fx/expanded/DispersiveSpring.h"
#include "modules/fx/expanded/ExpandedFxParameters.h"
#include "modules/fx/expanded/SpaceControls.h"
#include "tests/reverb/ReverbMeasure.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace {

using orvane::DispersiveSpring;
using namespace orvane::space;

constexpr double sampleRate = 48000.0;

struct Settings
{
    std::array<float, 16> controls;
    std::array<float, 24> detail;
};

// Space defaults with one decay for every band and no drive: the feedback is then
// the plain gain of each spring.
Settings evenDecay(float decaySeconds, int springs)
{
    const orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(14);
    Settings s{p.controls, p.detail};
    s.controls[controlDecay] = decaySeconds;
    s.controls[controlDamping] = 18000.0f;
    s.detail[detailLowDecay] = 1.0f;
    s.detail[detailHighDecay] = 1.0f;
    s.detail[detailSprings] = static_cast<float>(springs);
    return s;
}

std::unique_ptr<DispersiveSpring> preparedSpring()
{
    auto spring = std::make_unique<DispersiveSpring>();
    spring->prepare(sampleRate);
    return spring;
}

// The springs as their equations say, in double precision, each all-pass stage in
// its direct form y[n] = -a x[n] + x[n - L] + a y[n - L] with histories of its own,
// instead of the network's single shared memory per stage.
class ReferenceSprings
{
public:
    ReferenceSprings(const DispersiveSpring& network, int springs) : used(springs)
    {
        for (int k = 0; k < 3; ++k) {
            delay[k] = static_cast<int>(network.delays[k]);
            gain[k] = network.gains[k];
            line[k].assign(static_cast<size_t>(delay[k]), 0.0);
            for (int j = 0; j < 24; ++j) {
                const size_t length = static_cast<size_t>(std::array{1, 2, 3, 5, 7, 11}[j % 6]);
                stageIn[k][j].assign(length, 0.0);
                stageOut[k][j].assign(length, 0.0);
            }
        }
        for (int j = 0; j < 24; ++j)
            coefficient[j] = network.stageCoefficients[j];
        dc = network.dcCoefficient;
        lowCut = network.lowCutCoefficient;
    }

    void process(double& left, double& right)
    {
        double in[2] = {left, right};
        for (int c = 0; c < 2; ++c) {
            dcState[c] += dc * (in[c] - dcState[c]);
            in[c] -= dcState[c];
            lowCutState[c] += lowCut * (in[c] - lowCutState[c]);
            in[c] -= lowCutState[c];
        }
        left = right = 0.0;
        for (int k = 0; k < 3; ++k) {
            double y = line[k].front();
            line[k].pop_front();
            for (int j = 0; j < 24; ++j) {
                const double x = y;
                y = -coefficient[j] * x + stageIn[k][j].front() + coefficient[j] * stageOut[k][j].front();
                stageIn[k][j].pop_front();
                stageIn[k][j].push_back(x);
                stageOut[k][j].pop_front();
                stageOut[k][j].push_back(y);
            }
            const double weight = 0.25 * k;
            const double injection = k < used ? 0.22 * (in[0] * (1.0 - weight) + in[1] * (0.5 + weight)) : 0.0;
            line[k].push_back(gain[k] * y + injection);
            if (k < used) {
                const double pan = used >= 2 ? 2.0 * k / (used - 1) - 1.0 : 0.0;
                left += y * (1.0 - 0.75 * pan) / std::sqrt(used);
                right += y * (1.0 + 0.75 * pan) / std::sqrt(used);
            }
        }
    }

private:
    int used;
    int delay[3];
    double gain[3];
    std::deque<double> line[3];
    std::deque<double> stageIn[3][24];
    std::deque<double> stageOut[3][24];
    double coefficient[24];
    double dc, lowCut;
    double dcState[2] = {};
    double lowCutState[2] = {};
};

TEST(DispersiveSpring, MatchesTheSpringEquationsForOneTwoAndThreeSprings)
{
    // Stage by stage (z^-L - a) / (1 - a z^-L), line delays, injection weights and
    // the pan law: one spring centred, two at p = -1 and +1 (left gains 1.75 and
    // 0.25 over sqrt 2), three at -1, 0, +1. Tolerance: float against double over
    // a two-second decay, well below the signal.
    for (int springs = 1; springs <= 3; ++springs) {
        SCOPED_TRACE(testing::Message() << springs << " springs");
        const Settings s = evenDecay(2.0f, springs);
        auto spring = preparedSpring();
        std::mt19937 random(static_cast<unsigned>(springs));
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::unique_ptr<ReferenceSprings> reference;
        double peak = 0.0;
        double error = 0.0;
        bool stereo = false;
        for (int n = 0; n < 24000; ++n) {
            float left = n < 2000 ? noise(random) : 0.0f;
            float right = n < 2000 ? 0.3f * noise(random) : 0.0f;
            double refLeft = left;
            double refRight = right;
            spring->process(left, right, s.controls, s.detail);
            if (!reference)  // coefficients exist from the first frame's update on
                reference = std::make_unique<ReferenceSprings>(*spring, springs);
            reference->process(refLeft, refRight);
            error = std::max({error, std::fabs(left - refLeft), std::fabs(right - refRight)});
            peak = std::max({peak, std::fabs(refLeft), std::fabs(refRight)});
            stereo = stereo || left != right;
        }
        EXPECT_GT(peak, 0.01);
        EXPECT_LT(error, 2e-5 * peak);
        EXPECT_EQ(stereo, springs > 1);
    }
}

TEST(DispersiveSpring, TensionZeroGivesTheStatedDispersionDelay)
{
    // Every stage at 0.45: D = 116 x 1.45 / 0.55 (the 24 stage lengths add up to
    // 116), and each spring's gain gives 60 dB over DECAY for line plus D.
    Settings s = evenDecay(1.5f, 3);
    s.detail[detailSpringTension] = 0.0f;
    auto spring = preparedSpring();
    float left = 0.0f;
    float right = 0.0f;
    spring->process(left, right, s.controls, s.detail);
    for (float a : spring->stageCoefficients)
        EXPECT_EQ(a, 0.45f);
    const double dispersion = 116.0 * 1.45 / 0.55;
    for (int k = 0; k < 3; ++k) {
        const double expected = std::exp((spring->delays[k] + dispersion) / sampleRate * -std::log(1000.0) / 1.5);
        EXPECT_NEAR(spring->gains[k], expected, 2e-6) << "spring " << k;
    }
}

TEST(DispersiveSpring, FreezeKeepsTheEnergy)
{
    // Line and stages are lossless while frozen: the output's level one second and
    // five seconds into FREEZE is the same.
    Settings s = evenDecay(1.0f, 3);
    auto spring = preparedSpring();
    std::mt19937 random(4);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const int freezeAt = 9600;
    double early = 0.0;
    double late = 0.0;
    for (int n = 0; n < freezeAt + 6 * 48000; ++n) {
        if (n == freezeAt)
            s.controls[controlFreeze] = 1.0f;
        float left = n < 4800 || (n > freezeAt && n < freezeAt + 4800) ? noise(random) : 0.0f;
        float right = left;
        spring->process(left, right, s.controls, s.detail);
        const int t = n - freezeAt;
        if (t >= 48000 && t < 72000)
            early += static_cast<double>(left) * left;
        if (t >= 5 * 48000 && t < 5 * 48000 + 24000)
            late += static_cast<double>(left) * left;
    }
    EXPECT_GT(early, 1e-3);
    EXPECT_NEAR(10.0 * std::log10(late / early), 0.0, 0.5);
}

// Zero-phase one-pole filtering (forward, then backward), so that band splitting
// does not shift the arrival times it is used to measure.
std::vector<double> zeroPhase(std::vector<double> x, double cutoffHz, bool highPass, int passes)
{
    const double c = 1.0 - std::exp(-2.0 * 3.141592653589793 * cutoffHz / sampleRate);
    for (int pass = 0; pass < passes; ++pass) {
        std::vector<double> low(x.size());
        double state = 0.0;
        for (size_t n = 0; n < x.size(); ++n)
            low[n] = state += c * (x[n] - state);
        state = 0.0;
        for (size_t n = x.size(); n-- > 0;)
            low[n] = state += c * (low[n] - state);
        for (size_t n = 0; n < x.size(); ++n)
            x[n] = highPass ? x[n] - low[n] : low[n];
    }
    return x;
}

double energyCentre(const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;
    double weighted = 0.0;
    for (size_t n = from; n < to; ++n) {
        sum += x[n] * x[n];
        weighted += static_cast<double>(n) * x[n] * x[n];
    }
    return weighted / sum;
}

TEST(DispersiveSpring, DecayTimeFollowsDecay)
{
    // The gains give 60 dB over DECAY for the low-frequency loop (line plus D);
    // high frequencies pass the stages faster, so their loop is shorter and they
    // die sooner. Schroeder T30 of the impulse response: the band below 300 Hz
    // within 10 % of DECAY, the whole response between the high frequencies'
    // share, (line + 116) / (line + D) of DECAY, and DECAY.
    for (const float decay : {0.8f, 2.5f}) {
        SCOPED_TRACE(decay);
        const Settings s = evenDecay(decay, 1);
        auto spring = preparedSpring();
        const size_t frames = static_cast<size_t>((1.5 * decay + 0.3) * sampleRate);
        std::vector<double> out(frames);
        for (size_t n = 0; n < frames; ++n) {
            float left = n == 0 ? 1.0f : 0.0f;
            float right = left;
            spring->process(left, right, s.controls, s.detail);
            out[n] = left;
        }
        const auto energyOf = [](const std::vector<double>& x) {
            std::vector<double> e(x.size());
            for (size_t n = 0; n < x.size(); ++n)
                e[n] = x[n] * x[n];
            return e;
        };
        const double low = reverb_test::reverberationTime(energyOf(zeroPhase(out, 300.0, false, 2)), sampleRate);
        const double whole = reverb_test::reverberationTime(energyOf(out), sampleRate);
        double dispersion = 0.0;
        for (int j = 0; j < 24; ++j) {
            const double a = spring->stageCoefficients[j];
            dispersion += std::array{1, 2, 3, 5, 7, 11}[j % 6] * (1.0 + a) / (1.0 - a);
        }
        const double line = spring->delays[0];
        EXPECT_NEAR(low, decay, 0.1 * decay);
        EXPECT_GT(whole, 0.95 * decay * (line + 116.0) / (line + dispersion));
        EXPECT_LT(whole, decay);
    }
}

TEST(DispersiveSpring, LowFrequenciesOfTheFirstReturnArriveLater)
{
    // The chirp: the stage chain delays low frequencies by D (hundreds of samples)
    // and high ones by about the sum of the stage lengths (116). Within the first
    // return the low band's energy arrives well after the high band's.
    const Settings s = evenDecay(3.0f, 1);
    auto spring = preparedSpring();
    std::vector<double> out(12000);
    for (size_t n = 0; n < out.size(); ++n) {
        float left = n == 0 ? 1.0f : 0.0f;
        float right = left;
        spring->process(left, right, s.controls, s.detail);
        out[n] = left;
    }
    const auto line = static_cast<size_t>(spring->delays[0]);
    const std::vector<double> low = zeroPhase(out, 300.0, false, 2);
    const std::vector<double> high = zeroPhase(out, 4000.0, true, 2);
    const double lowArrival = energyCentre(low, line, 2 * line);
    const double highArrival = energyCentre(high, line, 2 * line);
    EXPECT_GT(lowArrival - highArrival, 150.0) << "low " << lowArrival << ", high " << highArrival;
}

TEST(DispersiveSpring, ResetSilencesAndMatchesAFreshNetwork)
{
    const Settings s = evenDecay(2.0f, 2);
    auto used = preparedSpring();
    auto fresh = preparedSpring();
    for (int n = 0; n < 5000; ++n) {
        float left = std::sin(0.01f * static_cast<float>(n));
        float right = -left;
        used->process(left, right, s.controls, s.detail);
    }
    used->reset();
    for (int n = 0; n < 20000; ++n) {
        float left = n < 300 ? 0.5f : 0.0f;
        float right = 0.0f;
        float freshLeft = left;
        float freshRight = right;
        used->process(left, right, s.controls, s.detail);
        fresh->process(freshLeft, freshRight, s.controls, s.detail);
        ASSERT_EQ(left, freshLeft) << n;
        ASSERT_EQ(right, freshRight) << n;
    }
}

}  // namespace
