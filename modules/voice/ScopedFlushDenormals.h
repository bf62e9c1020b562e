#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace ov25 {

// Sets flush-to-zero and denormals-are-zero for the calling thread's
// floating-point unit while it lives, and restores the previous mode on
// destruction. Recursive filters decaying into subnormals otherwise slow the
// processor down by orders of magnitude. Put one at every audio entry point and
// at the start of every worker thread; it is cheap enough per block.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept
    {
#if defined(__SSE__) || defined(__x86_64__)
        // MXCSR bit 15 flushes subnormal results to zero, bit 6 reads subnormal
        // operands as zero.
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u);
#elif defined(__aarch64__)
        // FPCR bit 24 (FZ) covers both directions on AArch64.
        unsigned long long fpcr;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
        saved = fpcr;
        fpcr |= (1ull << 24);
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    }

    ~ScopedFlushDenormals()
    {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr(saved);
#elif defined(__aarch64__)
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved));
#endif
    }

    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
#if defined(__SSE__) || defined(__x86_64__)
    unsigned int saved = 0;
#elif defined(__aarch64__)
    unsigned long long saved = 0;
#endif
};

} // namespace ov25
