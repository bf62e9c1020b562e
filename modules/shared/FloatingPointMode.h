#pragma once
// The calling thread's floating-point control register (rounding, flush-to-zero,
// denormals-are-zero): the one place that reads and writes it. ScopedFlushDenormals
// turns subnormals off while it lives; FloatingPointMode carries a thread's mode to
// another thread.

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace ov25 {
namespace fp_control {
#if defined(__SSE__) || defined(__x86_64__)
using Register = unsigned int;
// MXCSR bit 15 flushes subnormal results to zero, bit 6 reads subnormal operands as
// zero; bits 0-5 are sticky exception flags, the rest is control.
inline constexpr Register kFlushDenormals = 0x8040u;
inline constexpr Register kStatusMask = 0x3Fu;
inline Register read() noexcept { return _mm_getcsr(); }
inline void write(Register value) noexcept { _mm_setcsr(value); }
#elif defined(__aarch64__)
using Register = unsigned long long;
// FPCR bit 24 (FZ) covers both directions on AArch64; FPCR holds no status flags.
inline constexpr Register kFlushDenormals = 1ull << 24;
inline constexpr Register kStatusMask = 0;
inline Register read() noexcept
{
    Register fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
}
inline void write(Register value) noexcept { __asm__ __volatile__("msr fpcr, %0" : : "r"(value)); }
#else
using Register = unsigned int;
inline constexpr Register kFlushDenormals = 0;
inline constexpr Register kStatusMask = 0;
inline Register read() noexcept { return 0; }
inline void write(Register) noexcept {}
#endif
}  // namespace fp_control

// Sets flush-to-zero and denormals-are-zero for the calling thread's
// floating-point unit while it lives, and restores the previous mode on
// destruction. Recursive filters decaying into subnormals otherwise slow the
// processor down by orders of magnitude. Put one at every audio entry point and
// at the start of every worker thread; it is cheap enough per block.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept : saved(fp_control::read())
    {
        fp_control::write(saved | fp_control::kFlushDenormals);
    }

    ~ScopedFlushDenormals() { fp_control::write(saved); }

    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    fp_control::Register saved;
};

// The calling thread's floating-point control settings, read on one thread and
// applied on another, so that work handed to a worker thread computes exactly as it
// would have on the thread that handed it over. Exception status flags are not part
// of the mode.
struct FloatingPointMode
{
    std::uint64_t bits = 0;

    friend bool operator==(const FloatingPointMode&, const FloatingPointMode&) = default;

    [[nodiscard]] static FloatingPointMode current() noexcept
    {
        return {static_cast<std::uint64_t>(fp_control::read() & ~fp_control::kStatusMask)};
    }

    // Makes this the calling thread's mode (when it is not already).
    void apply() const noexcept
    {
        if (current() == *this)
            return;
        fp_control::write((fp_control::read() & fp_control::kStatusMask) | static_cast<fp_control::Register>(bits));
    }
};

}  // namespace ov25
