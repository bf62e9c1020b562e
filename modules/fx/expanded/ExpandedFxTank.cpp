#include "modules/fx/expanded/ExpandedFx.h"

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
        s.tank.set(DiffusionTank::fromTableUnits(values));
    }

    s.tank.process(left, right);
}

}  // namespace orvane
