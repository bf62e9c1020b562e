/*
 * Designs the phase blend engine from measured tables and runs it per sample. prepare sets the
 * rate, designs the fixed phase section and the 30 Hz coefficient, clears the state and
 * invalidates the design key, so it must come before set. set caches the main section's design
 * under a cutoff and resonance key. process chains the main section, the blend, the gain m, the
 * phase section's all-pass output and a one-pole high-pass.
 */
#include "dsp/filters/PhaseBlendFilter.h"

#include "dsp/filters/FilterMath.h"

#include <array>
#include <cmath>

namespace orvane {
namespace {

using namespace filtermath;

// Cutoff knots of the Q table rows; set interpolates between neighbouring rows on a logarithmic
// frequency scale.
constexpr std::array<double, 8> kFrequencyKnots{29.85, 85.03, 185.99, 500.13, 1118.44, 2501.25, 8351.61, 15124.82};
constexpr std::array<double, 6> kResonanceKnots{0.0, 0.15, 0.28421, 0.5, 0.75, 0.95};
// Q per frequency knot (row) and resonance knot (column); set interpolates the reciprocals, the
// damping k, not Q itself.
constexpr std::array<std::array<double, 6>, 8> kQ{{
    {1.35, 1.73, 2.08, 2.66, 3.38, 3.97},
    {1.37, 1.91, 2.46, 3.62, 6.21, 14.23},
    {1.24, 1.77, 2.32, 3.49, 6.34, 21.71},
    {1.22, 1.73, 2.26, 3.39, 6.14, 22.1},
    {1.21, 1.71, 2.21, 3.29, 5.81, 18.52},
    {1.18, 1.65, 2.13, 3.09, 5.23, 13.67},
    {1.08, 1.46, 1.82, 2.48, 3.69, 6.57},
    {1.0, 1.31, 1.58, 2.05, 2.8, 4.16},
}};

// Index of the first knot above x (1..size-1); beyond the last knot the last
// segment, whose weight then clamps to 1.
template <std::size_t N>
std::size_t segmentAbove(const std::array<double, N>& knots, double x) noexcept
{
    // For x below the first knot this returns 1, and the caller's weight clamps to 0, which gives
    // the first knot's value.
    for (std::size_t i = 1; i < N; ++i)
        if (knots[i] > x)
            return i;
    return N - 1;
}

}  // namespace

void PhaseBlendFilter::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    // A key of -1 matches no limited cutoff or resonance, so the next set always redesigns at the
    // new rate.
    keyCutoff = -1.0;
    keyResonance = -1.0;
    phase.design(std::tan(kPi * std::min(9.2 / rate, 0.47)), 0.9302325581395349);
    g30 = std::tan(kPi * std::min(30.0 / rate, 0.47));
    reset();
}

void PhaseBlendFilter::reset() noexcept
{
    main.clear();
    phase.clear();
    hpState = 0.0;
}

void PhaseBlendFilter::set(double cutoffHz, double resonance, double newBlend) noexcept
{
    // Blend is stored before the key check, so changing only the blend takes effect without a
    // redesign.
    blend = limit(finiteOr(newBlend, 0.0), 0.0, 1.0);
    const double fc = limit(finiteOr(cutoffHz, 1000.0), 20.0, 0.45 * rate);
    const double r = limit(finiteOr(resonance, 0.0), 0.0, 1.0);
    if (fc == keyCutoff && r == keyResonance)
        return;
    keyCutoff = fc;
    keyResonance = r;

    const std::size_t p = segmentAbove(kFrequencyKnots, fc);
    const double C =
        limit(std::log(fc / kFrequencyKnots[p - 1]) / std::log(kFrequencyKnots[p] / kFrequencyKnots[p - 1]), 0.0, 1.0);
    const std::size_t l = segmentAbove(kResonanceKnots, r);
    const double E = limit((r - kResonanceKnots[l - 1]) / (kResonanceKnots[l] - kResonanceKnots[l - 1]), 0.0, 1.0);
    const double kLow = lerp(1.0 / kQ[p - 1][l - 1], 1.0 / kQ[p - 1][l], E);
    const double kHigh = lerp(1.0 / kQ[p][l - 1], 1.0 / kQ[p][l], E);
    const double k = lerp(kLow, kHigh, C);

    // Tuning cutoff of the main section: the log term is positive only below 85.03 Hz, so above it
    // F is fc times 0.835 plus up to 0.023 with resonance; fc = 1000 and r = 0 give F = 835 /
    // rate.
    const double F =
        fc
        * (0.17 * limit(std::log(85.03 / fc) / 1.04681929555909, 0.0, 1.0) + 0.835 + 0.023 * (1.0 - std::exp(-6.0 * r)))
        / rate;
    const double g = std::tan(kPi * limit(F, 0.0, 0.47));
    const double I = std::tan(kPi * limit(fc / rate, 0.0, 0.47));
    // Squared ratio of the warped nominal cutoff to the warped tuning cutoff, applied to the
    // low-pass output to offset its level at the lowered tuning.
    lowCorrection = (I / g) * (I / g);
    m = -0.665 - 0.02 * (1.0 - std::exp(-5.0 * r));
    main.design(g, k);
}

float PhaseBlendFilter::process(float x) noexcept
{
    const double in = finiteOr(x, 0.0);
    const auto [band, low] = main.step(in, 1e-30);
    const double high = in - main.k * band - low;
    const double y = lerp(low * lowCorrection, high, blend);
    const double w = m * y;
    const auto [phaseBand, phaseLow] = phase.step(w, 1e-30);
    (void)phaseLow;
    // All-pass form of the phase section (input minus twice k times band), so it changes the phase
    // of w but not its level.
    const double z = w - 2.0 * phase.k * phaseBand;
    // Trapezoidal one-pole high-pass at 30 Hz: e is the high-pass output, and the new state is the
    // low-pass (z - e) plus g30 times e.
    const double e = (z - hpState) / (1.0 + g30);
    hpState = zeroBelow(z - e + g30 * e, 1e-30);
    // A non-finite value anywhere clears all three states so it cannot persist, and the sample
    // becomes silence.
    if (!std::isfinite(e) || !std::isfinite(hpState) || !main.finite() || !phase.finite()) {
        reset();
        return 0.0f;
    }
    return static_cast<float>(e);
}

}  // namespace orvane
