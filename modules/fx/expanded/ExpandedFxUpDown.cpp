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
        UpDownDynamics::Parameters p;
        for (std::size_t b = 0; b < 3; ++b)
            p.bands[b] = {values[5 * b], values[5 * b + 1], values[5 * b + 2], values[5 * b + 3], values[5 * b + 4]};
        p.amount = values[15] / 100.0f * rackMix;
        p.lowMidHz = values[16];
        p.midHighHz = values[17];
        p.attackMs = values[18];
        p.releaseMs = values[19];
        p.inputDb = values[20];
        p.outputDb = values[21];
        p.kneeDb = values[24];
        p.lowBand = values[22] >= 0.5f;
        p.highBand = values[23] >= 0.5f;
        p.directBands = parameters.upDownOption;
        s.upDownDynamics.set(p);
    }

    s.upDownDynamics.process(left, right);
    gainReduction = s.upDownDynamics.gainReductionDb();
}

}  // namespace orvane
