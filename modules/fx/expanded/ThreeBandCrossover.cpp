/*
 * Keeps twelve parametric sections designed as six Butterworth pairs for two crossover
 * frequencies. design recomputes them only when the pair differs from the last one it designed.
 * prepare clears that record, so the first design call after a rate change always recomputes.
 */
#include "modules/fx/expanded/ThreeBandCrossover.h"

#include <cmath>

namespace orvane {

namespace {
constexpr float kButterworthQ = 0.70710677f;
}

void ThreeBandCrossover::prepare(double sampleRate) noexcept
{
    rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    designed = false;
}

void ThreeBandCrossover::reset() noexcept
{
    for (auto& s : sections)
        s.reset();
}

void ThreeBandCrossover::design(float lowHz, float highHz) noexcept
{
    // Exact float comparison: any change in either frequency triggers a full redesign.
    if (designed && lowHz == designedLow && highHz == designedHigh)
        return;
    designed = true;
    designedLow = lowHz;
    designedHigh = highHz;
    // Low-pass, high-pass; low-pass, high-pass (upper path); low-pass, high-pass
    // (the low band's all-pass), each pair of two equal sections.
    const float frequencies[6] = {lowHz, lowHz, highHz, highHz, highHz, highHz};
    const int responses[6] = {ParametricSection::kLowPass,  ParametricSection::kHighPass, ParametricSection::kLowPass,
                              ParametricSection::kHighPass, ParametricSection::kLowPass,  ParametricSection::kHighPass};
    for (std::size_t p = 0; p < 6; ++p) {
        // Both sections of a pair get the same design at 0 dB gain, making each pair a
        // fourth-order Linkwitz-Riley filter.
        sections[2 * p].set(rate, responses[p], frequencies[p], 0.0f, kButterworthQ);
        sections[2 * p + 1].set(rate, responses[p], frequencies[p], 0.0f, kButterworthQ);
    }
}

}  // namespace orvane
