#pragma once
// Which of the wider instruction paths the modules may take on this processor.
//
// One build runs on every x86-64 machine: the hot loops that gain from fused
// multiply-add are compiled twice, for the baseline and for processors with
// FMA, and a module picks one when it is prepared. Both give the same bits
// (a fused multiply-add is correctly rounded whether the maths library or the
// processor computes it), so the choice is a matter of speed only. Setting
// ORVANE2_BASELINE_ISA to anything but "0" in the environment keeps every
// module on the baseline path, to compare the two.

#include <cstdlib>

namespace ov25 {
// ORVANE2_BASELINE_ISA set to anything but "0".
inline bool baselineInstructionsForced() noexcept
{
    const char* baseline = std::getenv("ORVANE2_BASELINE_ISA");
    return baseline != nullptr && baseline[0] != '\0' && !(baseline[0] == '0' && baseline[1] == '\0');
}

// The processor's answer, read once per process.
inline bool fusedMultiplyAddAvailable() noexcept
{
    static const bool available = [] {
        if (baselineInstructionsForced())
            return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") != 0;
#else
        return false;
#endif
    }();
    return available;
}

// AVX registers (four doubles), under the same switch.
inline bool advancedVectorsAvailable() noexcept
{
    static const bool available = [] {
        if (baselineInstructionsForced())
            return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
#else
        return false;
#endif
    }();
    return available;
}

}  // namespace ov25

// Marks a function compiled a second time for processors with FMA.
#if defined(__x86_64__) || defined(__i386__)
#define OV25_TARGET_FMA [[gnu::target("fma")]]
#else
#define OV25_TARGET_FMA
#endif
