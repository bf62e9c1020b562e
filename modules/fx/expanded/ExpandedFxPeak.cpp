#include "modules/fx/expanded/ExpandedFx.h"

#include "modules/fx/expanded/ExpandedFxFrontEndLaws.h"

namespace orvane {

using fx_signal::curvedLaw;
using fx_signal::linearLaw;

void ExpandedFx::peak(float& left, float& right) noexcept
{
    ExpandedFxPeak& s = peakState;
    auto& values = s.peakValues;
    // THRESHOLD, KNEE, OUTPUT and AUTO GAIN move linearly; RATIO, ATTACK and RELEASE
    // on curved scales that spread their wide ranges evenly.
    static constexpr double kCurvatures[peakControls.size()] = {0.0, 9.0, 10.0, 3.0, 0.0, 0.0, 0.0};
    for (std::size_t k = 0; k < values.size(); ++k) {
        const FxControlSpec& spec = peakControls[k];
        const float v = peakSmoothers[k].advance();
        const float u = modulationInputs[k];
        values[k] = kCurvatures[k] > 0.0 ? curvedLaw(v, spec.minimum, spec.maximum, kCurvatures[k], u)
                                         : linearLaw(v, spec.minimum, spec.maximum, u);
    }

    if (s.peakCountdown-- < 1) {
        s.peakCountdown = 15;
        (void)s.peakDynamics.set(values[0], values[1], values[2], values[3], values[4], values[5], values[6] >= 0.5f);
    }

    s.peakDynamics.process(left, right);
    gainReduction = s.peakDynamics.reductionDb();
}

}  // namespace orvane
