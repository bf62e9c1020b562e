/*
 * Builds a fourth-order loop from fitted coefficients and runs it one sample at a time. set clamps
 * the variant and returns early when key.update reports false. Otherwise it interpolates the six
 * coefficients between two resonance knots, holds c3 under the stability bound and precomputes the
 * cutoff-dependent products. process drives the input, solves the zero-delay loop for the first
 * integrator, derives the other three from it, and mixes the last two integrators as the output.
 */
#include "dsp/filters/VectorCircuitFilter.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

using namespace filtermath;

// Knots must ascend for the segment search in set.
const double VectorCircuitFilter::resonanceKnots_[7] = {0.0, 0.03, 0.1, 0.3, 0.6, 0.85, 0.95};

// [variant 0..2][knot 0..6] = c0, c1, c2, c3, c4, c5
const VectorCircuitFilter::Coefficients VectorCircuitFilter::coefficients_[3][7] = {
    {{4.601643, 7.774674, 4.302315, 0.3808524, -0.0317161, -0.3610388},
     {5.348318, 9.522751, 5.37511, 0.7215243, -0.0264486, -0.6827361},
     {6.380445, 11.53684, 6.624304, 1.591252, -0.01406891, -1.507296},
     {5.336826, 9.33053, 5.321265, 2.848437, -0.1181839, -2.698088},
     {5.452652, 9.658079, 5.522138, 5.436656, -0.1790281, -5.14867},
     {5.609124, 10.00413, 5.7091, 7.796274, -0.2097046, -7.383788},
     {5.591737, 9.961783, 5.692284, 8.611654, -0.2420088, -8.15634}},
    {{6.569251, 12.53508, 6.678046, 0.3165021, 0.009894261, 0.3550039},
     {6.620867, 12.65701, 6.748637, 0.6636717, 0.01952654, 0.7443954},
     {6.633275, 12.68292, 6.763355, 1.467457, 0.0426067, 1.645914},
     {6.636746, 12.68311, 6.764415, 3.754415, 0.1089167, 4.210985},
     {6.633681, 12.66224, 6.756653, 7.167564, 0.2108956, 8.039396},
     {6.599789, 12.5725, 6.718743, 9.939627, 0.3065971, 11.14853},
     {6.499961, 12.34207, 6.615843, 10.8494, 0.3706364, 12.16817}},
    {{4.047125, 6.132142, 4.127207, 1.041129, 0.02229441, 0.832623},
     {4.048463, 6.132625, 4.127063, 1.165031, 0.02495325, 0.9317099},
     {4.049564, 6.133048, 4.127181, 1.454257, 0.03116658, 1.163014},
     {4.051371, 6.133513, 4.127828, 2.280862, 0.0489626, 1.824091},
     {4.053463, 6.133569, 4.128705, 3.521058, 0.07577736, 2.815947},
     {4.053781, 6.131464, 4.128178, 4.553033, 0.09849271, 3.641236},
     {4.047694, 6.122057, 4.121693, 4.957365, 0.1084581, 3.964512}},
};

void VectorCircuitFilter::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    key.invalidate();
    reset();
}

void VectorCircuitFilter::reset() noexcept
{
    for (double& state : s)
        state = 0.0;
    drive.reset();
}

void VectorCircuitFilter::set(int variant, float cutoff, float r) noexcept
{
    // Clamping keeps the variant a valid first index of coefficients_.
    const int v = std::min(std::max(variant, 0), 2);
    if (!key.update(rate, v, cutoff, r, 1.0))
        return;

    const double rd = static_cast<double>(r);
    int i = 0;
    // i stays within 0..5, so i + 1 indexes a knot; r = 0.2 stops at i = 2 with t = (0.2 - 0.1) /
    // 0.2 = 0.5, and r above 0.95 gives i = 5 with t limited to 1.
    while (i < 5 && rd > resonanceKnots_[i + 1])
        ++i;
    const double t = limit((rd - resonanceKnots_[i]) / (resonanceKnots_[i + 1] - resonanceKnots_[i]), 0.0, 1.0);
    const Coefficients& a = coefficients_[v][i];
    const Coefficients& b = coefficients_[v][i + 1];
    c = {lerp(a.c0, b.c0, t), lerp(a.c1, b.c1, t), lerp(a.c2, b.c2, t),
         lerp(a.c3, b.c3, t), lerp(a.c4, b.c4, t), lerp(a.c5, b.c5, t)};
    // For s^4 + c0 s^3 + c1 s^2 + c2 s + c3 the Hurwitz bound is c3 < (c0 c1 c2 - c2^2) / c0^2,
    // kept with a 0.999 margin.
    const double stable = 0.999 * (c.c0 * c.c1 * c.c2 - c.c2 * c.c2) / (c.c0 * c.c0);
    if (c.c3 > stable) {
        const double scale = stable / c.c3;
        // c3, c4 and c5 are scaled by the same factor, so the ratio c5 / c3 of the prototype is
        // unchanged.
        c.c3 *= scale;
        c.c4 *= scale;
        c.c5 *= scale;
    }
    g = std::tan(kPi * static_cast<double>(cutoff) / rate);
    const double C = c.c2 + g * c.c3;
    const double D = c.c1 + g * C;
    // H is the reciprocal of 1 + g c0 + g^2 c1 + g^3 c2 + g^4 c3, written in nested form through D
    // and C.
    H = 1.0 / (1.0 + g * (c.c0 + g * D));
    gD = g * D;
    gC = g * C;
    gc3 = g * c.c3;
}

float VectorCircuitFilter::process(float x, float driveAmount) noexcept
{
    const double in = drive.apply(finiteOr(x, 0.0), driveAmount);
    // The loop is solved for y1 in one step; y2..y4 then follow from it without iteration.
    const double y1 = H * (g * in + s[0] - gD * s[1] - gC * s[2] - gc3 * s[3]);
    const double y2 = g * y1 + s[1];
    const double y3 = g * y2 + s[2];
    const double y4 = g * y3 + s[3];
    // Each trapezoidal state becomes 2y - s, and tiny values are flushed to avoid denormals.
    s[0] = flushBelow(2.0 * y1 - s[0], 1e-30);
    s[1] = flushBelow(2.0 * y2 - s[1], 1e-30);
    s[2] = flushBelow(2.0 * y3 - s[2], 1e-30);
    s[3] = flushBelow(2.0 * y4 - s[3], 1e-30);
    // A non-finite sum returns 0; the states are left as they are.
    const double out = c.c4 * y3 + c.c5 * y4;
    return std::isfinite(out) ? static_cast<float>(out) : 0.0f;
}

}  // namespace orvane
