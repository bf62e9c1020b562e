#pragma once

#include "modules/voice/Decimator.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov25 {

// `output` of several decimators of one kind at once, with the same bits as
// one call each. A lone dot product is one chain of Taps dependent additions;
// here each pair of decimators takes one SSE2 register and up to four pairs'
// sums run side by side, every lane adding the same products in the same order.
template <int Factor, int Taps>
void decimatorOutputs(const Decimator<Factor, Taps>* const* decimators, int count, float* outputs) noexcept
{
    int first = 0;
#if defined(__SSE2__)
    while (count - first >= 2) {
        const double* h = decimators[first]->coefficients();
        const int pairs = (count - first) / 2 < 4 ? (count - first) / 2 : 4;
        bool shared = true;
        for (int d = first + 1; d < first + 2 * pairs; ++d)
            shared = shared && decimators[d]->coefficients() == h;
        if (!shared)
            break;
        const double* x[8];
        for (int d = 0; d < 2 * pairs; ++d)
            x[d] = decimators[first + d]->history().data() + decimators[first + d]->position();
        __m128d y[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
        if (pairs == 4) {
            for (int j = 0; j < Taps; ++j) {
                const __m128d hj = _mm_set1_pd(h[j]);
                for (int p = 0; p < 4; ++p)
                    y[p] = _mm_add_pd(y[p], _mm_mul_pd(hj, _mm_set_pd(x[2 * p + 1][j], x[2 * p][j])));
            }
        } else if (pairs >= 2) {
            for (int j = 0; j < Taps; ++j) {
                const __m128d hj = _mm_set1_pd(h[j]);
                for (int p = 0; p < 2; ++p)
                    y[p] = _mm_add_pd(y[p], _mm_mul_pd(hj, _mm_set_pd(x[2 * p + 1][j], x[2 * p][j])));
            }
            if (pairs == 3) {
                for (int j = 0; j < Taps; ++j)
                    y[2] = _mm_add_pd(y[2], _mm_mul_pd(_mm_set1_pd(h[j]), _mm_set_pd(x[5][j], x[4][j])));
            }
        } else {
            for (int j = 0; j < Taps; ++j)
                y[0] = _mm_add_pd(y[0], _mm_mul_pd(_mm_set1_pd(h[j]), _mm_set_pd(x[1][j], x[0][j])));
        }
        for (int p = 0; p < pairs; ++p) {
            // cvtpd2ps rounds each lane as the scalar conversion does.
            alignas(16) float narrowed[4];
            _mm_store_ps(narrowed, _mm_cvtpd_ps(y[p]));
            outputs[first + 2 * p] = narrowed[0];
            outputs[first + 2 * p + 1] = narrowed[1];
        }
        first += 2 * pairs;
    }
#endif
    for (int d = first; d < count; ++d)
        outputs[d] = decimators[d]->output();
}

} // namespace ov25
