#include "modules/voice/LadderCircuit.h"

#include "modules/voice/TanhCurves.h"

#include <cmath>

namespace ov25 {

void LadderCircuit::clearState() noexcept
{
    for (int i = 0; i < 4; ++i) {
        memories[i] = 0.0;
        stages[i] = 0.0;
    }
    inputNode = 0.0;
}

double LadderCircuit::tick(double x, int maxIterations) noexcept
{
    const double g = integratorGain;
    const double k = feedback;
    const double e = inputGain;
    const double drive = e * x;
    const CurveTable& table = tanhCurve();

    double u = inputNode;
    double y1 = stages[0];
    double y2 = stages[1];
    double y3 = stages[2];
    double y4 = stages[3];
    const double s1 = memories[0];
    const double s2 = memories[1];
    const double s3 = memories[2];
    const double s4 = memories[3];

    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        const double tu = curveTanh(table, u);
        const double t1 = curveTanh(table, y1);
        const double t2 = curveTanh(table, y2);
        const double t3 = curveTanh(table, y3);
        const double t4 = curveTanh(table, y4);
        const double du0 = 1.0 - tu * tu;
        const double dd1 = 1.0 - t1 * t1;
        const double dd2 = 1.0 - t2 * t2;
        const double dd3 = 1.0 - t3 * t3;
        const double dd4 = 1.0 - t4 * t4;

        // Each stage linearised around the current guess: dy_i = r_i + a_i d(in_i).
        const double D1 = 1.0 + g * dd1;
        const double D2 = 1.0 + g * dd2;
        const double D3 = 1.0 + g * dd3;
        const double D4 = 1.0 + g * dd4;
        const double a1 = g * du0 / D1;
        const double a2 = g * dd1 / D2;
        const double a3 = g * dd2 / D3;
        const double a4 = g * dd3 / D4;
        const double r1 = (s1 + g * (tu - t1) - y1) / D1;
        const double r2 = (s2 + g * (t1 - t2) - y2) / D2;
        const double r3 = (s3 + g * (t2 - t3) - y3) / D3;
        const double r4 = (s4 + g * (t3 - t4) - y4) / D4;

        // The feedback equation closes the loop; substituting the chain of
        // stage updates leaves one scalar equation in du.
        double du = (drive - k * y4 - u - k * (r4 + a4 * (r3 + a3 * (r2 + a2 * r1))))
                    / (1.0 + k * a1 * a2 * a3 * a4);
        if (du < -2.0)
            du = -2.0;
        else if (du > 2.0)
            du = 2.0;
        const double dy1 = r1 + a1 * du;
        const double dy2 = r2 + a2 * dy1;
        const double dy3 = r3 + a3 * dy2;
        const double dy4 = r4 + a4 * dy3;
        u += du;
        y1 += dy1;
        y2 += dy2;
        y3 += dy3;
        y4 += dy4;

        // Written as comparisons rather than a maximum: a NaN step is never
        // "converged", exactly as the largest step would not be below the bound.
        const bool converged = std::fabs(du) < 1e-7 && std::fabs(dy1) < 1e-7 && std::fabs(dy2) < 1e-7
                               && std::fabs(dy3) < 1e-7 && std::fabs(dy4) < 1e-7;
        if (converged)
            break;
    }

    const bool valid = std::isfinite(u) && std::fabs(y1) < 8.0 && std::fabs(y2) < 8.0
                       && std::fabs(y3) < 8.0 && std::fabs(y4) < 8.0;
    if (!valid) {
        clearState();
        return 0.0;
    }

    inputNode = u;
    stages[0] = y1;
    stages[1] = y2;
    stages[2] = y3;
    stages[3] = y4;
    const double y[4] = {y1, y2, y3, y4};
    for (int i = 0; i < 4; ++i) {
        double s = 2.0 * y[i] - memories[i];
        if (std::fabs(s) < 1e-25)
            s = 0.0;
        memories[i] = s;
    }
    return y4 * (1.0 + 0.35 * k);
}

} // namespace ov25
