#include "modules/fx/expanded/ExpandedFx.h"

#include <algorithm>
#include <cmath>

namespace orvane {

void ExpandedFx::contour(float& left, float& right) noexcept
{
    const float shelfFrequency = contourSmoothers[0].advance();
    const float shelfGain = contourSmoothers[1].advance();
    const float shelfQ = contourSmoothers[2].advance();
    const float amount = contourSmoothers[3].advance();
    ContourEqualizer& eq = contourState.contourEqualizer;

    if (sampleCounter % 32 == 0) {
        // value + scale x u in double, so that a huge modulation ends at the limit
        // instead of overflowing to a non-finite value (which would fall back).
        const auto moved = [this](float value, std::size_t input, double scale, double lo, double hi) noexcept {
            const float u = modulationInputs[input];
            const double x = static_cast<double>(value) + (std::isfinite(u) ? scale * u : 0.0);
            return static_cast<float>(std::clamp(x, lo, hi));
        };
        ContourEqualizer::Values values{};
        // Sections 0..3 take the four bands' controls; their frequencies move on the
        // equalizer's warped scale from the unmodulated control value.
        for (std::size_t k = 0; k < 4; ++k) {
            values[3 * k] = ContourEqualizer::modulatedFrequency(controlSmoothers[3 * k].getCurrent(),
                                                                 modulationInputs[3 * k], static_cast<int>(k));
            values[3 * k + 1] = controls[3 * k + 1];
            values[3 * k + 2] = controls[3 * k + 2];
        }
        values[12] = ContourEqualizer::modulatedFrequency(shelfFrequency, modulationInputs[12], 4);
        values[13] = moved(shelfGain, 13, 36.0, -36.0, 36.0);
        values[14] = moved(shelfQ, 14, 14.9, 0.05, 20.0);
        eq.set(sampleRate, values, moved(amount, 15, 1.0, 0.0, 1.0));
    }
    eq.process(left, right);
}

}  // namespace orvane
