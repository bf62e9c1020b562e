#pragma once

#include <cmath>

namespace orvane::rational {

// The rational saturator of the circuit and analog ladder models:
// P(x) = x (27 + x^2) / (27 + 9 x^2) for |x| < 3, +-1 beyond (a tanh-like curve
// that reaches 1 with zero slope at 3), and its derivative.
[[nodiscard]] inline double saturate(double x) noexcept
{
    if (x >= 3.0)
        return 1.0;
    if (x <= -3.0)
        return -1.0;
    const double x2 = x * x;
    return x * (27.0 + x2) / (27.0 + 9.0 * x2);
}

[[nodiscard]] inline double slope(double x) noexcept
{
    if (!(std::abs(x) < 3.0))
        return 0.0;
    const double x2 = x * x;
    const double a = x2 - 9.0;
    const double b = 27.0 + 9.0 * x2;
    return 9.0 * a * a / (b * b);
}

}  // namespace orvane::rational
