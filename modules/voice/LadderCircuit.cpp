#include "modules/voice/LadderCircuit.h"

#include "modules/voice/LadderLanes.h"

#include "modules/shared/TanhCurves.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov25 {

void LadderCircuit::clearState() noexcept
{
    for (int i = 0; i < 4; ++i) {
        memories[i] = 0.0;
        stages[i] = 0.0;
        earlierStages[i] = 0.0;
    }
    inputNode = 0.0;
    earlierInputNode = 0.0;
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

// A solution moves smoothly from sample to sample, so the line through the
// last two lands closer than the last alone and the solve takes fewer steps.
inline double predicted(double last, double earlier) noexcept { return 2.0 * last - earlier; }

NewtonLane startLane(const LadderCircuit& ladder, double x) noexcept
{
    return {predicted(ladder.inputNode, ladder.earlierInputNode),
            predicted(ladder.stages[0], ladder.earlierStages[0]),
            predicted(ladder.stages[1], ladder.earlierStages[1]),
            predicted(ladder.stages[2], ladder.earlierStages[2]),
            predicted(ladder.stages[3], ladder.earlierStages[3]),
            ladder.memories[0],
            ladder.memories[1],
            ladder.memories[2],
            ladder.memories[3],
            ladder.integratorGain,
            ladder.feedback,
            ladder.inputGain * x,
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
    // Each stage linearised around the current guess:
    // D_i dy_i = n_i + m_i d(in_i), with m_i = g T'(in_i) and D_i = 1 + g T'(y_i).
    const double m1 = g * (1.0 - tu * tu);
    const double m2 = g * (1.0 - t1 * t1);
    const double m3 = g * (1.0 - t2 * t2);
    const double m4 = g * (1.0 - t3 * t3);
    const double D1 = 1.0 + m2;
    const double D2 = 1.0 + m3;
    const double D3 = 1.0 + m4;
    const double D4 = 1.0 + g * (1.0 - t4 * t4);
    const double n1 = n.s1 + g * (tu - t1) - n.y1;
    const double n2 = n.s2 + g * (t1 - t2) - n.y2;
    const double n3 = n.s3 + g * (t2 - t3) - n.y3;
    const double n4 = n.s4 + g * (t3 - t4) - n.y4;

    // Down the chain over the common denominators E_i = D_1 ... D_i the stage
    // updates are dy_i = (N_i + M_i du) / E_i, with no division on the way.
    const double E2 = D1 * D2;
    const double E3 = E2 * D3;
    const double E4 = E3 * D4;
    const double N2 = n2 * D1 + m2 * n1;
    const double N3 = n3 * E2 + m3 * N2;
    const double N4 = n4 * E3 + m4 * N3;
    const double M2 = m1 * m2;
    const double M3 = M2 * m3;
    const double M4 = M3 * m4;

    // The feedback equation du = e x - k y4 - u - k dy4 closes the loop: one
    // scalar equation in du. The inverse denominators come from one division.
    double du = ((n.drive - k * n.y4 - n.u) * E4 - k * N4) / (E4 + k * M4);
    if (du < -2.0)
        du = -2.0;
    else if (du > 2.0)
        du = 2.0;
    const double R4 = 1.0 / E4;
    const double R3 = R4 * D4;
    const double R2 = R3 * D3;
    const double R1 = R2 * D2;
    const double dy1 = (n1 + m1 * du) * R1;
    const double dy2 = (N2 + M2 * du) * R2;
    const double dy3 = (N3 + M3 * du) * R3;
    const double dy4 = (N4 + M4 * du) * R4;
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
    const bool valid = std::isfinite(n.u) && std::fabs(n.y1) < 8.0 && std::fabs(n.y2) < 8.0 && std::fabs(n.y3) < 8.0
                       && std::fabs(n.y4) < 8.0;
    if (!valid) {
        ladder.clearState();
        return 0.0;
    }

    ladder.earlierInputNode = ladder.inputNode;
    for (int i = 0; i < 4; ++i)
        ladder.earlierStages[i] = ladder.stages[i];
    ladder.inputNode = n.u;
    ladder.stages[0] = n.y1;
    ladder.stages[1] = n.y2;
    ladder.stages[2] = n.y3;
    ladder.stages[3] = n.y4;
#if defined(__SSE2__)
    // Two memories a register; a lane below 1e-25 in magnitude becomes +0,
    // as in the scalar form below.
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d tiny = _mm_set1_pd(1e-25);
    const __m128d y12 = _mm_set_pd(n.y2, n.y1);
    const __m128d y34 = _mm_set_pd(n.y4, n.y3);
    const __m128d s12 = _mm_sub_pd(_mm_mul_pd(two, y12), _mm_loadu_pd(ladder.memories));
    const __m128d s34 = _mm_sub_pd(_mm_mul_pd(two, y34), _mm_loadu_pd(ladder.memories + 2));
    _mm_storeu_pd(ladder.memories, _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(s12, absMask), tiny), s12));
    _mm_storeu_pd(ladder.memories + 2, _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(s34, absMask), tiny), s34));
#else
    const double y[4] = {n.y1, n.y2, n.y3, n.y4};
    for (int i = 0; i < 4; ++i) {
        double s = 2.0 * y[i] - ladder.memories[i];
        if (std::fabs(s) < 1e-25)
            s = 0.0;
        ladder.memories[i] = s;
    }
#endif
    return n.y4 * (1.0 + 0.35 * n.k);
}

}  // namespace

double LadderCircuit::tick(double x, int maxIterations) noexcept
{
    const CurveTable& table = tanhCurve();
    NewtonLane n = startLane(*this, x);
    for (int iteration = 0; iteration < maxIterations && n.solving; ++iteration)
        newtonStep(n, table);
    return finishLane(*this, n);
}

void LadderCircuit::tickLanes(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                              double* outputs) noexcept
{
    count = count < maxLanes ? count : maxLanes;
    if (count < 2) {
        if (count == 1)
            outputs[0] = ladders[0]->tick(inputs[0], maxIterations);
        return;
    }
#if defined(__SSE2__)
    // The lanes past `count`, up to a whole register, rest on a ladder of their
    // own and never step.
    static_assert(maxLanes == LadderLanes::maxLanes);
    const int filled = count <= 2 ? 2 : (count <= 4 ? 4 : LadderLanes::maxLanes);
    LadderCircuit resting;
    LadderCircuit* lanes[LadderLanes::maxLanes];
    double x[LadderLanes::maxLanes];
    for (int l = 0; l < filled; ++l) {
        lanes[l] = l < count ? ladders[l] : &resting;
        x[l] = l < count ? inputs[l] : 0.0;
    }
    LadderLanes::tick(lanes, x, count, maxIterations, outputs);
#else
    for (int l = 0; l < count; ++l)
        outputs[l] = ladders[l]->tick(inputs[l], maxIterations);
#endif
}

}  // namespace ov25
