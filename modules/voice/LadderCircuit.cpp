#include "modules/voice/LadderCircuit.h"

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

#if defined(__SSE2__)

namespace {

// Two ladders solved side by side, one per SSE2 lane. Every lane does the
// scalar step's operations in the scalar step's order (element-wise IEEE
// arithmetic, no contraction), so each ladder gets exactly the result of
// `tick`; a lane that has converged keeps its values while the other goes on.
struct LanePair
{
    __m128d u, y1, y2, y3, y4;
    __m128d s1, s2, s3, s4;
    __m128d g, k, drive;
    __m128d solving; // all ones in a lane still taking steps
};

[[gnu::always_inline]] inline __m128d magnitude(__m128d v) noexcept
{
    return _mm_and_pd(v, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
}

[[gnu::always_inline]] inline __m128d select(__m128d mask, __m128d whereSet, __m128d whereClear) noexcept
{
    return _mm_or_pd(_mm_and_pd(mask, whereSet), _mm_andnot_pd(mask, whereClear));
}

// curveTanh on both lanes. minpd(x, c) is x < c ? x : c and the sign flip is
// the negation's, so the table path gives curveTanh's bits; a lane outside
// the table sends both lanes through curveTanh itself.
[[gnu::always_inline]] inline __m128d pairTanh(const CurveTable& table, __m128d v) noexcept
{
    const __m128d a = magnitude(v);
    if (_mm_movemask_pd(_mm_cmplt_pd(a, _mm_set1_pd(curveLimit))) != 3) [[unlikely]] {
        alignas(16) double lanes[2];
        _mm_store_pd(lanes, v);
        return _mm_set_pd(curveTanh(table, lanes[1]), curveTanh(table, lanes[0]));
    }
    const __m128d scaled = _mm_mul_pd(_mm_set1_pd(curveSegmentsPerUnit), a);
    const __m128d clamped = _mm_min_pd(scaled, _mm_set1_pd(2047.0));
    const __m128i index = _mm_cvttpd_epi32(clamped);
    const __m128d t = _mm_sub_pd(scaled, _mm_cvtepi32_pd(index));
    const double* first = &table[static_cast<std::size_t>(_mm_cvtsi128_si32(index))].c0;
    const double* second = &table[static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1)))].c0;
    const __m128d low0 = _mm_loadu_pd(first);       // c0 c1
    const __m128d high0 = _mm_loadu_pd(first + 2);  // c2 c3
    const __m128d low1 = _mm_loadu_pd(second);
    const __m128d high1 = _mm_loadu_pd(second + 2);
    const __m128d c0 = _mm_unpacklo_pd(low0, low1);
    const __m128d c1 = _mm_unpackhi_pd(low0, low1);
    const __m128d c2 = _mm_unpacklo_pd(high0, high1);
    const __m128d c3 = _mm_unpackhi_pd(high0, high1);
    const __m128d y = _mm_add_pd(c0, _mm_mul_pd(t, _mm_add_pd(c1, _mm_mul_pd(t, _mm_add_pd(c2, _mm_mul_pd(t, c3))))));
    const __m128d negative = _mm_cmplt_pd(v, _mm_setzero_pd());
    return _mm_xor_pd(y, _mm_and_pd(negative, _mm_set1_pd(-0.0)));
}

// newtonStep on both lanes, applied where a lane is still solving.
[[gnu::always_inline]] inline void newtonStepPair(LanePair& n, const CurveTable& table) noexcept
{
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d g = n.g;
    const __m128d k = n.k;
    const __m128d tu = pairTanh(table, n.u);
    const __m128d t1 = pairTanh(table, n.y1);
    const __m128d t2 = pairTanh(table, n.y2);
    const __m128d t3 = pairTanh(table, n.y3);
    const __m128d t4 = pairTanh(table, n.y4);
    const __m128d du0 = _mm_sub_pd(one, _mm_mul_pd(tu, tu));
    const __m128d dd1 = _mm_sub_pd(one, _mm_mul_pd(t1, t1));
    const __m128d dd2 = _mm_sub_pd(one, _mm_mul_pd(t2, t2));
    const __m128d dd3 = _mm_sub_pd(one, _mm_mul_pd(t3, t3));
    const __m128d dd4 = _mm_sub_pd(one, _mm_mul_pd(t4, t4));

    const __m128d D1 = _mm_add_pd(one, _mm_mul_pd(g, dd1));
    const __m128d D2 = _mm_add_pd(one, _mm_mul_pd(g, dd2));
    const __m128d D3 = _mm_add_pd(one, _mm_mul_pd(g, dd3));
    const __m128d D4 = _mm_add_pd(one, _mm_mul_pd(g, dd4));
    const __m128d a1 = _mm_div_pd(_mm_mul_pd(g, du0), D1);
    const __m128d a2 = _mm_div_pd(_mm_mul_pd(g, dd1), D2);
    const __m128d a3 = _mm_div_pd(_mm_mul_pd(g, dd2), D3);
    const __m128d a4 = _mm_div_pd(_mm_mul_pd(g, dd3), D4);
    const __m128d r1 = _mm_div_pd(_mm_sub_pd(_mm_add_pd(n.s1, _mm_mul_pd(g, _mm_sub_pd(tu, t1))), n.y1), D1);
    const __m128d r2 = _mm_div_pd(_mm_sub_pd(_mm_add_pd(n.s2, _mm_mul_pd(g, _mm_sub_pd(t1, t2))), n.y2), D2);
    const __m128d r3 = _mm_div_pd(_mm_sub_pd(_mm_add_pd(n.s3, _mm_mul_pd(g, _mm_sub_pd(t2, t3))), n.y3), D3);
    const __m128d r4 = _mm_div_pd(_mm_sub_pd(_mm_add_pd(n.s4, _mm_mul_pd(g, _mm_sub_pd(t3, t4))), n.y4), D4);

    // (drive - k y4 - u - k (r4 + a4 (r3 + a3 (r2 + a2 r1)))) / (1 + k a1 a2 a3 a4)
    const __m128d chain = _mm_add_pd(r4, _mm_mul_pd(a4, _mm_add_pd(r3, _mm_mul_pd(a3, _mm_add_pd(r2, _mm_mul_pd(a2, r1))))));
    const __m128d residual =
        _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(n.drive, _mm_mul_pd(k, n.y4)), n.u), _mm_mul_pd(k, chain));
    const __m128d loop = _mm_add_pd(one, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_mul_pd(k, a1), a2), a3), a4));
    __m128d du = _mm_div_pd(residual, loop);
    // maxpd(-2, du) is -2 > du ? -2 : du and minpd(2, du) is 2 < du ? 2 : du:
    // the scalar clamp, a NaN passing through.
    du = _mm_max_pd(_mm_set1_pd(-2.0), du);
    du = _mm_min_pd(_mm_set1_pd(2.0), du);
    const __m128d dy1 = _mm_add_pd(r1, _mm_mul_pd(a1, du));
    const __m128d dy2 = _mm_add_pd(r2, _mm_mul_pd(a2, dy1));
    const __m128d dy3 = _mm_add_pd(r3, _mm_mul_pd(a3, dy2));
    const __m128d dy4 = _mm_add_pd(r4, _mm_mul_pd(a4, dy3));
    const __m128d solving = n.solving;
    n.u = select(solving, _mm_add_pd(n.u, du), n.u);
    n.y1 = select(solving, _mm_add_pd(n.y1, dy1), n.y1);
    n.y2 = select(solving, _mm_add_pd(n.y2, dy2), n.y2);
    n.y3 = select(solving, _mm_add_pd(n.y3, dy3), n.y3);
    n.y4 = select(solving, _mm_add_pd(n.y4, dy4), n.y4);

    const __m128d bound = _mm_set1_pd(1e-7);
    const __m128d converged = _mm_and_pd(
        _mm_and_pd(_mm_and_pd(_mm_cmplt_pd(magnitude(du), bound), _mm_cmplt_pd(magnitude(dy1), bound)),
                   _mm_and_pd(_mm_cmplt_pd(magnitude(dy2), bound), _mm_cmplt_pd(magnitude(dy3), bound))),
        _mm_cmplt_pd(magnitude(dy4), bound));
    n.solving = _mm_andnot_pd(converged, solving);
}

// Loads up to two ladders; a missing second lane rests and never steps.
[[gnu::always_inline]] inline LanePair startPair(LadderCircuit* const* ladders, const double* inputs, int count) noexcept
{
    const NewtonLane a = startLane(*ladders[0], inputs[0]);
    NewtonLane b{};
    if (count > 1)
        b = startLane(*ladders[1], inputs[1]);
    const __m128d solving = _mm_castsi128_pd(_mm_set_epi64x(count > 1 ? -1 : 0, -1));
    return {_mm_set_pd(b.u, a.u),   _mm_set_pd(b.y1, a.y1), _mm_set_pd(b.y2, a.y2), _mm_set_pd(b.y3, a.y3),
            _mm_set_pd(b.y4, a.y4), _mm_set_pd(b.s1, a.s1), _mm_set_pd(b.s2, a.s2), _mm_set_pd(b.s3, a.s3),
            _mm_set_pd(b.s4, a.s4), _mm_set_pd(b.g, a.g),   _mm_set_pd(b.k, a.k),   _mm_set_pd(b.drive, a.drive),
            solving};
}

[[gnu::always_inline]] inline bool anySolving(const LanePair& n) noexcept
{
    return _mm_movemask_pd(n.solving) != 0;
}

void finishPair(LadderCircuit* const* ladders, const LanePair& n, int count, double* outputs) noexcept
{
    alignas(16) double v[12][2];
    const __m128d* fields[12] = {&n.u, &n.y1, &n.y2, &n.y3, &n.y4, &n.s1, &n.s2, &n.s3, &n.s4, &n.g, &n.k, &n.drive};
    for (int f = 0; f < 12; ++f)
        _mm_store_pd(v[f], *fields[f]);
    for (int l = 0; l < count; ++l) {
        const NewtonLane one{v[0][l], v[1][l], v[2][l],  v[3][l],  v[4][l],  v[5][l], v[6][l],
                             v[7][l], v[8][l], v[9][l], v[10][l], v[11][l], false};
        outputs[l] = finishLane(*ladders[l], one);
    }
}

} // namespace

#endif

void LadderCircuit::tickPair(LadderCircuit& first, double firstInput, LadderCircuit& second, double secondInput,
                             int maxIterations, double& firstOutput, double& secondOutput) noexcept
{
    LadderCircuit* const ladders[2] = {&first, &second};
    const double inputs[2] = {firstInput, secondInput};
    double outputs[2];
    tickLanes(ladders, inputs, 2, maxIterations, outputs);
    firstOutput = outputs[0];
    secondOutput = outputs[1];
}

void LadderCircuit::tickLanes(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                              double* outputs) noexcept
{
    count = count < 4 ? count : 4;
#if defined(__SSE2__)
    // Ladders 1-2 in one pair of lanes and 3-4 in another; the two pairs'
    // steps are independent chains the processor overlaps.
    if (count < 2) {
        if (count == 1)
            outputs[0] = ladders[0]->tick(inputs[0], maxIterations);
        return;
    }
    const CurveTable& table = tanhCurve();
    LanePair first = startPair(ladders, inputs, 2);
    if (count == 2) {
        for (int iteration = 0; iteration < maxIterations && anySolving(first); ++iteration)
            newtonStepPair(first, table);
        finishPair(ladders, first, 2, outputs);
        return;
    }
    LanePair second = startPair(ladders + 2, inputs + 2, count - 2);
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        const bool firstSolving = anySolving(first);
        const bool secondSolving = anySolving(second);
        if (firstSolving && secondSolving) {
            newtonStepPair(first, table);
            newtonStepPair(second, table);
        } else if (firstSolving) {
            newtonStepPair(first, table);
        } else if (secondSolving) {
            newtonStepPair(second, table);
        } else {
            break;
        }
    }
    finishPair(ladders, first, 2, outputs);
    finishPair(ladders + 2, second, count - 2, outputs + 2);
#else
    for (int l = 0; l < count; ++l)
        outputs[l] = ladders[l]->tick(inputs[l], maxIterations);
#endif
}

} // namespace ov25
