#pragma once
// The calling thread's floating-point control settings (rounding, flush-to-zero,
// denormals-are-zero), read on one thread and applied on another, so that work
// handed to a worker thread computes exactly as it would have on the thread that
// handed it over. Exception status flags are not part of the mode.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace ov25
{
struct FloatingPointMode
{
    std::uint64_t bits = 0;

    friend bool operator==(const FloatingPointMode&, const FloatingPointMode&) = default;

    [[nodiscard]] static FloatingPointMode current() noexcept
    {
#if defined(__SSE__) || defined(__x86_64__)
        // MXCSR bits 0-5 are sticky exception flags, the rest is control.
        return {static_cast<std::uint64_t>(_mm_getcsr() & ~kStatusMask)};
#elif defined(__aarch64__)
        unsigned long long fpcr;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
        return {static_cast<std::uint64_t>(fpcr)};
#else
        return {};
#endif
    }

    // Makes this the calling thread's mode (when it is not already).
    void apply() const noexcept
    {
        if (current() == *this)
            return;
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr((_mm_getcsr() & kStatusMask) | static_cast<unsigned int>(bits));
#elif defined(__aarch64__)
        const unsigned long long fpcr = bits;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    }

#if defined(__SSE__) || defined(__x86_64__)
    static constexpr unsigned int kStatusMask = 0x3Fu;
#endif
};

} // namespace ov25
