/*
 * Solves several LadderCircuit ladders side by side with SSE2 doubles, two lanes per register.
 * Sse2Ops supplies the vector operations that the ladder_lanes kernel templates are written
 * against, including a table-driven tanh that gives curveTanh's results. tick sends requests for
 * more than two lanes to tickWide when advancedVectorsAvailable reports support. Otherwise
 * tickBaseline picks a solveSet or solveTwoSets instantiation by lane count. The whole file
 * compiles only where SSE2 is enabled.
 */
#include "modules/voice/LadderLanes.h"

#include "modules/shared/InstructionSet.h"
#include "modules/voice/LadderCircuit.h"
#include "modules/shared/TanhCurves.h"
#include "modules/voice/LadderLanesKernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)

namespace ov25 {

namespace {

// Two lanes in one SSE2 register.
struct Sse2Ops
{
    using V = __m128d;
    // Two doubles fill one 128-bit register.
    static constexpr int width = 2;

    static V set1(double x) noexcept { return _mm_set1_pd(x); }
    static V add(V a, V b) noexcept { return _mm_add_pd(a, b); }
    static V sub(V a, V b) noexcept { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) noexcept { return _mm_mul_pd(a, b); }
    static V div(V a, V b) noexcept { return _mm_div_pd(a, b); }
    static V andBits(V a, V b) noexcept { return _mm_and_pd(a, b); }
    static V andNotBits(V a, V b) noexcept { return _mm_andnot_pd(a, b); }
    static V orBits(V a, V b) noexcept { return _mm_or_pd(a, b); }
    static V less(V a, V b) noexcept { return _mm_cmplt_pd(a, b); }
    static V maxOf(V a, V b) noexcept { return _mm_max_pd(a, b); }
    static V minOf(V a, V b) noexcept { return _mm_min_pd(a, b); }
    // -0.0 has only the sign bit set, so andNot with it gives the absolute value and xor with it
    // flips the sign.
    static V signMask() noexcept { return _mm_set1_pd(-0.0); }
    // Returns one bit per lane, bit 0 for lane 0, taken from each lane's sign bit; an all-ones
    // comparison lane sets its bit.
    static int anyBits(V a) noexcept { return _mm_movemask_pd(a); }
    static V loadUnaligned(const double* p) noexcept { return _mm_loadu_pd(p); }
    // An aligned store, so p must sit on a 16-byte boundary.
    static void store(double* p, V a) noexcept { _mm_store_pd(p, a); }
    // _mm_set_pd takes the high lane first, so lane 0 holds 0.0 and lane 1 holds 1.0; gather keeps
    // the same order, with ladders[0] in lane 0.
    static V laneIndices() noexcept { return _mm_set_pd(1.0, 0.0); }
    template <class Field>
    static V gather(LadderCircuit* const* ladders, Field field) noexcept
    {
        return _mm_set_pd(field(*ladders[1]), field(*ladders[0]));
    }

    // curveTanh on both lanes. The sign flip is the negation's, so the table
    // path gives curveTanh's bits; a lane outside the table sends both through
    // curveTanh itself. Below 8, 256 |v| is below 2048 exactly, so the index
    // needs no clamp to the last segment.
    static V tanh(const CurveSegment* table, V v) noexcept
    {
        const V a = _mm_andnot_pd(signMask(), v);
        // A NaN fails the comparison as well, so it also takes the scalar path.
        if (_mm_movemask_pd(_mm_cmplt_pd(a, _mm_set1_pd(curveLimit))) != 3) [[unlikely]] {
            alignas(16) double lanes[2];
            _mm_store_pd(lanes, v);
            return _mm_set_pd(LadderLanes::tanhOutsideTable(lanes[1]), LadderLanes::tanhOutsideTable(lanes[0]));
        }
        const V scaled = _mm_mul_pd(_mm_set1_pd(curveSegmentsPerUnit), a);
        // Truncation picks the segment and t keeps the fraction within it: a scaled value of 3.25
        // gives segment 3 with t = 0.25.
        const __m128i index = _mm_cvttpd_epi32(scaled);
        const V t = _mm_sub_pd(scaled, _mm_cvtepi32_pd(index));
        // Each segment's four coefficients are read as two pairs starting at c0, so the load
        // relies on c0 to c3 lying next to each other.
        const double* first = &table[_mm_cvtsi128_si32(index)].c0;
        const double* second = &table[_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1))].c0;
        const V low0 = _mm_loadu_pd(first);       // c0 c1
        const V high0 = _mm_loadu_pd(first + 2);  // c2 c3
        const V low1 = _mm_loadu_pd(second);
        const V high1 = _mm_loadu_pd(second + 2);
        // The unpacks transpose the pairs, so each register holds one coefficient for both lanes.
        const V c0 = _mm_unpacklo_pd(low0, low1);
        const V c1 = _mm_unpackhi_pd(low0, low1);
        const V c2 = _mm_unpacklo_pd(high0, high1);
        const V c3 = _mm_unpackhi_pd(high0, high1);
        // Horner form of c0 + c1 t + c2 t^2 + c3 t^3.
        const V y = _mm_add_pd(c0, _mm_mul_pd(t, _mm_add_pd(c1, _mm_mul_pd(t, _mm_add_pd(c2, _mm_mul_pd(t, c3))))));
        // The comparison mask is all ones only in negative lanes, so the xor negates just those;
        // since tanh is odd, the value at |v| is enough, and -0.0 stays positive.
        return _mm_xor_pd(y, _mm_and_pd(_mm_cmplt_pd(v, _mm_setzero_pd()), signMask()));
    }
};

}  // namespace

double LadderLanes::tanhOutsideTable(double v) noexcept { return curveTanh(tanhCurve(), v); }

const CurveSegment* LadderLanes::tanhSegments() noexcept { return tanhCurve().data(); }

bool LadderLanes::wideAvailable() noexcept { return advancedVectorsAvailable(); }

void LadderLanes::tickBaseline(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                               double* outputs) noexcept
{
    const CurveSegment* table = tanhSegments();
    // Up to two ladders go through solveSet with 1, up to four through solveSet with 2, and any
    // larger count goes through solveTwoSets.
    if (count <= 2)
        ladder_lanes::solveSet<Sse2Ops, 1>(ladders, inputs, count, maxIterations, table, outputs);
    else if (count <= 4)
        ladder_lanes::solveSet<Sse2Ops, 2>(ladders, inputs, count, maxIterations, table, outputs);
    else
        ladder_lanes::solveTwoSets<Sse2Ops, 2>(ladders, inputs, count, maxIterations, table, outputs);
}

void LadderLanes::tick(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                       double* outputs) noexcept
{
    // Two lanes fill an SSE2 register; more go on AVX where there is one.
    static const bool wide = wideAvailable();
    // wide is computed once, on the first call. Two or fewer lanes fit one SSE2 register, so they
    // stay on the baseline path even when AVX is present.
    if (wide && count > 2)
        tickWide(ladders, inputs, count, maxIterations, outputs);
    else
        tickBaseline(ladders, inputs, count, maxIterations, outputs);
}

}  // namespace ov25

#endif
