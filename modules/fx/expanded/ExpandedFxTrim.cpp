/*
 * Applies the trim front end's gain to both channels. The smoothed trim plus modulation input 0,
 * clamped to 0..1, maps through a fader law to a gain that is refreshed every 16 frames.
 */
#include "modules/fx/expanded/ExpandedFx.h"

#include <algorithm>
#include <cmath>

namespace orvane {

void ExpandedFx::trim(float& left, float& right) noexcept
{
    const float value = trimSmoother.advance();
    ExpandedFxTrim& s = trimState;
    // The gain is recomputed on every sixteenth frame; the smoother still advances on every frame
    // in between.
    if (s.trimCountdown-- < 1) {
        s.trimCountdown = 15;
        const float u = modulationInputs[0];
        const double x = std::clamp(static_cast<double>(value) + (std::isfinite(u) ? u : 0.0f), 0.0, 1.0);
        // A fader law: -70 dB near 0, 0 dB at 0.66995 and +12 dB at 1; 0 mutes.
        const double db = 82.0 * (1.0 - std::exp(-2.0 * x)) / (1.0 - std::exp(-2.0)) - 70.0;
        s.trimGain = x <= 0.0 ? 0.0f : static_cast<float>(std::pow(10.0, db / 20.0));
    }
    left *= s.trimGain;
    right *= s.trimGain;
}

}  // namespace orvane
