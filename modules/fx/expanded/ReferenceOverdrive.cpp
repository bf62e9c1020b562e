/*
 * Passes each channel through two cascaded high-passes and scales it by driveGain. A smoothed
 * gain, driven by the mean power of both channels, limits the result before a soft clip. prepare
 * sets up the filters and time constants, then calls reset.
 */
#include "modules/fx/expanded/ReferenceOverdrive.h"

#include <cmath>

#include "dsp/primitives/Flush.h"

namespace orvane {

void ReferenceOverdrive::prepare(double sampleRate) noexcept
{
    const double rate = sampleRate >= 1.0 ? sampleRate : 1.0;  // NaN gives 1
    for (auto& channel : highPasses) {
        for (auto& filter : channel) {
            filter.prepare(rate);
            filter.setMode(FilterMode::HighPass);
        }
        channel[0].setCutoffAndQ(19.98f, 0.681f);
        channel[1].setCutoffAndQ(29.71f, 0.718f);
    }
    // These are one-pole coefficients with time constants of 45.7 ms for the power envelope and 1
    // ms for the gain.
    envelopeCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (0.0457 * rate)));
    gainCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (0.001 * rate)));
    reset();
}

void ReferenceOverdrive::reset() noexcept
{
    for (auto& channel : highPasses)
        for (auto& filter : channel)
            filter.reset();
    envelope = 0.0f;
    gain = 1.0f;
}

float ReferenceOverdrive::clip(float v) noexcept
{
    const float a = std::fabs(v);
    if (a <= 0.9054f)
        return 1.0911f * v;
    const float s = v < 0.0f ? -1.0911f : 1.0911f;
    if (a >= 1.0946f)
        return s;
    const float over = a - 0.9054f;
    // Between 0.9054 and 1.0946 the quadratic joins the linear part smoothly. At the top end,
    // 1.0946 - 0.1892^2 / 0.3784 = 1.0, which maps to the limit of 1.0911.
    return s * (a - over * over / 0.3784001f);
}

void ReferenceOverdrive::process(float& left, float& right) noexcept
{
    const float a = driveGain * highPasses[0][1].processSample(highPasses[0][0].processSample(left));
    const float b = driveGain * highPasses[1][1].processSample(highPasses[1][0].processSample(right));
    envelope = flushToZero(envelope + envelopeCoefficient * (0.5f * (a * a + b * b) - envelope));
    // At four times the threshold power the target gain is 0.25^0.45 = 0.536.
    const float target = envelope > thresholdPower ? std::pow(thresholdPower / envelope, 0.45f) : 1.0f;
    gain = flushToZero(gain + gainCoefficient * (target - gain));
    left = clip(a * gain);
    right = clip(b * gain);
}

}  // namespace orvane
