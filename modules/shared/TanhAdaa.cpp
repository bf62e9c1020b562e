#include "modules/shared/TanhAdaa.h"

#include "modules/shared/TanhCurves.h"

#include <cmath>

namespace ov25 {

void TanhAdaa::reset() noexcept
{
    lastInput = 0.0;
    lastIntegral = 0.0;
    primed = false;
}

double TanhAdaa::tick(double x) noexcept
{
    if (!std::isfinite(x))
        x = 0.0;
    if (x < -40.0)
        x = -40.0;
    else if (x > 40.0)
        x = 40.0;

    const double integral = curveLogCosh(x);
    double y;
    if (!primed) {
        y = curveTanh(x);
    } else {
        const double x1 = lastInput;
        // Below 1e-5 the difference quotient loses its digits to cancellation;
        // the midpoint value is the same mean to second order.
        if (std::fabs(x - x1) > 1e-5)
            y = (integral - lastIntegral) / (x - x1);
        else
            y = curveTanh((x + x1) / 2.0);
    }
    lastInput = x;
    lastIntegral = integral;
    primed = true;
    return y;
}

} // namespace ov25
