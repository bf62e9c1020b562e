/*
 * Splits the signal with two cascades of trapezoidal sections, one run as a low-pass and one as a
 * high-pass. set() turns a cutoff and a spread amount into the two corners and designs both
 * cascades; process() combines them for the chosen response. A non-finite output or state clears
 * both cascades and returns silence. prepare() sets the rate and forces the next set() to
 * redesign.
 */
#include "dsp/filters/SteepSplitFilter.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

using namespace filtermath;

void SteepSplitFilter::Cascade::design(double g) noexcept
{
    for (TrapezoidalSection& section : sections)
        section.design(g, std::sqrt(2.0));
}

void SteepSplitFilter::Cascade::clear() noexcept
{
    for (TrapezoidalSection& section : sections)
        section.clear();
}

double SteepSplitFilter::Cascade::process(double x, bool highPass) noexcept
{
    for (TrapezoidalSection& section : sections) {
        const auto [p, q] = section.step(x, 1e-30);
        // High-pass takes x - k·p - q from the section's two outputs and low-pass takes q; either
        // result feeds the next section.
        x = highPass ? x - section.k * p - q : q;
    }
    return x;
}

bool SteepSplitFilter::Cascade::finite() const noexcept
{
    for (const TrapezoidalSection& section : sections)
        if (!section.finite())
            return false;
    return true;
}

void SteepSplitFilter::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    keyValid = false;
    reset();
}

void SteepSplitFilter::reset() noexcept
{
    low.clear();
    high.clear();
}

void SteepSplitFilter::set(FilterMode newResponse, double cutoffHz, double splitAmount) noexcept
{
    const double fc = finiteOr(cutoffHz, 1000.0);
    const double amount = limit(finiteOr(splitAmount, 0.0), 0.0, 1.0);
    // The key compares the cutoff before its clamp, so cutoffs that clamp to the same corner still
    // redesign.
    if (keyValid && newResponse == keyResponse && fc == keyCutoff && amount == keyAmount)
        return;
    keyValid = true;
    keyResponse = newResponse;
    keyCutoff = fc;
    keyAmount = amount;
    response = newResponse;

    const double upper = std::min(0.45 * rate, 20000.0);
    // Corners are held between 20 Hz and 0.45 of the rate, at most 20 kHz.
    const auto corner = [upper](double f) { return f < 20.0 ? 20.0 : std::min(f, upper); };
    lowHz = fc;
    highHz = fc;
    if (response == FilterMode::BandPass) {
        // The low-pass corner sits above fc and the high-pass corner below it, by a factor from
        // 2^1.4 ≈ 2.64 at amount 0 to 16 at amount 1.
        const double spread = std::exp2(1.4 + 2.6 * amount);
        lowHz = fc * spread;
        highHz = fc / spread;
    } else if (response == FilterMode::Notch) {
        // The corners spread apart by a factor of 2^0.1 to 2, leaving a gap around fc between the
        // summed low and high paths.
        const double spread = std::exp2(0.1 + 0.9 * amount);
        lowHz = fc / spread;
        highHz = fc * spread;
    }
    lowHz = corner(lowHz);
    highHz = corner(highHz);
    low.design(std::tan(kPi * lowHz / rate));
    high.design(std::tan(kPi * highHz / rate));
}

float SteepSplitFilter::process(float x) noexcept
{
    const double in = finiteOr(x, 0.0);
    double y;
    switch (response) {
    case FilterMode::Notch: y = low.process(in, false) + high.process(in, true); break;
    case FilterMode::BandPass: y = low.process(high.process(in, true), false); break;
    case FilterMode::HighPass: y = high.process(in, true); break;
    // LowPass and any other mode use the low cascade alone.
    default: y = low.process(in, false); break;
    }
    if (!std::isfinite(y) || !low.finite() || !high.finite()) {
        reset();
        return 0.0f;
    }
    return static_cast<float>(y);
}

}  // namespace orvane
