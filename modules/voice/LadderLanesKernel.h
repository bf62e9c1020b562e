#pragma once
// The Newton step of LadderLanes written once over a vector type. Included by
// the file of each instruction set with its own `Ops` (defined there with
// internal linkage, so each set's code stays in its own object). Nothing here
// is a plain inline function: every function is a template on Ops.
//
// Ops provides V (a register of Ops::width doubles), set1, add, sub, mul, div,
// andBits, andNotBits (~a & b), orBits, less (all ones where a < b), maxOf and
// minOf (the maxpd/minpd rules: a > b ? a : b and a < b ? a : b), signMask,
// laneIndices (0, 1, ...), gather (a value of each of width ladders), store
// and tanh (curveTanh on every lane).

#include "modules/voice/LadderCircuit.h"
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

// One value of each of the set's ladders, lane by lane.
template <class Ops, int N, class Field>
[[gnu::always_inline]] inline Vectors<Ops, N> gather(LadderCircuit* const* ladders, Field field) noexcept
{
    Vectors<Ops, N> r;
    for (int i = 0; i < N; ++i)
        r.v[i] = Ops::gather(ladders + i * Ops::width, field);
    return r;
}

// The line through the last two solutions, as LadderCircuit's start.
template <class Ops, int N>
[[gnu::always_inline]] inline Vectors<Ops, N> predicted(const Vectors<Ops, N>& last,
                                                        const Vectors<Ops, N>& earlier) noexcept
{
    return splat<Ops, N>(2.0) * last - earlier;
}

// The set's lanes loaded from their ladders and inputs; lanes from `count`
// on rest.
template <class Ops, int N>
[[gnu::always_inline]] inline void load(Unknowns<Ops, N>& n, LadderCircuit* const* ladders, const double* inputs,
                                        int count) noexcept
{
    using C = const LadderCircuit&;
    n.u = predicted(gather<Ops, N>(ladders, [](C c) { return c.inputNode; }),
                    gather<Ops, N>(ladders, [](C c) { return c.earlierInputNode; }));
    n.y1 = predicted(gather<Ops, N>(ladders, [](C c) { return c.stages[0]; }),
                     gather<Ops, N>(ladders, [](C c) { return c.earlierStages[0]; }));
    n.y2 = predicted(gather<Ops, N>(ladders, [](C c) { return c.stages[1]; }),
                     gather<Ops, N>(ladders, [](C c) { return c.earlierStages[1]; }));
    n.y3 = predicted(gather<Ops, N>(ladders, [](C c) { return c.stages[2]; }),
                     gather<Ops, N>(ladders, [](C c) { return c.earlierStages[2]; }));
    n.y4 = predicted(gather<Ops, N>(ladders, [](C c) { return c.stages[3]; }),
                     gather<Ops, N>(ladders, [](C c) { return c.earlierStages[3]; }));
    n.s1 = gather<Ops, N>(ladders, [](C c) { return c.memories[0]; });
    n.s2 = gather<Ops, N>(ladders, [](C c) { return c.memories[1]; });
    n.s3 = gather<Ops, N>(ladders, [](C c) { return c.memories[2]; });
    n.s4 = gather<Ops, N>(ladders, [](C c) { return c.memories[3]; });
    n.g = gather<Ops, N>(ladders, [](C c) { return c.integratorGain; });
    n.k = gather<Ops, N>(ladders, [](C c) { return c.feedback; });
    Vectors<Ops, N> x;
    for (int i = 0; i < N; ++i)
        x.v[i] = Ops::loadUnaligned(inputs + i * Ops::width);
    n.drive = gather<Ops, N>(ladders, [](C c) { return c.inputGain; }) * x;
    const double resting = static_cast<double>(count);
    for (int i = 0; i < N; ++i)
        n.solving.v[i] =
            Ops::less(Ops::add(Ops::laneIndices(), Ops::set1(static_cast<double>(i * Ops::width))), Ops::set1(resting));
}

// The set's solutions stored back into their ladders as LadderCircuit::tick
// stores one (a lane that is not finite or leaves |y| < 8 clears its ladder
// and gives 0), and the outputs of the lanes before `count`.
template <class Ops, int N>
[[gnu::always_inline]] inline void finish(const Unknowns<Ops, N>& n, LadderCircuit* const* ladders, int count,
                                          double* outputs) noexcept
{
    using L = Vectors<Ops, N>;
    const L valid = magnitudeBelow(n.u, __builtin_inf()) & magnitudeBelow(n.y1, 8.0) & magnitudeBelow(n.y2, 8.0)
                    & magnitudeBelow(n.y3, 8.0) & magnitudeBelow(n.y4, 8.0);
    const L two = splat<Ops, N>(2.0);
    const L m1 = two * n.y1 - n.s1;
    const L m2 = two * n.y2 - n.s2;
    const L m3 = two * n.y3 - n.s3;
    const L m4 = two * n.y4 - n.s4;
    const L out = n.y4 * (splat<Ops, N>(1.0) + splat<Ops, N>(0.35) * n.k);
    // Below 1e-25 in magnitude a memory becomes +0.
    const auto flushed = [](const L& m) {
        const L tiny = magnitudeBelow(m, 1e-25);
        L r;
        for (int i = 0; i < N; ++i)
            r.v[i] = Ops::andNotBits(tiny.v[i], m.v[i]);
        return r;
    };
    constexpr int lanes = N * Ops::width;
    alignas(32) double values[11][lanes];
    const L* const rows[11] = {&n.u, &n.y1, &n.y2, &n.y3, &n.y4, &out, &valid};
    for (int r = 0; r < 7; ++r)
        for (int i = 0; i < N; ++i)
            Ops::store(values[r] + i * Ops::width, rows[r]->v[i]);
    const L memories[4] = {flushed(m1), flushed(m2), flushed(m3), flushed(m4)};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < N; ++i)
            Ops::store(values[7 + r] + i * Ops::width, memories[r].v[i]);

    const int stored = count < lanes ? count : lanes;
    for (int l = 0; l < stored; ++l) {
        LadderCircuit& ladder = *ladders[l];
        if (values[6][l] == 0.0) {
            ladder.clearState();
            outputs[l] = 0.0;
            continue;
        }
        ladder.earlierInputNode = ladder.inputNode;
        ladder.inputNode = values[0][l];
        for (int s = 0; s < 4; ++s) {
            ladder.earlierStages[s] = ladder.stages[s];
            ladder.stages[s] = values[1 + s][l];
            ladder.memories[s] = values[7 + s][l];
        }
        outputs[l] = values[5][l];
    }
}

// Lanes [0, N width) solved as one set of N registers.
template <class Ops, int N>
void solveSet(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
              const CurveSegment* table, double* outputs) noexcept
{
    Unknowns<Ops, N> n;
    load(n, ladders, inputs, count);
    for (int iteration = 0; iteration < maxIterations && anySolving(n); ++iteration)
        newtonStep(n, table);
    finish(n, ladders, count, outputs);
}

// Two sets stepped in turn: more registers in one set than N would spill.
template <class Ops, int N>
void solveTwoSets(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                  const CurveSegment* table, double* outputs) noexcept
{
    constexpr int half = N * Ops::width;
    Unknowns<Ops, N> a;
    Unknowns<Ops, N> b;
    load(a, ladders, inputs, count);
    load(b, ladders + half, inputs + half, count - half);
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
    finish(a, ladders, count, outputs);
    finish(b, ladders + half, count - half, outputs + half);
}

}  // namespace ov25::ladder_lanes
