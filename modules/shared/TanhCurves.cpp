#include "modules/shared/TanhCurves.h"

namespace ov25 {

namespace {

// Hermite segment of f on [i/256, (i+1)/256] with slopes scaled to the local
// variable t = 256 x - i.
template <typename Function, typename Derivative>
CurveTable buildCurve(Function f, Derivative fPrime)
{
    CurveTable table{};
    for (int i = 0; i < 2048; ++i) {
        const double x0 = static_cast<double>(i) / curveSegmentsPerUnit;
        const double x1 = static_cast<double>(i + 1) / curveSegmentsPerUnit;
        const double f0 = f(x0);
        const double f1 = f(x1);
        const double c1 = fPrime(x0) / curveSegmentsPerUnit;
        const double d1 = fPrime(x1) / curveSegmentsPerUnit;
        CurveSegment& s = table[static_cast<std::size_t>(i)];
        s.c0 = f0;
        s.c1 = c1;
        s.c2 = 3.0 * (f1 - f0) - 2.0 * c1 - d1;
        s.c3 = 2.0 * (f0 - f1) + c1 + d1;
    }
    return table;
}

// ln cosh x = log1p(cosh x - 1) with cosh x - 1 = 2 sinh^2(x/2): keeps full
// relative precision near 0, where log(cosh x) would lose it to cancellation.
double logCosh(double x)
{
    const double h = std::sinh(0.5 * x);
    return std::log1p(2.0 * h * h);
}

}  // namespace

const CurveTable& tanhCurve()
{
    static const CurveTable table = buildCurve([](double x) { return std::tanh(x); },
                                               [](double x) {
                                                   const double t = std::tanh(x);
                                                   return 1.0 - t * t;
                                               });
    return table;
}

const CurveTable& logCoshCurve()
{
    static const CurveTable table = buildCurve(logCosh, [](double x) { return std::tanh(x); });
    return table;
}

}  // namespace ov25
