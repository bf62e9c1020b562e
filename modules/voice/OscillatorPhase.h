#pragma once

#include <array>
#include <cmath>

namespace ov25 {

// sin(x) for x in [-pi/2, pi/2] by its odd Taylor polynomial up to x^19: the
// truncation error there is below 2e-18, under double rounding, and it costs
// ten multiply-adds instead of a library call. T is double or a vector of
// doubles, each lane computed exactly as the scalar.
// Taken and given by reference, so that a vector wider than the baseline's
// registers never crosses a call by value.
template <class T>
[[gnu::always_inline]] inline void sinePolynomialOf(const T& x, T& y) noexcept
{
    constexpr double c1 = -1.0 / 6.0;
    constexpr double c2 = 1.0 / 120.0;
    constexpr double c3 = -1.0 / 5040.0;
    constexpr double c4 = 1.0 / 362880.0;
    constexpr double c5 = -1.0 / 39916800.0;
    constexpr double c6 = 1.0 / 6227020800.0;
    constexpr double c7 = -1.0 / 1307674368000.0;
    constexpr double c8 = 1.0 / 355687428096000.0;
    constexpr double c9 = -1.0 / 121645100408832000.0;
    const T x2 = x * x;
    T p = T{} + c9;
    p = c8 + x2 * p;
    p = c7 + x2 * p;
    p = c6 + x2 * p;
    p = c5 + x2 * p;
    p = c4 + x2 * p;
    p = c3 + x2 * p;
    p = c2 + x2 * p;
    p = c1 + x2 * p;
    p = 1.0 + x2 * p;
    y = x * p;
}

template <class T>
inline T sinePolynomial(T x) noexcept
{
    T y;
    sinePolynomialOf(x, y);
    return y;
}

// Phase limits shared by every caller: a non-finite increment reads as 0, and
// the increment stays within [1e-9, 0.45] cycles per oversampled sample.
inline double limitIncrement(double increment) noexcept
{
    if (!std::isfinite(increment))
        increment = 0.0;
    return increment < 1e-9 ? 1e-9 : (increment > 0.45 ? 0.45 : increment);
}

// One band-limited phase oscillator at the oversampled rate: sine, saw, pulse
// or triangle, with second-order polyBLEP corrections at the discontinuities.
class OscillatorPhase
{
public:
    enum Waveform : int
    {
        Sine = 0,
        Saw = 1,
        Pulse = 2,
        Triangle = 3
    };

    double phase = 0.0;          // 0 <= phase < 1
    double triangleState = 0.0;  // integrator of the triangle (type 3 only)

    // Returns the sample at the current phase, then advances by `increment`
    // (cycles per oversampled sample, at most 0.45). Types other than 0, 1 and
    // 2 play the triangle.
    double tickPrepared(double increment, int type, double pulseWidth) noexcept
    {
        const double dt = increment;
        const double w = dt < 1e-10 ? 1e-10 : (dt > 0.45 ? 0.45 : dt);
        const double p = phase;
        double y;
        switch (type) {
        case Sine: {
            // Fold onto a quarter wave so the polynomial stays within [-pi/2, pi/2].
            const double u = p > 0.75 ? p - 1.0 : (p > 0.25 ? 0.5 - p : p);
            y = sinePolynomial(2.0 * 3.14159265358979323846 * u);
            break;
        }
        case Saw: y = 2.0 * p - 1.0 - stepResidual(p, w); break;
        case Pulse: {
            const double b = pulseWidth < 0.05 ? 0.05 : (pulseWidth > 0.95 ? 0.95 : pulseWidth);
            const double q = p < b ? p - b + 1.0 : p - b;
            y = (p < b ? 1.0 : -1.0) + stepResidual(p, w) - stepResidual(q, w);
            break;
        }
        default: {
            const double q = p < 0.5 ? p - 0.5 + 1.0 : p - 0.5;
            const double square = (p < 0.5 ? 1.0 : -1.0) + stepResidual(p, w) - stepResidual(q, w);
            // The leak (0.999999 rather than 1) lets any integrator offset decay.
            triangleState = (triangleState + 4.0 * dt * square) * 0.999999;
            y = triangleState;
            break;
        }
        }
        double next = p + dt;
        if (next >= 1.0)
            next -= 1.0;
        phase = next;
        return y;
    }

    // Four steps at once, pulse width 0.5: the same as four tickPrepared calls
    // with the increments dt[0..3], with the waveform chosen once and the sine
    // computed four steps at a time. Step i, times `gain`, goes to
    // out[i * stride]. With `Limited`, the caller vouches that every increment
    // already lies within the correction width's limits (as limitIncrement's
    // results do), which then need no check.
    template <bool Limited = false>
    [[gnu::always_inline]] void tickFour(const double* dt, int type, double* out, int stride = 1,
                                         double gain = 1.0) noexcept
    {
        double p[4];
        double w[4];
        double at = phase;
        for (int i = 0; i < 4; ++i) {
            p[i] = at;
            if constexpr (Limited)
                w[i] = dt[i];
            else
                w[i] = dt[i] < 1e-10 ? 1e-10 : (dt[i] > 0.45 ? 0.45 : dt[i]);
            double next = at + dt[i];
            if (next >= 1.0)
                next -= 1.0;
            at = next;
        }
        phase = at;
        switch (type) {
        case Sine: sineFour(p, out, stride, gain); break;
        case Saw:
            for (int i = 0; i < 4; ++i)
                out[i * stride] = gain * (2.0 * p[i] - 1.0 - stepResidual(p[i], w[i]));
            break;
        case Pulse:
            for (int i = 0; i < 4; ++i)
                out[i * stride] = gain * squareAt(p[i], w[i]);
            break;
        default: {
            double state = triangleState;
            for (int i = 0; i < 4; ++i) {
                const double square = squareAt(p[i], w[i]);
                state = (state + 4.0 * dt[i] * square) * 0.999999;
                out[i * stride] = gain * state;
            }
            triangleState = state;
            break;
        }
        }
    }

    // polyBLEP residual of a unit step at t = 0 (mod 1), spread over one
    // correction width on either side.
    static double stepResidual(double t, double w) noexcept
    {
        if (t < w) {
            const double x = t / w;
            return -(1.0 - x) * (1.0 - x);
        }
        if (t > 1.0 - w) {
            const double x = (t - 1.0) / w;
            return (x + 1.0) * (x + 1.0);
        }
        return 0.0;
    }

private:
    // The pulse (and the triangle's square) at width 0.5.
    static double squareAt(double p, double w) noexcept
    {
        const double q = p < 0.5 ? p - 0.5 + 1.0 : p - 0.5;
        return (p < 0.5 ? 1.0 : -1.0) + stepResidual(p, w) - stepResidual(q, w);
    }

    // The four steps in one vector: two registers on the baseline, one where
    // the caller is compiled for wider ones.
    static void sineFour(const double* p, double* out, int stride, double gain) noexcept
    {
        using Quad = double __attribute__((vector_size(32)));
        const Quad v{p[0], p[1], p[2], p[3]};
        const Quad u = v > 0.75 ? v - 1.0 : (v > 0.25 ? 0.5 - v : v);
        Quad y;
        sinePolynomialOf(2.0 * 3.14159265358979323846 * u, y);
        y = gain * y;
        for (int i = 0; i < 4; ++i)
            out[i * stride] = y[i];
    }
};

// Advances one oscillator through the four oversampled steps of one host
// sample, pulse width 0.5. Without `stepFrequenciesHz` one increment
// frequency / rate serves all four steps; with it (four entries) each step has
// its own, as frequency modulation needs. Works on a copy of the oscillator and
// stores it back at the end.
std::array<double, 4> tickScalarBlock(OscillatorPhase& oscillator, double frequencyHz, double oversampledRateHz,
                                      int type, const double* stepFrequenciesHz = nullptr) noexcept;

}  // namespace ov25
