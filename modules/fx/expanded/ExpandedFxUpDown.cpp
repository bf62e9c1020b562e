/*
 * Runs the up/down front end. On each frame every control is smoothed and, on rows with a
 * modulation input, modulated through its law. Every 16 frames the modulated table sets the
 * UpDownDynamics processor, which then processes the frame and supplies the gain-reduction meter.
 */
#include "modules/fx/expanded/ExpandedFx.h"

#include "modules/fx/expanded/ExpandedFxFrontEndLaws.h"

namespace orvane {

using fx_signal::curvedLaw;
using fx_signal::linearLaw;

void ExpandedFx::upDown(float& left, float& right) noexcept
{
    ExpandedFxUpDown& s = upDownState;
    auto& values = s.upDownValues;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const FxControlSpec& spec = upDownControls[k];
        const float v = upDownSmoothers[k].advance();
        // Rows from kControlCount on take no modulation input, so they are only clamped to their
        // range.
        if (k >= kControlCount) {
            values[k] = std::clamp(v, spec.minimum, spec.maximum);
            continue;
        }
        const float u = modulationInputs[k];
        // The ratios (rows 2, 3, 7, 8, 12, 13) sweep evenly on a strongly curved scale.
        const bool ratio = k % 5 == 2 || k % 5 == 3;
        values[k] = ratio && k < 15 ? curvedLaw(v, spec.minimum, spec.maximum, 9.75, u)
                                    : linearLaw(v, spec.minimum, spec.maximum, u);
    }

    if (s.upDownCountdown-- < 1) {
        s.upDownCountdown = 15;
        s.upDownDynamics.set(UpDownDynamics::fromTableUnits(values, rackMix, parameters.upDownOption));
    }

    s.upDownDynamics.process(left, right);
    gainReduction = s.upDownDynamics.gainReductionDb();
}

}  // namespace orvane
