/*
 * Evaluates the resonance level compensation and runs the spectrum biquad. set limits the type,
 * cutoff and resonance, maps the type to a family and order, and derives g, the damping k from an
 * exponential Q curve, the stage coefficients and the compensation gain; it skips all of this when
 * the three values match the stored key. process runs either the one-pole or the chosen number of
 * identical stages, each stage's selected output feeding the next, and applies the gain once at
 * the end. prepare must come first: it sets the rate, invalidates the key and clears the state.
 */
#include "dsp/filters/SpectrumBiquad.h"

#include "dsp/filters/FilterMath.h"

#include <array>
#include <cmath>

namespace orvane {
namespace {

using namespace filtermath;

using Segment = std::array<double, 4>;  // c0, c1, c2, c3
using Curve = std::array<Segment, 10>;

// Level compensation in dB over resonance, ten cubic segments of width 0.1, for
// orders 1..3 of the low/high-pass family and of the band-pass family.
constexpr std::array<Curve, 6> kCompensation{{
    {{{6.757849, -3.43522, -0.5748739, -1.311194e-06},
      {-0.004971524, -3.434722, -1.059182, -0.08508305},
      {0.004458075, -5.665185, -1.746276, -0.2253535},
      {65.26757, -15.86554, -2.879179, -0.4566285},
      {-42.13331, 0.9535192, -4.094261, -0.8379343},
      {136.749, -24.1891, -5.167556, -1.279958},
      {-141.7382, 17.02879, -5.902905, -1.901856},
      {-36.69723, -13.36158, -6.749294, -2.463597},
      {390.9701, -73.22676, -10.52253, -3.308839},
      {1.70962, 4.454369, -13.43878, -4.702389}}},
    {{{13.51652, -6.870697, -1.14972, 5.999999},
      {-0.006019876, -6.870095, -2.118364, 5.829836},
      {0.004992061, -11.32959, -3.492563, 5.549293},
      {130.5341, -31.73105, -5.758331, 5.086746},
      {-84.26241, 1.906394, -8.188517, 4.324137},
      {-94.34581, -11.59342, -10.33511, 3.440086},
      {198.6672, -70.09088, -15.48417, 2.196295},
      {397.219, -80.6292, -23.54233, 0.1456367},
      {111.3206, -12.32768, -27.7516, -2.617669},
      {3.420532, 8.910289, -26.87752, -5.404785}}},
    {{{10.13654, -5.152757, -0.8623197, -2.088402e-06},
      {-0.008540204, -5.151903, -1.588775, -0.1276251},
      {0.007170773, -8.497928, -2.619412, -0.3380302},
      {97.9035, -23.79865, -4.318782, -0.6849435},
      {-63.20343, 1.430756, -6.141407, -1.256905},
      {-411.6979, 25.39809, -7.751359, -1.919941},
      {1517.96, -387.1632, -15.02268, -2.852794},
      {563.5507, -186.1755, -46.91653, -6.708734},
      {953.9298, -189.3987, -67.24512, -12.69859},
      {0.02506523, 1.379787, -76.50695, -20.36316}}},
    {{{40.5503, -20.61232, -3.449131, 12},
      {-0.01514553, -20.61081, -6.355086, 11.48951},
      {0.01349837, -33.98843, -10.4777, 10.64788},
      {391.6005, -95.19287, -17.27498, 9.260237},
      {-252.7857, 5.718895, -24.56554, 6.972411},
      {-283.0379, -34.78019, -31.00534, 4.32026},
      {710.5322, -221.7258, -46.45251, 0.5888863},
      {1573.914, -260.6832, -69.4817, -5.56309},
      {1846.568, -137.4259, -74.40092, -13.54418},
      {579.0232, 58.18076, -46.48906, -20.51196}}},
    {{{20.27478, -10.30605, -1.724579, -2.431881e-06},
      {-0.009798836, -10.30507, -3.177545, -0.255246},
      {0.008257536, -16.99466, -5.238852, -0.6760609},
      {-134.7164, -14.54506, -8.637536, -1.369884},
      {200.9403, -108.8031, -15.58804, -2.513805},
      {442.4684, -166.3699, -31.32045, -4.9597},
      {129.5206, -124.7613, -51.32038, -9.312975},
      {818.3953, -217.8444, -72.38702, -15.56311},
      {-1156.763, 54.2282, -91.40405, -24.16186},
      {392.967, -295.0145, -115.2613, -33.91674}}},
    {{{67.58448, -34.35407, -5.748524, 19.99999},
      {-0.02267149, -34.3518, -10.5918, 19.14918},
      {0.02032299, -56.64698, -17.46284, 17.74646},
      {325.7415, -125.9623, -28.79163, 15.43373},
      {-274.4117, -56.4521, -44.21184, 11.62068},
      {1639.238, -335.0414, -63.73461, 6.360568},
      {-1047.879, 97.46492, -81.56575, -1.724069},
      {679.5747, -215.4303, -93.50914, -9.953875},
      {-63.18236, -85.80404, -116.208, -20.77952},
      {83.84546, -123.5941, -135.2642, -33.32154}}},
}};

}  // namespace

double SpectrumBiquad::compensationDb(int order, bool bandPass, double resonance) noexcept
{
    const int o = std::min(std::max(order, 1), 3);
    const double r = limit(finiteOr(resonance, 0.0), 0.0, 1.0);
    // Segment index floor(10 r), capped at 9 so r = 1 uses the last segment at t = 0.1; r = 0.35
    // gives segment 3 and t = 0.05.
    const int i = std::min(static_cast<int>(10.0 * r), 9);
    const double t = r - 0.1 * i;
    // Rows alternate low/high-pass and band-pass per order, so order 2 band-pass reads row 3; each
    // segment is a cubic in t whose c3 is its value at the segment start.
    const Segment& c =
        kCompensation[static_cast<std::size_t>(2 * (o - 1) + (bandPass ? 1 : 0))][static_cast<std::size_t>(i)];
    return ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
}

void SpectrumBiquad::prepare(double sampleRate) noexcept
{
    rate = rateWithin(sampleRate, 8000.0, 384000.0);
    // -1 matches no limited type, so the next set always recomputes at the new rate.
    keyType = -1;
    reset();
}

void SpectrumBiquad::reset() noexcept
{
    onePoleState = 0.0;
    // All three stages are cleared even when fewer are used, so a later higher order starts from
    // zero.
    for (int i = 0; i < 3; ++i) {
        ic1[i] = 0.0;
        ic2[i] = 0.0;
    }
}

void SpectrumBiquad::set(int newType, double cutoffHz, double resonance) noexcept
{
    const int t = std::min(std::max(newType, 0), 16);
    // The upper limit keeps the cutoff below half the rate, so the tangent in g stays finite.
    const double fc = limit(finiteOr(cutoffHz, 1000.0), 10.0, 0.49 * rate);
    const double r = limit(finiteOr(resonance, 0.0), 0.0, 1.0);
    if (t == keyType && fc == keyCutoff && r == keyResonance)
        return;
    keyType = t;
    keyCutoff = fc;
    keyResonance = r;
    type = t;

    // Types 0 and 4 run only the one-pole; types 1 and 5 have the same order 1 but use a
    // state-variable stage.
    onePole = t == 0 || t == 4;
    if (t <= 3) {
        kind = Kind::LowPass;
        // max gives order 1 to types 0 and 4, whose stage values go unused.
        order = std::max(t, 1);
    } else if (t <= 7) {
        kind = Kind::HighPass;
        order = std::max(t - 4, 1);
    } else if (t <= 10) {
        kind = Kind::BandPass;
        order = t - 7;
    } else if (t <= 13) {
        kind = Kind::Notch;
        order = t - 10;
    } else {
        kind = Kind::AllPass;
        order = t - 13;
    }
    // Type 4 uses the unwarped pi fc / rate; every other type uses the warped tangent.
    g = t == 4 ? kPi * fc / rate : std::tan(kPi * fc / rate);
    // Q rises exponentially from 0.5 at r = 0 to 15 at r = 1; r = 0.5 gives (e^2.5 - 1) / (e^5 -
    // 1) of about 0.0759, so Q is about 1.60 and k about 0.625.
    const double q = 0.5 + 14.5 * (std::exp(5.0 * r) - 1.0) / (std::exp(5.0) - 1.0);
    k = 1.0 / q;
    // Trapezoidal state-variable coefficients, shared by every stage of the cascade.
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
    const bool compensated = !onePole && (kind == Kind::LowPass || kind == Kind::HighPass || kind == Kind::BandPass);
    // Notch, all-pass and the one-poles run at unity gain; the compensated families turn the dB
    // curve into a linear factor.
    gain = compensated ? std::pow(10.0, compensationDb(order, kind == Kind::BandPass, r) / 20.0) : 1.0;
}

float SpectrumBiquad::process(float x) noexcept
{
    double in = finiteOr(x, 0.0);
    if (onePole) {
        // Trapezoidal one-pole: v is the integrator step and lp the low-pass; type 4 returns the
        // high-pass, input minus lp.
        const double v = (in - onePoleState) * g / (1.0 + g);
        const double lp = onePoleState + v;
        onePoleState = flushBelow(lp + v, 1e-30);
        const double out = type == 0 ? lp : in - lp;
        return std::isfinite(out) ? static_cast<float>(out) : 0.0f;
    }
    for (int i = 0; i < order; ++i) {
        // p and q are the stage's band-pass and low-pass outputs solved from its two states; each
        // state then moves by the trapezoidal rule, twice the output minus the old state.
        const double u = in - ic2[i];
        const double p = a1 * ic1[i] + a2 * u;
        const double q = ic2[i] + a2 * ic1[i] + a3 * u;
        ic1[i] = flushBelow(2.0 * p - ic1[i], 1e-30);
        ic2[i] = flushBelow(2.0 * q - ic2[i], 1e-30);
        // The chosen output becomes the next stage's input, so order n is n identical stages in
        // series.
        switch (kind) {
        case Kind::LowPass: in = q; break;
        case Kind::HighPass: in = in - k * p - q; break;
        case Kind::BandPass: in = p; break;
        case Kind::Notch: in = in - k * p; break;
        case Kind::AllPass: in = in - 2.0 * k * p; break;
        }
    }
    // The compensation applies once to the whole cascade; a non-finite result is returned as 0.
    const double out = in * gain;
    return std::isfinite(out) ? static_cast<float>(out) : 0.0f;
}

}  // namespace orvane
