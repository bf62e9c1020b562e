// Compiled with AVX enabled (see modules/CMakeLists.txt) and called only on
// processors that have it. Uses nothing inline from other headers: a shared
// inline function compiled here could be the copy the linker keeps for every
// caller.
#include "modules/voice/LadderLanes.h"

#include "modules/shared/TanhCurves.h"
#include "modules/voice/LadderCircuit.h"
#include "modules/voice/LadderLanesKernel.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__SSE2__)

namespace ov25 {

namespace {

// Four lanes in one AVX register.
struct AvxOps
{
    using V = __m256d;
    static constexpr int width = 4;

    static V set1(double x) noexcept { return _mm256_set1_pd(x); }
    static V add(V a, V b) noexcept { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) noexcept { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) noexcept { return _mm256_mul_pd(a, b); }
    static V div(V a, V b) noexcept { return _mm256_div_pd(a, b); }
    static V andBits(V a, V b) noexcept { return _mm256_and_pd(a, b); }
    static V andNotBits(V a, V b) noexcept { return _mm256_andnot_pd(a, b); }
    static V orBits(V a, V b) noexcept { return _mm256_or_pd(a, b); }
    // The predicate of SSE2's cmpltpd.
    static V less(V a, V b) noexcept { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
    static V maxOf(V a, V b) noexcept { return _mm256_max_pd(a, b); }
    static V minOf(V a, V b) noexcept { return _mm256_min_pd(a, b); }
    static V signMask() noexcept { return _mm256_set1_pd(-0.0); }
    static int anyBits(V a) noexcept { return _mm256_movemask_pd(a); }
    static V loadUnaligned(const double* p) noexcept { return _mm256_loadu_pd(p); }
    static void store(double* p, V a) noexcept { _mm256_store_pd(p, a); }
    static V laneIndices() noexcept { return _mm256_set_pd(3.0, 2.0, 1.0, 0.0); }
    template <class Field>
    static V gather(LadderCircuit* const* ladders, Field field) noexcept
    {
        return _mm256_set_pd(field(*ladders[3]), field(*ladders[2]), field(*ladders[1]), field(*ladders[0]));
    }

    // curveTanh on four lanes, as Sse2Ops::tanh on two (no clamp of the index
    // either).
    static V tanh(const CurveSegment* table, V v) noexcept
    {
        const V a = _mm256_andnot_pd(signMask(), v);
        if (_mm256_movemask_pd(_mm256_cmp_pd(a, _mm256_set1_pd(curveLimit), _CMP_LT_OS)) != 15) [[unlikely]] {
            alignas(32) double lanes[4];
            _mm256_store_pd(lanes, v);
            for (double& lane : lanes)
                lane = LadderLanes::tanhOutsideTable(lane);
            return _mm256_load_pd(lanes);
        }
        const V scaled = _mm256_mul_pd(_mm256_set1_pd(curveSegmentsPerUnit), a);
        const __m128i index = _mm256_cvttpd_epi32(scaled);
        const V t = _mm256_sub_pd(scaled, _mm256_cvtepi32_pd(index));
        // Each segment is c0 c1 c2 c3: four rows, transposed into columns.
        const V s0 = _mm256_loadu_pd(&table[_mm_cvtsi128_si32(index)].c0);
        const V s1 = _mm256_loadu_pd(&table[_mm_extract_epi32(index, 1)].c0);
        const V s2 = _mm256_loadu_pd(&table[_mm_extract_epi32(index, 2)].c0);
        const V s3 = _mm256_loadu_pd(&table[_mm_extract_epi32(index, 3)].c0);
        const V even01 = _mm256_unpacklo_pd(s0, s1);  // s0c0 s1c0 s0c2 s1c2
        const V odd01 = _mm256_unpackhi_pd(s0, s1);   // s0c1 s1c1 s0c3 s1c3
        const V even23 = _mm256_unpacklo_pd(s2, s3);
        const V odd23 = _mm256_unpackhi_pd(s2, s3);
        const V c0 = _mm256_permute2f128_pd(even01, even23, 0x20);
        const V c2 = _mm256_permute2f128_pd(even01, even23, 0x31);
        const V c1 = _mm256_permute2f128_pd(odd01, odd23, 0x20);
        const V c3 = _mm256_permute2f128_pd(odd01, odd23, 0x31);
        const V y = _mm256_add_pd(
            c0, _mm256_mul_pd(t, _mm256_add_pd(c1, _mm256_mul_pd(t, _mm256_add_pd(c2, _mm256_mul_pd(t, c3))))));
        const V negative = _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_LT_OS);
        return _mm256_xor_pd(y, _mm256_and_pd(negative, signMask()));
    }
};

}  // namespace

void LadderLanes::tickWide(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                           double* outputs) noexcept
{
    const CurveSegment* table = tanhSegments();
    if (count <= 4)
        ladder_lanes::solveSet<AvxOps, 1>(ladders, inputs, count, maxIterations, table, outputs);
    else
        ladder_lanes::solveSet<AvxOps, 2>(ladders, inputs, count, maxIterations, table, outputs);
}

}  // namespace ov25

#endif
