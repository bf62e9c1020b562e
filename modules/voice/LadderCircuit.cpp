#include "modules/voice/LadderCircuit.h"

#include "modules/shared/TanhCurves.h"

#include <cmath>

namespace ov25 {

void LadderCircuit::clearState() noexcept
{
    for (int i = 0; i < 4; ++i) {
        memories[i] = 0.0;
        stages[i] = 0.0;
    }
    inputNode = 0.0;
}

namespace {

// One ladder's unknowns, its integrator memories and its coefficients while a
// sample is solved.
struct NewtonLane
{
    double u, y1, y2, y3, y4;
    double s1, s2, s3, s4;
    double g, k, drive;
    bool solving;
};

NewtonLane startLane(const LadderCircuit& ladder, double x) noexcept
{
    return {ladder.inputNode,     ladder.stages[0],     ladder.stages[1],     ladder.stages[2],
            ladder.stages[3],     ladder.memories[0],   ladder.memories[1],   ladder.memories[2],
            ladder.memories[3],   ladder.integratorGain, ladder.feedback,     ladder.inputGain * x,
            true};
}

// One Newton step; clears `solving` once every step was below the bound.
// Inlined into its loops, so that two lanes' steps interleave.
[[gnu::always_inline]] inline void newtonStep(NewtonLane& n, const CurveTable& table) noexcept
{
    const double g = n.g;
    const double k = n.k;
    const double tu = curveTanh(table, n.u);
    const double t1 = curveTanh(table, n.y1);
    const double t2 = curveTanh(table, n.y2);
    const double t3 = curveTanh(table, n.y3);
    const double t4 = curveTanh(table, n.y4);
    const double du0 = 1.0 - tu * tu;
    const double dd1 = 1.0 - t1 * t1;
    const double dd2 = 1.0 - t2 * t2;
    const double dd3 = 1.0 - t3 * t3;
    const double dd4 = 1.0 - t4 * t4;

    // Each stage linearised around the current guess: dy_i = r_i + a_i d(in_i).
    const double D1 = 1.0 + g * dd1;
    const double D2 = 1.0 + g * dd2;
    const double D3 = 1.0 + g * dd3;
    const double D4 = 1.0 + g * dd4;
    const double a1 = g * du0 / D1;
    const double a2 = g * dd1 / D2;
    const double a3 = g * dd2 / D3;
    const double a4 = g * dd3 / D4;
    const double r1 = (n.s1 + g * (tu - t1) - n.y1) / D1;
    const double r2 = (n.s2 + g * (t1 - t2) - n.y2) / D2;
    const double r3 = (n.s3 + g * (t2 - t3) - n.y3) / D3;
    const double r4 = (n.s4 + g * (t3 - t4) - n.y4) / D4;

    // The feedback equation closes the loop; substituting the chain of
    // stage updates leaves one scalar equation in du.
    double du = (n.drive - k * n.y4 - n.u - k * (r4 + a4 * (r3 + a3 * (r2 + a2 * r1))))
                / (1.0 + k * a1 * a2 * a3 * a4);
    if (du < -2.0)
        du = -2.0;
    else if (du > 2.0)
        du = 2.0;
    const double dy1 = r1 + a1 * du;
    const double dy2 = r2 + a2 * dy1;
    const double dy3 = r3 + a3 * dy2;
    const double dy4 = r4 + a4 * dy3;
    n.u += du;
    n.y1 += dy1;
    n.y2 += dy2;
    n.y3 += dy3;
    n.y4 += dy4;

    // Written as comparisons rather than a maximum: a NaN step is never
    // "converged", exactly as the largest step would not be below the bound.
    const bool converged = std::fabs(du) < 1e-7 && std::fabs(dy1) < 1e-7 && std::fabs(dy2) < 1e-7
                           && std::fabs(dy3) < 1e-7 && std::fabs(dy4) < 1e-7;
    n.solving = !converged;
}

// Stores the solution, or clears the state when it is not valid; returns the
// ladder's output.
double finishLane(LadderCircuit& ladder, const NewtonLane& n) noexcept
{
    const bool valid = std::isfinite(n.u) && std::fabs(n.y1) < 8.0 && std::fabs(n.y2) < 8.0
                       && std::fabs(n.y3) < 8.0 && std::fabs(n.y4) < 8.0;
    if (!valid) {
        ladder.clearState();
        return 0.0;
    }

    ladder.inputNode = n.u;
    ladder.stages[0] = n.y1;
    ladder.stages[1] = n.y2;
    ladder.stages[2] = n.y3;
    ladder.stages[3] = n.y4;
    const double y[4] = {n.y1, n.y2, n.y3, n.y4};
    for (int i = 0; i < 4; ++i) {
        double s = 2.0 * y[i] - ladder.memories[i];
        if (std::fabs(s) < 1e-25)
            s = 0.0;
        ladder.memories[i] = s;
    }
    return n.y4 * (1.0 + 0.35 * n.k);
}

} // namespace

double LadderCircuit::tick(double x, int maxIterations) noexcept
{
    const CurveTable& table = tanhCurve();
    NewtonLane n = startLane(*this, x);
    for (int iteration = 0; iteration < maxIterations && n.solving; ++iteration)
        newtonStep(n, table);
    return finishLane(*this, n);
}

void LadderCircuit::tickPair(LadderCircuit& first, double firstInput, LadderCircuit& second, double secondInput,
                             int maxIterations, double& firstOutput, double& secondOutput) noexcept
{
    // Each ladder takes exactly the steps it takes alone; the two solves are
    // independent chains, so the processor works on both at once.
    const CurveTable& table = tanhCurve();
    NewtonLane a = startLane(first, firstInput);
    NewtonLane b = startLane(second, secondInput);
    for (int iteration = 0; iteration < maxIterations && (a.solving || b.solving); ++iteration) {
        if (a.solving && b.solving) {
            newtonStep(a, table);
            newtonStep(b, table);
        } else if (a.solving) {
            newtonStep(a, table);
        } else {
            newtonStep(b, table);
        }
    }
    firstOutput = finishLane(first, a);
    secondOutput = finishLane(second, b);
}

} // namespace ov25
