#pragma once

#include "modules/shared/TanhCurves.h"

#include <cmath>

namespace ov25 {

// tanh with first-order antiderivative anti-aliasing: the output is the mean of
// tanh over the segment between the previous and the current input,
// (F(x) - F(x1)) / (x - x1) with F = ln cosh, which lowers the aliasing of the
// saturation without oversampling it further.
class TanhAdaa
{
public:
    // Back to the cleared state: the next tick has no previous input.
    void reset() noexcept;

    // One sample. Non-finite inputs count as 0; inputs are limited to +-40.
    // Inline, so that the hot loops running several shapers overlap them.
    double tick(double x) noexcept { return tick(x, logCoshCurve(), tanhCurve()); }

    // The same with the curve tables fetched once by the caller's loop.
    [[gnu::always_inline]] double tick(double x, const CurveTable& logCoshTable, const CurveTable& tanhTable) noexcept
    {
        if (!std::isfinite(x))
            x = 0.0;
        if (x < -40.0)
            x = -40.0;
        else if (x > 40.0)
            x = 40.0;

        const double integral = curveLogCosh(logCoshTable, x);
        double y;
        if (!primed) {
            y = curveTanh(tanhTable, x);
        } else {
            const double x1 = lastInput;
            // Below 1e-5 the difference quotient loses its digits to
            // cancellation; the midpoint value is the same mean to second order.
            if (std::fabs(x - x1) > 1e-5)
                y = (integral - lastIntegral) / (x - x1);
            else
                y = curveTanh(tanhTable, (x + x1) / 2.0);
        }
        lastInput = x;
        lastIntegral = integral;
        primed = true;
        return y;
    }

    double lastInput = 0.0;
    double lastIntegral = 0.0;  // ln cosh of lastInput
    bool primed = false;        // a previous input exists
};

}  // namespace ov25
