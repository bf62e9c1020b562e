#pragma once

#include <cmath>

namespace orvane {

// One trapezoidal (topology-preserving) state-variable section, the building block
// of the morphing, shelf, split and spectrum filters: with g = tan(pi fc / rate) and
// damping k = 1/Q it is the bilinear transform of the analog section prewarped at
// fc, low-pass 1/(s^2 + k s + 1), band-pass s/(...), high-pass s^2/(...).
struct TrapezoidalSection
{
    struct Nodes
    {
        double band;  // p
        double low;   // q
    };

    void design(double gValue, double damping) noexcept
    {
        g = gValue;
        k = damping;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    void clear() noexcept
    {
        ic1 = 0.0;
        ic2 = 0.0;
    }

    // Advances the section on v; states below tiny become 0 (a non-finite state is
    // left for the owner to see through finite()).
    Nodes step(double v, double tiny) noexcept
    {
        const double u = v - ic2;
        const double p = a1 * ic1 + a2 * u;
        const double q = ic2 + a2 * ic1 + a3 * u;
        ic1 = 2.0 * p - ic1;
        ic2 = 2.0 * q - ic2;
        if (std::abs(ic1) < tiny)
            ic1 = 0.0;
        if (std::abs(ic2) < tiny)
            ic2 = 0.0;
        return {p, q};
    }

    [[nodiscard]] bool finite() const noexcept { return std::isfinite(ic1) && std::isfinite(ic2); }

    // coefficients
    double g = 0.0;
    double k = 2.0;
    double a1 = 1.0;
    double a2 = 0.0;
    double a3 = 0.0;
    // integrator states
    double ic1 = 0.0;
    double ic2 = 0.0;
};

}  // namespace orvane
