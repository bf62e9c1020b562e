#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ov25 {

// One cubic of the curve, in the local variable t in [0, 1) of its segment.
struct Exp2CurveSegment
{
    double c0, c1, c2, c3;
};

// 2^x without a maths-library call per sample: 256 cubic Hermite segments of
// 2^u over u in [0, 1) (largest relative error about 1.4e-13), scaled by 2^n
// for the integer part. Arguments outside [-64, 64] and non-finite ones go to
// the library.
class Exp2Curve
{
public:
    static constexpr int kSegments = 256;

    // The shared table, built once per process (thread-safe one-time init).
    static const std::array<Exp2CurveSegment, kSegments>& segments() noexcept;

    double operator()(double x) const noexcept
    {
        if (!(std::fabs(x) <= 64.0))
            return std::exp2(x);
        // floor(x) without a library call: truncation, one down below zero.
        int n = static_cast<int>(x);
        if (static_cast<double>(n) > x)
            --n;
        const double whole = static_cast<double>(n);
        const double u = (x - whole) * 256.0;
        int i = static_cast<int>(u);
        if (i > kSegments - 1)
            i = kSegments - 1;
        const double t = u - static_cast<double>(i);
        const Exp2CurveSegment& s = segments()[static_cast<std::size_t>(i)];
        const double r = std::fma(t, std::fma(t, std::fma(t, s.c3, s.c2), s.c1), s.c0);
        // 2^n straight from the exponent field; n is within [-64, 64].
        const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
        return r * scale;
    }
};

inline constexpr Exp2Curve exp2Curve{};

}  // namespace ov25
