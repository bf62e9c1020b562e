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

// Ladders solved side by side, two per SSE2 register ("a pair of lanes"), N
// pairs at once. Every lane does the scalar step's operations in the scalar
// step's order (element-wise IEEE arithmetic, no contraction), so each ladder
// gets exactly the result of `tick`; a lane that has converged keeps its
// values while the others go on. The operations of the N pairs are issued one
// after the other, so their dependency chains (two divisions and three serial
// chains a step) overlap.
template <int N>
struct Lanes
{
    __m128d p[N];
};

template <int N, typename Op>
[[gnu::always_inline]] inline Lanes<N> zip(const Lanes<N>& a, const Lanes<N>& b, Op op) noexcept
{
    Lanes<N> r;
    for (int i = 0; i < N; ++i)
        r.p[i] = op(a.p[i], b.p[i]);
    return r;
}

template <int N>
[[gnu::always_inline]] inline Lanes<N> splat(double v) noexcept
{
    Lanes<N> r;
    for (int i = 0; i < N; ++i)
        r.p[i] = _mm_set1_pd(v);
    return r;
}

template <int N>
[[gnu::always_inline]] inline Lanes<N> operator+(const Lanes<N>& a, const Lanes<N>& b) noexcept
{
    return zip(a, b, [](__m128d x, __m128d y) { return _mm_add_pd(x, y); });
}

template <int N>
[[gnu::always_inline]] inline Lanes<N> operator-(const Lanes<N>& a, const Lanes<N>& b) noexcept
{
    return zip(a, b, [](__m128d x, __m128d y) { return _mm_sub_pd(x, y); });
}

template <int N>
[[gnu::always_inline]] inline Lanes<N> operator*(const Lanes<N>& a, const Lanes<N>& b) noexcept
{
    return zip(a, b, [](__m128d x, __m128d y) { return _mm_mul_pd(x, y); });
}

template <int N>
[[gnu::always_inline]] inline Lanes<N> operator/(const Lanes<N>& a, const Lanes<N>& b) noexcept
{
    return zip(a, b, [](__m128d x, __m128d y) { return _mm_div_pd(x, y); });
}

template <int N>
[[gnu::always_inline]] inline Lanes<N> operator&(const Lanes<N>& a, const Lanes<N>& b) noexcept
{
    return zip(a, b, [](__m128d x, __m128d y) { return _mm_and_pd(x, y); });
}

// All ones in the lanes where |v| < bound (never for NaN).
template <int N>
[[gnu::always_inline]] inline Lanes<N> magnitudeBelow(const Lanes<N>& v, const Lanes<N>& bound) noexcept
{
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    return zip(v, bound, [absMask](__m128d x, __m128d b) { return _mm_cmplt_pd(_mm_and_pd(x, absMask), b); });
}

// mask ? whereSet : whereClear, lane by lane.
template <int N>
[[gnu::always_inline]] inline Lanes<N> select(const Lanes<N>& mask, const Lanes<N>& whereSet,
                                              const Lanes<N>& whereClear) noexcept
{
    Lanes<N> r;
    for (int i = 0; i < N; ++i)
        r.p[i] = _mm_or_pd(_mm_and_pd(mask.p[i], whereSet.p[i]), _mm_andnot_pd(mask.p[i], whereClear.p[i]));
    return r;
}

// curveTanh on one pair. minpd(x, c) is x < c ? x : c and the sign flip is
// the negation's, so the table path gives curveTanh's bits; a lane outside
// the table sends the pair through curveTanh itself.
[[gnu::always_inline]] inline __m128d pairTanh(const CurveTable& table, __m128d v) noexcept
{
    const __m128d a = _mm_and_pd(v, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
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
    const __m128d low0 = _mm_loadu_pd(first);      // c0 c1
    const __m128d high0 = _mm_loadu_pd(first + 2); // c2 c3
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

template <int N>
[[gnu::always_inline]] inline Lanes<N> laneTanh(const CurveTable& table, const Lanes<N>& v) noexcept
{
    Lanes<N> r;
    for (int i = 0; i < N; ++i)
        r.p[i] = pairTanh(table, v.p[i]);
    return r;
}

template <int N>
struct NewtonLanes
{
    Lanes<N> u, y1, y2, y3, y4;
    Lanes<N> s1, s2, s3, s4;
    Lanes<N> g, k, drive;
    Lanes<N> solving; // all ones in a lane still taking steps
};

template <int N>
[[gnu::always_inline]] inline bool anySolving(const NewtonLanes<N>& n) noexcept
{
    int bits = 0;
    for (int i = 0; i < N; ++i)
        bits |= _mm_movemask_pd(n.solving.p[i]);
    return bits != 0;
}

// newtonStep on every lane, applied where a lane is still solving.
template <int N>
[[gnu::always_inline]] inline void newtonStepLanes(NewtonLanes<N>& n, const CurveTable& table) noexcept
{
    using L = Lanes<N>;
    const L one = splat<N>(1.0);
    const L g = n.g;
    const L k = n.k;
    const L tu = laneTanh(table, n.u);
    const L t1 = laneTanh(table, n.y1);
    const L t2 = laneTanh(table, n.y2);
    const L t3 = laneTanh(table, n.y3);
    const L t4 = laneTanh(table, n.y4);
    const L du0 = one - tu * tu;
    const L dd1 = one - t1 * t1;
    const L dd2 = one - t2 * t2;
    const L dd3 = one - t3 * t3;
    const L dd4 = one - t4 * t4;

    const L D1 = one + g * dd1;
    const L D2 = one + g * dd2;
    const L D3 = one + g * dd3;
    const L D4 = one + g * dd4;
    const L a1 = g * du0 / D1;
    const L a2 = g * dd1 / D2;
    const L a3 = g * dd2 / D3;
    const L a4 = g * dd3 / D4;
    const L r1 = (n.s1 + g * (tu - t1) - n.y1) / D1;
    const L r2 = (n.s2 + g * (t1 - t2) - n.y2) / D2;
    const L r3 = (n.s3 + g * (t2 - t3) - n.y3) / D3;
    const L r4 = (n.s4 + g * (t3 - t4) - n.y4) / D4;

    L du = (n.drive - k * n.y4 - n.u - k * (r4 + a4 * (r3 + a3 * (r2 + a2 * r1)))) / (one + k * a1 * a2 * a3 * a4);
    // maxpd(-2, du) is -2 > du ? -2 : du and minpd(2, du) is 2 < du ? 2 : du:
    // the scalar clamp, a NaN passing through.
    du = zip(splat<N>(-2.0), du, [](__m128d x, __m128d y) { return _mm_max_pd(x, y); });
    du = zip(splat<N>(2.0), du, [](__m128d x, __m128d y) { return _mm_min_pd(x, y); });
    const L dy1 = r1 + a1 * du;
    const L dy2 = r2 + a2 * dy1;
    const L dy3 = r3 + a3 * dy2;
    const L dy4 = r4 + a4 * dy3;
    const L solving = n.solving;
    n.u = select(solving, n.u + du, n.u);
    n.y1 = select(solving, n.y1 + dy1, n.y1);
    n.y2 = select(solving, n.y2 + dy2, n.y2);
    n.y3 = select(solving, n.y3 + dy3, n.y3);
    n.y4 = select(solving, n.y4 + dy4, n.y4);

    const L bound = splat<N>(1e-7);
    const L converged = magnitudeBelow(du, bound) & magnitudeBelow(dy1, bound) & magnitudeBelow(dy2, bound)
                        & magnitudeBelow(dy3, bound) & magnitudeBelow(dy4, bound);
    n.solving = zip(converged, solving, [](__m128d c, __m128d s) { return _mm_andnot_pd(c, s); });
}

// Loads `count` ladders (at most 2 N); the lanes past them rest and never step.
template <int N>
[[gnu::always_inline]] inline void startLanes(NewtonLanes<N>& n, LadderCircuit* const* ladders, const double* inputs,
                                              int count) noexcept
{
    for (int i = 0; i < N; ++i) {
        NewtonLane a{};
        NewtonLane b{};
        if (2 * i < count)
            a = startLane(*ladders[2 * i], inputs[2 * i]);
        if (2 * i + 1 < count)
            b = startLane(*ladders[2 * i + 1], inputs[2 * i + 1]);
        n.u.p[i] = _mm_set_pd(b.u, a.u);
        n.y1.p[i] = _mm_set_pd(b.y1, a.y1);
        n.y2.p[i] = _mm_set_pd(b.y2, a.y2);
        n.y3.p[i] = _mm_set_pd(b.y3, a.y3);
        n.y4.p[i] = _mm_set_pd(b.y4, a.y4);
        n.s1.p[i] = _mm_set_pd(b.s1, a.s1);
        n.s2.p[i] = _mm_set_pd(b.s2, a.s2);
        n.s3.p[i] = _mm_set_pd(b.s3, a.s3);
        n.s4.p[i] = _mm_set_pd(b.s4, a.s4);
        n.g.p[i] = _mm_set_pd(b.g, a.g);
        n.k.p[i] = _mm_set_pd(b.k, a.k);
        n.drive.p[i] = _mm_set_pd(b.drive, a.drive);
        n.solving.p[i] = _mm_castsi128_pd(_mm_set_epi64x(2 * i + 1 < count ? -1 : 0, 2 * i < count ? -1 : 0));
    }
}

template <int N>
void finishLanes(LadderCircuit* const* ladders, const NewtonLanes<N>& n, int count, double* outputs) noexcept
{
    alignas(16) double v[12][2 * N];
    const Lanes<N>* fields[12] = {&n.u, &n.y1, &n.y2, &n.y3, &n.y4, &n.s1, &n.s2, &n.s3, &n.s4, &n.g, &n.k, &n.drive};
    for (int f = 0; f < 12; ++f)
        for (int i = 0; i < N; ++i)
            _mm_store_pd(&v[f][2 * i], fields[f]->p[i]);
    for (int l = 0; l < count && l < 2 * N; ++l) {
        const NewtonLane one{v[0][l], v[1][l], v[2][l],  v[3][l],  v[4][l],  v[5][l], v[6][l],
                             v[7][l], v[8][l], v[9][l], v[10][l], v[11][l], false};
        outputs[l] = finishLane(*ladders[l], one);
    }
}

// Up to 2 N ladders in one set of lanes.
template <int N>
void tickLaneSet(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                 double* outputs) noexcept
{
    const CurveTable& table = tanhCurve();
    NewtonLanes<N> n;
    startLanes(n, ladders, inputs, count);
    for (int iteration = 0; iteration < maxIterations && anySolving(n); ++iteration)
        newtonStepLanes(n, table);
    finishLanes(ladders, n, count, outputs);
}

// Up to 4 N ladders in two sets of lanes stepped in turn: more pairs in one
// set would run out of registers.
template <int N>
void tickTwoLaneSets(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                     double* outputs) noexcept
{
    const CurveTable& table = tanhCurve();
    NewtonLanes<N> first;
    NewtonLanes<N> second;
    startLanes(first, ladders, inputs, count);
    startLanes(second, ladders + 2 * N, inputs + 2 * N, count - 2 * N);
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        const bool firstSolving = anySolving(first);
        const bool secondSolving = anySolving(second);
        if (!firstSolving && !secondSolving)
            break;
        if (firstSolving)
            newtonStepLanes(first, table);
        if (secondSolving)
            newtonStepLanes(second, table);
    }
    finishLanes(ladders, first, count, outputs);
    finishLanes(ladders + 2 * N, second, count - 2 * N, outputs + 2 * N);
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
    count = count < maxLanes ? count : maxLanes;
#if defined(__SSE2__)
    if (count == 1)
        outputs[0] = ladders[0]->tick(inputs[0], maxIterations);
    else if (count == 2)
        tickLaneSet<1>(ladders, inputs, count, maxIterations, outputs);
    else if (count <= 4)
        tickLaneSet<2>(ladders, inputs, count, maxIterations, outputs);
    else
        tickTwoLaneSets<2>(ladders, inputs, count, maxIterations, outputs);
#else
    for (int l = 0; l < count; ++l)
        outputs[l] = ladders[l]->tick(inputs[l], maxIterations);
#endif
}

} // namespace ov25
