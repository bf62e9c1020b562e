#pragma once

#include <cstddef>

#include "modules/shared/InstructionSet.h"
#include "modules/voice/Exp2Curve.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ov25 {

#if defined(__x86_64__) || defined(__i386__)
// Exp2Curve of four arguments at once, one per lane of a vector register, for
// code compiled with fused multiply-add (and so with 256-bit registers). Each
// lane takes the scalar curve's steps (truncation, segment index capped at the
// last one, three fused multiply-adds, the exponent field as the scale), so
// lane j is exp2Curve(v[j]) bit for bit. A lane outside [-64, 64] or not a
// number sends all four to the scalar curve. `table` is Exp2Curve::segments().
// Callable only from code compiled for fused multiply-add (OV25_TARGET_FMA).
OV25_TARGET_FMA inline __m256d exp2CurveFour(const Exp2CurveSegment* table, __m256d v) noexcept
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    // Ordered compare: false for NaN, as !(|x| <= 64) is true for it.
    if (_mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(64.0), _CMP_LE_OQ)) != 0xF) {
        alignas(32) double x[4];
        _mm256_store_pd(x, v);
        return _mm256_setr_pd(exp2Curve(x[0]), exp2Curve(x[1]), exp2Curve(x[2]), exp2Curve(x[3]));
    }
    // floor(x): truncation, one down where that landed above x.
    const __m256d truncated = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v));
    const __m256d above = _mm256_cmp_pd(truncated, v, _CMP_GT_OQ);
    const __m256d whole = _mm256_sub_pd(truncated, _mm256_and_pd(above, _mm256_set1_pd(1.0)));
    const __m128i n = _mm256_cvttpd_epi32(whole);
    const __m256d u = _mm256_mul_pd(_mm256_sub_pd(v, whole), _mm256_set1_pd(256.0));
    const __m128i i = _mm_min_epi32(_mm256_cvttpd_epi32(u), _mm_set1_epi32(Exp2Curve::kSegments - 1));
    const __m256d t = _mm256_sub_pd(u, _mm256_cvtepi32_pd(i));

    // The four segments' coefficients, turned into one vector per coefficient.
    alignas(16) int index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), i);
    const __m256d s0 = _mm256_loadu_pd(&table[index[0]].c0);
    const __m256d s1 = _mm256_loadu_pd(&table[index[1]].c0);
    const __m256d s2 = _mm256_loadu_pd(&table[index[2]].c0);
    const __m256d s3 = _mm256_loadu_pd(&table[index[3]].c0);
    const __m256d lo01 = _mm256_unpacklo_pd(s0, s1);  // c0 c0 | c2 c2 of segments 0, 1
    const __m256d hi01 = _mm256_unpackhi_pd(s0, s1);  // c1 c1 | c3 c3
    const __m256d lo23 = _mm256_unpacklo_pd(s2, s3);
    const __m256d hi23 = _mm256_unpackhi_pd(s2, s3);
    const __m256d c0 = _mm256_permute2f128_pd(lo01, lo23, 0x20);
    const __m256d c2 = _mm256_permute2f128_pd(lo01, lo23, 0x31);
    const __m256d c1 = _mm256_permute2f128_pd(hi01, hi23, 0x20);
    const __m256d c3 = _mm256_permute2f128_pd(hi01, hi23, 0x31);
    const __m256d r = _mm256_fmadd_pd(t, _mm256_fmadd_pd(t, _mm256_fmadd_pd(t, c3, c2), c1), c0);

    // 2^n from the exponent field, n within [-64, 64].
    const __m128i biased = _mm_add_epi32(n, _mm_set1_epi32(1023));
    const __m128i low = _mm_slli_epi64(_mm_cvtepi32_epi64(biased), 52);
    const __m128i high = _mm_slli_epi64(_mm_cvtepi32_epi64(_mm_unpackhi_epi64(biased, biased)), 52);
    const __m256d scale = _mm256_set_m128d(_mm_castsi128_pd(high), _mm_castsi128_pd(low));
    return _mm256_mul_pd(r, scale);
}
#endif

}  // namespace ov25
