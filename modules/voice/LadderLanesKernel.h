#pragma once
// The Newton step of LadderLanes written once over a vector type. Included by
// the file of each instruction set with its own `Ops` (defined there with
// internal linkage, so each set's code stays in its own object). Nothing here
// is a plain inline function: every function is a template on Ops.
//
// Ops provides V (a register of Ops::width doubles), set1, add, sub, mul, div,
// andBits, andNotBits (~a & b), orBits, less (all ones where a < b), maxOf and
// minOf (the maxpd/minpd rules: a > b ? a : b and a < b ? a : b), signMask,
// load, store and tanh (curveTanh on every lane).

#include "modules/voice/LadderLanes.h"

namespace ov25::ladder_lanes {

template <class Ops, int N>
struct Vectors
{
    typename Ops::V v[N];
};

template <class Ops, int N, class Op>
[[gnu::always_inline]] inline Vectors<Ops, N> zip(const Vectors<Ops, N>& a, const Vectors<Ops, N>& b, Op op) noexcept
{
    Vectors<Ops, N> r;
    for (int i = 0; i < N; ++i)
        r.v[i] = op(a.v[i], b.v[i]);
    return r;
}

template <class Ops, int N>
[[gnu::always_inline]] inline Vectors<Ops, N> splat(double x) noexcept
{
    Vectors<Ops, N> r;
    for (int i = 0; i < N; ++i)
        r.v[i] = Ops::set1(x);
    return r;
}

template <class Ops, int N>
[[gnu::always_inline]] inline Vectors<Ops, N> operator+(const Vectors<Ops, N>& a, const Vectors<Ops, N>& b) noexcept
{
    return zip(a, b, [](typename Ops::V x, typename Ops::V y) { return Ops::add(x, y); });
}

template <class Ops, int N>
[[gnu::always_inline]] inline Vectors<Ops, N> operator-(const Vectors<Ops, N>& a, const Vectors<Ops, N>& b) noexcept
{
    return zip(a, b, [](typename Ops::V x, typename Ops::V y) { return Ops::sub(x, y); });
}

template <class Ops, int N>
[[gnu::always_inline]] inline Vectors<Ops, N> operator*(const Vectors<Ops, N>& a, const Vectors<Ops, N>& b) noexcept
{
    return zip(a, b, [](typename Ops::V x, typename Ops::V y) { return Ops::mul(x, y); });
}

template <class Ops, int N>
[[gnu::always_inline]] inline Vectors<Ops, N> operator/(const Vectors<Ops, N>& a, const Vectors<Ops, N>& b) noexcept
{
    return zip(a, b, [](typename Ops::V x, typename Ops::V y) { return Ops::div(x, y); });
}

template <class Ops, int N>
[[gnu::always_inline]] inline Vectors<Ops, N> operator&(const Vectors<Ops, N>& a, const Vectors<Ops, N>& b) noexcept
{
    return zip(a, b, [](typename Ops::V x, typename Ops::V y) { return Ops::andBits(x, y); });
}

// All ones where |v| < bound (never for NaN).
template <class Ops, int N>
[[gnu::always_inline]] inline Vectors<Ops, N> magnitudeBelow(const Vectors<Ops, N>& v, double bound) noexcept
{
    const typename Ops::V sign = Ops::signMask();
    const typename Ops::V b = Ops::set1(bound);
    Vectors<Ops, N> r;
    for (int i = 0; i < N; ++i)
        r.v[i] = Ops::less(Ops::andNotBits(sign, v.v[i]), b);
    return r;
}

// mask ? whereSet : whereClear, lane by lane.
template <class Ops, int N>
[[gnu::always_inline]] inline Vectors<Ops, N> select(const Vectors<Ops, N>& mask, const Vectors<Ops, N>& whereSet,
                                                     const Vectors<Ops, N>& whereClear) noexcept
{
    Vectors<Ops, N> r;
    for (int i = 0; i < N; ++i)
        r.v[i] = Ops::orBits(Ops::andBits(mask.v[i], whereSet.v[i]), Ops::andNotBits(mask.v[i], whereClear.v[i]));
    return r;
}

template <class Ops, int N>
[[gnu::always_inline]] inline Vectors<Ops, N> tanhOf(const CurveSegment* table, const Vectors<Ops, N>& x) noexcept
{
    Vectors<Ops, N> r;
    for (int i = 0; i < N; ++i)
        r.v[i] = Ops::tanh(table, x.v[i]);
    return r;
}

template <class Ops, int N>
struct Unknowns
{
    Vectors<Ops, N> u, y1, y2, y3, y4;
    Vectors<Ops, N> s1, s2, s3, s4;
    Vectors<Ops, N> g, k, drive;
    Vectors<Ops, N> solving;
};

// One Newton step on every lane, applied where a lane is still solving
// (LadderCircuit's newtonStep, line by line).
template <class Ops, int N>
[[gnu::always_inline]] inline void newtonStep(Unknowns<Ops, N>& n, const CurveSegment* table) noexcept
{
    using L = Vectors<Ops, N>;
    const L one = splat<Ops, N>(1.0);
    const L g = n.g;
    const L k = n.k;
    const L tu = tanhOf(table, n.u);
    const L t1 = tanhOf(table, n.y1);
    const L t2 = tanhOf(table, n.y2);
    const L t3 = tanhOf(table, n.y3);
    const L t4 = tanhOf(table, n.y4);
    const L m1 = g * (one - tu * tu);
    const L m2 = g * (one - t1 * t1);
    const L m3 = g * (one - t2 * t2);
    const L m4 = g * (one - t3 * t3);
    const L D1 = one + m2;
    const L D2 = one + m3;
    const L D3 = one + m4;
    const L D4 = one + g * (one - t4 * t4);
    const L n1 = n.s1 + g * (tu - t1) - n.y1;
    const L n2 = n.s2 + g * (t1 - t2) - n.y2;
    const L n3 = n.s3 + g * (t2 - t3) - n.y3;
    const L n4 = n.s4 + g * (t3 - t4) - n.y4;

    const L E2 = D1 * D2;
    const L E3 = E2 * D3;
    const L E4 = E3 * D4;
    const L N2 = n2 * D1 + m2 * n1;
    const L N3 = n3 * E2 + m3 * N2;
    const L N4 = n4 * E3 + m4 * N3;
    const L M2 = m1 * m2;
    const L M3 = M2 * m3;
    const L M4 = M3 * m4;

    L du = ((n.drive - k * n.y4 - n.u) * E4 - k * N4) / (E4 + k * M4);
    // max(-2, du) is -2 > du ? -2 : du and min(2, du) is 2 < du ? 2 : du: the
    // scalar clamp, a NaN passing through.
    du = zip(splat<Ops, N>(-2.0), du, [](typename Ops::V x, typename Ops::V y) { return Ops::maxOf(x, y); });
    du = zip(splat<Ops, N>(2.0), du, [](typename Ops::V x, typename Ops::V y) { return Ops::minOf(x, y); });
    const L R4 = one / E4;
    const L R3 = R4 * D4;
    const L R2 = R3 * D3;
    const L R1 = R2 * D2;
    const L dy1 = (n1 + m1 * du) * R1;
    const L dy2 = (N2 + M2 * du) * R2;
    const L dy3 = (N3 + M3 * du) * R3;
    const L dy4 = (N4 + M4 * du) * R4;
    const L solving = n.solving;
    n.u = select(solving, n.u + du, n.u);
    n.y1 = select(solving, n.y1 + dy1, n.y1);
    n.y2 = select(solving, n.y2 + dy2, n.y2);
    n.y3 = select(solving, n.y3 + dy3, n.y3);
    n.y4 = select(solving, n.y4 + dy4, n.y4);

    const L converged = magnitudeBelow(du, 1e-7) & magnitudeBelow(dy1, 1e-7) & magnitudeBelow(dy2, 1e-7)
                        & magnitudeBelow(dy3, 1e-7) & magnitudeBelow(dy4, 1e-7);
    n.solving = zip(converged, solving, [](typename Ops::V c, typename Ops::V s) { return Ops::andNotBits(c, s); });
}

template <class Ops, int N>
[[gnu::always_inline]] inline bool anySolving(const Unknowns<Ops, N>& n) noexcept
{
    int bits = 0;
    for (int i = 0; i < N; ++i)
        bits |= Ops::anyBits(n.solving.v[i]);
    return bits != 0;
}

template <class Ops, int N>
[[gnu::always_inline]] inline void loadAll(Vectors<Ops, N>& to, const double* from) noexcept
{
    for (int i = 0; i < N; ++i)
        to.v[i] = Ops::load(from + i * Ops::width);
}

template <class Ops, int N>
[[gnu::always_inline]] inline void storeAll(double* to, const Vectors<Ops, N>& from) noexcept
{
    for (int i = 0; i < N; ++i)
        Ops::store(to + i * Ops::width, from.v[i]);
}

template <class Ops, int N>
[[gnu::always_inline]] inline void load(Unknowns<Ops, N>& n, const LadderLanes& lanes, int first) noexcept
{
    loadAll(n.u, lanes.u + first);
    loadAll(n.y1, lanes.y1 + first);
    loadAll(n.y2, lanes.y2 + first);
    loadAll(n.y3, lanes.y3 + first);
    loadAll(n.y4, lanes.y4 + first);
    loadAll(n.s1, lanes.s1 + first);
    loadAll(n.s2, lanes.s2 + first);
    loadAll(n.s3, lanes.s3 + first);
    loadAll(n.s4, lanes.s4 + first);
    loadAll(n.g, lanes.g + first);
    loadAll(n.k, lanes.k + first);
    loadAll(n.drive, lanes.drive + first);
    loadAll(n.solving, reinterpret_cast<const double*>(lanes.solving + first));
}

// Only the unknowns change while solving.
template <class Ops, int N>
[[gnu::always_inline]] inline void store(LadderLanes& lanes, const Unknowns<Ops, N>& n, int first) noexcept
{
    storeAll(lanes.u + first, n.u);
    storeAll(lanes.y1 + first, n.y1);
    storeAll(lanes.y2 + first, n.y2);
    storeAll(lanes.y3 + first, n.y3);
    storeAll(lanes.y4 + first, n.y4);
}

// Lanes [first, first + N width) solved as one set of N registers.
template <class Ops, int N>
void solveSet(LadderLanes& lanes, int first, int maxIterations, const CurveSegment* table) noexcept
{
    Unknowns<Ops, N> n;
    load(n, lanes, first);
    for (int iteration = 0; iteration < maxIterations && anySolving(n); ++iteration)
        newtonStep(n, table);
    store(lanes, n, first);
}

// Two sets stepped in turn: more registers in one set than N would spill.
template <class Ops, int N>
void solveTwoSets(LadderLanes& lanes, int maxIterations, const CurveSegment* table) noexcept
{
    Unknowns<Ops, N> a;
    Unknowns<Ops, N> b;
    load(a, lanes, 0);
    load(b, lanes, N * Ops::width);
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        const bool aSolving = anySolving(a);
        const bool bSolving = anySolving(b);
        if (!aSolving && !bSolving)
            break;
        if (aSolving)
            newtonStep(a, table);
        if (bSolving)
            newtonStep(b, table);
    }
    store(lanes, a, 0);
    store(lanes, b, N * Ops::width);
}

} // namespace ov25::ladder_lanes
