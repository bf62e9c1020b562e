#include "modules/voice/LadderCircuit.h"
#include "modules/shared/TanhCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double pi = 3.141592653589793;

ov25::LadderCircuit makeLadder(double cutoffHz, double rate, double feedback, double inputGain)
{
    ov25::LadderCircuit ladder;
    ladder.integratorGain = std::tan(pi * cutoffHz / rate);
    ladder.feedback = feedback;
    ladder.inputGain = inputGain;
    return ladder;
}

TEST(LadderCircuit, WithoutFeedbackSettlesAtTheDrivenInput)
{
    ov25::LadderCircuit ladder = makeLadder(2000.0, 192000.0, 0.0, 1.6);
    double y = 0.0;
    for (int i = 0; i < 20000; ++i)
        y = ladder.tick(0.01, 8);
    // DC gain of every stage is 1, so the output is e x; the stages' tanh
    // cancel at rest (T(u) = T(y1) means u = y1).
    EXPECT_NEAR(y, 1.6 * 0.01, 1e-9);
}

// Small signals see four prewarped trapezoidal one-poles in series: at the
// cutoff each has gain 1/sqrt 2, so the ladder has 0.25 (-12.04 dB). The
// tanh stages at amplitude 1e-4 deviate from linear by about 1e-8 relative.
TEST(LadderCircuit, SmallSignalGainAtCutoffIsMinus12Decibels)
{
    const double rate = 192000.0;
    const double cutoff = 3000.0;
    ov25::LadderCircuit ladder = makeLadder(cutoff, rate, 0.0, 1.0);
    const int settle = 20000;
    const int measure = 64 * 200;  // whole periods: 64 samples per cycle
    double sumSquares = 0.0;
    for (int i = 0; i < settle + measure; ++i) {
        const double y = ladder.tick(1e-4 * std::sin(2.0 * pi * cutoff * i / rate), 8);
        if (i >= settle)
            sumSquares += y * y;
    }
    const double gain = std::sqrt(2.0 * sumSquares / measure) / 1e-4;
    EXPECT_NEAR(20.0 * std::log10(gain), 20.0 * std::log10(0.25), 0.01);
}

// Each converged sample solves the implicit equations: checks the Newton
// algebra against the equations themselves, with strong resonance and a
// hard-driven input.
TEST(LadderCircuit, ConvergedSamplesSatisfyTheCircuitEquations)
{
    ov25::LadderCircuit ladder = makeLadder(1500.0, 192000.0, 3.9, 2.5);
    for (int i = 0; i < 4000; ++i) {
        const double x = 0.8 * std::sin(2.0 * pi * 220.0 * i / 192000.0) + (i % 400 == 0 ? 1.0 : 0.0);
        const double s[4] = {ladder.memories[0], ladder.memories[1], ladder.memories[2], ladder.memories[3]};
        ladder.tick(x, 8);
        const double g = ladder.integratorGain;
        const double* y = ladder.stages;
        const double u = ladder.inputNode;
        const double inputs[4] = {u, y[0], y[1], y[2]};
        // Newton stops below 1e-7 per step and converges quadratically, so
        // the residual left is far below 1e-6.
        for (int stage = 0; stage < 4; ++stage) {
            const double residual =
                s[stage] + g * (ov25::curveTanh(inputs[stage]) - ov25::curveTanh(y[stage])) - y[stage];
            ASSERT_LT(std::fabs(residual), 1e-6) << "sample " << i << " stage " << stage;
        }
        ASSERT_LT(std::fabs(2.5 * x - 3.9 * y[3] - u), 1e-6) << "sample " << i;
    }
}

// The Newton start is the line through the last two solutions: a sample
// given no steps keeps exactly 2 y[n-1] - y[n-2] for u and every y. After a
// clear both are zero, so the next start is zero again.
TEST(LadderCircuit, NewtonStartsOnTheLineThroughTheLastTwoSolutions)
{
    ov25::LadderCircuit ladder = makeLadder(4000.0, 192000.0, 3.0, 2.0);
    for (int i = 0; i < 50; ++i)
        ladder.tick(0.6 * std::sin(0.05 * i), 8);
    const ov25::LadderCircuit before = ladder;
    ladder.tick(0.6 * std::sin(0.05 * 50), 8);
    const ov25::LadderCircuit last = ladder;
    ladder.tick(0.0, 0);
    EXPECT_EQ(ladder.inputNode, 2.0 * last.inputNode - before.inputNode);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ladder.stages[i], 2.0 * last.stages[i] - before.stages[i]);
        EXPECT_EQ(ladder.earlierStages[i], last.stages[i]);
    }
    EXPECT_EQ(ladder.earlierInputNode, last.inputNode);

    ladder.clearState();
    ladder.tick(0.0, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ladder.stages[i], 0.0);
    EXPECT_EQ(ladder.inputNode, 0.0);
}

TEST(LadderCircuit, NonFiniteInputClearsTheStateAndOutputsZero)
{
    ov25::LadderCircuit ladder = makeLadder(1000.0, 192000.0, 2.0, 1.0);
    for (int i = 0; i < 100; ++i)
        ladder.tick(0.5, 8);
    ASSERT_NE(ladder.stages[3], 0.0);
    EXPECT_EQ(ladder.tick(std::numeric_limits<double>::quiet_NaN(), 8), 0.0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ladder.memories[i], 0.0);
        EXPECT_EQ(ladder.stages[i], 0.0);
        EXPECT_EQ(ladder.earlierStages[i], 0.0);
    }
    EXPECT_EQ(ladder.inputNode, 0.0);
    EXPECT_EQ(ladder.earlierInputNode, 0.0);
    // The coefficients stay and the ladder runs on.
    EXPECT_EQ(ladder.feedback, 2.0);
    EXPECT_TRUE(std::isfinite(ladder.tick(0.5, 8)));
}

}  // namespace

namespace {

// Largest residual of the circuit equations after one tick from state s.
double residualAfterTick(ov25::LadderCircuit& ladder, double x, int iterations)
{
    const double s[4] = {ladder.memories[0], ladder.memories[1], ladder.memories[2], ladder.memories[3]};
    ladder.tick(x, iterations);
    const double g = ladder.integratorGain;
    const double* y = ladder.stages;
    const double inputs[4] = {ladder.inputNode, y[0], y[1], y[2]};
    double worst = std::fabs(ladder.inputGain * x - ladder.feedback * y[3] - ladder.inputNode);
    for (int i = 0; i < 4; ++i)
        worst = std::fmax(worst, std::fabs(s[i] + g * (ov25::curveTanh(inputs[i]) - ov25::curveTanh(y[i])) - y[i]));
    return worst;
}

// The iteration cap is what "HIGH QUALITY" switches (4 or 8): a hard step
// into a bright, resonant, driven ladder leaves residuals of order 1 and 1e-2
// after one and two steps (quadratic convergence has not set in), about 1e-11
// after four and rounding level after eight.
TEST(LadderCircuit, MoreNewtonStepsSolveHardStepsMoreClosely)
{
    double previous = std::numeric_limits<double>::infinity();
    for (int iterations : {1, 2, 4, 8}) {
        ov25::LadderCircuit ladder = makeLadder(20000.0, 192000.0, 4.35, 3.0);
        const double residual = residualAfterTick(ladder, 1.2, iterations);
        SCOPED_TRACE(iterations);
        EXPECT_LT(residual, previous);
        previous = residual;
    }
    EXPECT_LT(previous, 1e-12);
}

}  // namespace

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Ladders solved side by side must give bit for bit what each gives alone:
// lanes that converge at different steps, lanes whose nodes leave the tanh
// table (|u| >= 8 goes to the library), a lane that fails and clears, and a
// lane that hits the step cap.
TEST(LadderCircuit, SideBySideLanesMatchSeparateTicksBitForBit)
{
    struct Setup
    {
        double cutoffHz, feedback, inputGain;
    };
    constexpr int most = ov25::LadderCircuit::maxLanes;
    static_assert(most == 8);
    const Setup setups[most] = {{300.0, 0.0, 1.0},  {12000.0, 4.35, 3.0}, {2500.0, 3.9, 16.0}, {20000.0, 2.0, 0.1},
                                {800.0, 4.35, 8.0}, {5000.0, 1.0, 1.5},   {150.0, 3.0, 2.0},   {30000.0, 4.0, 4.0}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int iterations : {1, 4, 8}) {
        for (int count = 1; count <= most; ++count) {
            SCOPED_TRACE(testing::Message() << count << " lanes, " << iterations << " steps");
            ov25::LadderCircuit alone[most], together[most];
            for (int l = 0; l < most; ++l)
                alone[l] = together[l] =
                    makeLadder(setups[l].cutoffHz, 192000.0, setups[l].feedback, setups[l].inputGain);
            ov25::LadderCircuit* lanes[most];
            for (int l = 0; l < most; ++l)
                lanes[l] = &together[l];
            for (int i = 0; i < 3000; ++i) {
                double x[most];
                for (int l = 0; l < most; ++l)
                    x[l] = (l + 1) * 0.7 * std::sin(2.0 * pi * (110.0 * (l + 1)) * i / 192000.0)
                           + ((i + 37 * l) % 500 == 0 ? 3.0 : 0.0);
                if (i == 1200)
                    x[count - 1] = nan;
                double expected[most], got[most];
                for (int l = 0; l < count; ++l)
                    expected[l] = alone[l].tick(x[l], iterations);
                ov25::LadderCircuit::tickLanes(lanes, x, count, iterations, got);
                for (int l = 0; l < count; ++l) {
                    ASSERT_TRUE(sameBits(got[l], expected[l])) << "sample " << i << " lane " << l;
                    ASSERT_TRUE(sameBits(together[l].inputNode, alone[l].inputNode));
                    for (int k = 0; k < 4; ++k) {
                        ASSERT_TRUE(sameBits(together[l].stages[k], alone[l].stages[k]));
                        ASSERT_TRUE(sameBits(together[l].memories[k], alone[l].memories[k]));
                    }
                }
            }
        }
    }
}

}  // namespace
