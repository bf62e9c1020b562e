#pragma once

#include <array>
#include <cmath>

namespace ov25 {

// One cubic segment c0 + t (c1 + t (c2 + t c3)) in the local variable t in [0, 1).
struct CurveSegment
{
    double c0;
    double c1;
    double c2;
    double c3;
};

// 2048 Hermite segments, 256 per unit of x, covering 0 <= x < 8. Each segment
// matches the function and its derivative at both of its ends.
using CurveTable = std::array<CurveSegment, 2048>;

inline constexpr double curveSegmentsPerUnit = 256.0;
inline constexpr double curveLimit = 8.0;

// Magnitude of tanh on [0, 8); built once per process on first use.
const CurveTable& tanhCurve();
// ln cosh on [0, 8); built once per process on first use.
const CurveTable& logCoshCurve();

// Evaluates a curve table at a magnitude 0 <= a < 8.
inline double evaluateCurve(const CurveTable& table, double magnitude) noexcept
{
    // The caller guarantees 0 <= magnitude < 8; the clamp happens in floating
    // point (a NaN lands on the last segment) before the index conversion.
    const double scaled = curveSegmentsPerUnit * magnitude;
    const double clamped = scaled < 2047.0 ? scaled : 2047.0;
    const int i = static_cast<int>(clamped);
    const double t = scaled - static_cast<double>(i);
    const CurveSegment& s = table[static_cast<std::size_t>(i)];
    return s.c0 + t * (s.c1 + t * (s.c2 + t * s.c3));
}

// tanh from the table below 8 in magnitude, from the library at 8 and above
// (and for NaN, which the library passes through). Hot loops fetch the table
// once and pass it in.
inline double curveTanh(const CurveTable& table, double v) noexcept
{
    const double a = std::fabs(v);
    if (!(a < curveLimit))
        return std::tanh(v);
    const double y = evaluateCurve(table, a);
    return v < 0.0 ? -y : y;
}

inline double curveTanh(double v) noexcept { return curveTanh(tanhCurve(), v); }

// ln cosh from the table below 8 in magnitude; beyond, the exact rewrite
// |x| + log1p(exp(-2|x|)) - ln 2, which cannot overflow.
inline double curveLogCosh(const CurveTable& table, double v) noexcept
{
    const double a = std::fabs(v);
    if (a < curveLimit)
        return evaluateCurve(table, a);
    return a + std::log1p(std::exp(-2.0 * a)) - 0.6931471805599453;
}

inline double curveLogCosh(double v) noexcept { return curveLogCosh(logCoshCurve(), v); }

}  // namespace ov25
