#pragma once

#include "modules/voice/Decimator.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov25 {

// `Decimator::outputFolded` with the same bits, for the filters' hot loops:
// its four running sums are held two to an SSE2 register, so each step of
// four taps is two contiguous loads of the older samples, two of their
// mirrored partners (lanes swapped), two additions, two multiplications and
// two accumulations; the tail and the closing sum are the scalar ones.
template <int Factor, int Taps>
[[gnu::always_inline]] inline float foldedOutput(const Decimator<Factor, Taps>& decimator) noexcept
{
#if defined(__SSE2__)
    constexpr int centre = (Taps - 1) / 2;
    const double* h = decimator.coefficients();
    const double* x = decimator.history().data() + decimator.position();
    __m128d s01 = _mm_setzero_pd();
    __m128d s23 = _mm_setzero_pd();
    int m = 0;
    for (; m + 4 <= centre; m += 4) {
        // Lane k of the partners holds x[Taps - 1 - m - k].
        const __m128d far01 = _mm_loadu_pd(x + Taps - 2 - m);
        const __m128d far23 = _mm_loadu_pd(x + Taps - 4 - m);
        const __m128d pair01 = _mm_add_pd(_mm_loadu_pd(x + m), _mm_shuffle_pd(far01, far01, 1));
        const __m128d pair23 = _mm_add_pd(_mm_loadu_pd(x + m + 2), _mm_shuffle_pd(far23, far23, 1));
        s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_loadu_pd(h + m), pair01));
        s23 = _mm_add_pd(s23, _mm_mul_pd(_mm_loadu_pd(h + m + 2), pair23));
    }
    double s0 = _mm_cvtsd_f64(s01);
    const double s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s01, s01));
    const double s2 = _mm_cvtsd_f64(s23);
    const double s3 = _mm_cvtsd_f64(_mm_unpackhi_pd(s23, s23));
    for (; m < centre; ++m)
        s0 += h[m] * (x[m] + x[Taps - 1 - m]);
    return static_cast<float>((s0 + s1) + (s2 + s3) + h[centre] * x[centre]);
#else
    return decimator.outputFolded();
#endif
}

// The folded outputs of several decimators. Each is its own short chains of
// additions, so the processor works on several of them at once.
template <int Factor, int Taps>
void decimatorOutputs(const Decimator<Factor, Taps>* const* decimators, int count, float* outputs) noexcept
{
    for (int d = 0; d < count; ++d)
        outputs[d] = foldedOutput(*decimators[d]);
}

}  // namespace ov25
