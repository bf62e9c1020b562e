/*
 * Holds a low shelf, three peaking sections and a high shelf, designed by set from a flat array of
 * frequency, gain and Q triples. set has to run to design the sections at the rate before process
 * gives a shaped signal. process passes the left sample through every section with channel index 0
 * and the right with index 1, so each section keeps per-channel state. The static
 * modulatedFrequency stands apart: it maps a frequency to a 0..1 position on an exponential scale
 * of the band's range, adds the modulation, and maps the result back.
 */
#include "modules/fx/expanded/ContourEqualizer.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {
constexpr int kResponses[ContourEqualizer::kSectionCount] = {ParametricSection::kLowShelf, ParametricSection::kPeaking,
                                                             ParametricSection::kPeaking, ParametricSection::kPeaking,
                                                             ParametricSection::kHighShelf};
}  // namespace

void ContourEqualizer::set(double sampleRate, const Values& values, float amount) noexcept
{
    const float a = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        // Section s takes its triple from values[3s], values[3s + 1] and values[3s + 2].
        const float f = values[3 * s];
        const float g = values[3 * s + 1];
        const float q = values[3 * s + 2];
        sections[s].set(sampleRate, kResponses[s], std::isfinite(f) ? f : 1000.0f,
                        std::isfinite(g) ? a * std::clamp(g, -36.0f, 36.0f) : 0.0f, std::isfinite(q) ? q : 0.70710677f);
    }
}

void ContourEqualizer::process(float& left, float& right) noexcept
{
    for (auto& s : sections)
        left = s.process(left, 0);
    for (auto& s : sections)
        right = s.process(right, 1);
}

void ContourEqualizer::reset() noexcept
{
    for (auto& s : sections)
        s.reset();
}

float ContourEqualizer::modulatedFrequency(float frequencyHz, float modulation, int band) noexcept
{
    if (modulation == 0.0f || !std::isfinite(modulation))
        return frequencyHz;
    static constexpr double kRanges[kSectionCount][2] = {
        {50.0, 500.0}, {40.0, 20000.0}, {40.0, 20000.0}, {40.0, 20000.0}, {1000.0, 10000.0}};
    const auto& range = kRanges[std::clamp(band, 0, kSectionCount - 1)];
    const double lo = range[0];
    const double hi = range[1];
    // With k = e^6 − 1, the position w = ln(1 + p·k) / 6 inverts lo + (hi − lo)(e^(6w) − 1) / k.
    // For example band 0 at 275 Hz gives p = 0.5 and w ≈ 0.885; a modulation of 0.1 makes w 0.985,
    // which maps back to about 461 Hz.
    const double k = std::expm1(6.0);
    const double share = (static_cast<double>(frequencyHz) - lo) / (hi - lo);
    // A NaN frequency makes share NaN and counts as the bottom of the range.
    const double p = std::isnan(share) ? 0.0 : std::clamp(share, 0.0, 1.0);
    const double w = std::log1p(p * k) / 6.0 + modulation;
    return static_cast<float>(lo + (hi - lo) * std::expm1(6.0 * std::clamp(w, 0.0, 1.0)) / k);
}

}  // namespace orvane
