#include "modules/fx/expanded/ExpandedFx.h"

#include <numbers>

#include "modules/fx/expanded/ExpandedFxFrontEndLaws.h"

namespace orvane {

using fx_signal::curvedLaw;
using fx_signal::linearLaw;

void ExpandedFx::tankFrontEnd(float& left, float& right) noexcept
{
    ExpandedFxTank& s = tankState;
    auto& values = s.tankValues;
    // PREDELAY, HIGH CUT and LOW CUT move on curved scales (more resolution at the
    // short times and low frequencies); the rest linearly.
    static constexpr double kCurvatures[tankControls.size()] = {3.0, 0.0, 0.0, 6.0, 6.0, 0.0, 0.0,
                                                                 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < values.size(); ++k) {
        const FxControlSpec& spec = tankControls[k];
        const float v = tankSmoothers[k].advance();
        const float u = modulationInputs[k];
        values[k] = kCurvatures[k] > 0.0 ? curvedLaw(v, spec.minimum, spec.maximum, kCurvatures[k], u)
                                         : linearLaw(v, spec.minimum, spec.maximum, u);
    }

    if (s.tankCountdown-- < 1) {
        s.tankCountdown = 15;
        // Table units to the tank's: shares, seconds, samples at the tank's own
        // 29761 Hz and radians.
        constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
        DiffusionTank::Parameters p;
        p.predelayMs = values[0];
        p.decay = values[1] / 100.0f;
        p.damping = values[2] / 100.0f;
        p.highCutHz = values[3];
        p.lowCutHz = values[4];
        p.size = values[5];
        p.width = values[6] * 0.01f;
        p.motionDepth = values[7] * 0.001f;
        p.motionRate = values[8];
        p.motionOffset = values[11] * 29.761f;
        p.motionPhase = values[9] * kRadiansPerDegree;
        p.stereoPhase = values[10] * kRadiansPerDegree;
        p.rightRate = values[12];
        s.tank.set(p);
    }

    s.tank.process(left, right);
}

}  // namespace orvane
