#include "dsp/primitives/LinearSmoother.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace orvane {

void LinearSmoother::prepare(double newSampleRate, float seconds) noexcept
{
    // Written so that NaN falls to the floor: a NaN rate gives 1 Hz, a NaN time 0 s.
    sampleRate = newSampleRate >= 1.0 ? newSampleRate : 1.0;
    rampSeconds = seconds > 0.0f ? seconds : 0.0f;
    recalculateStep();
}

void LinearSmoother::recalculateStep() noexcept
{
    step = remaining >= 1 ? (target - current) / static_cast<float>(remaining) : 0.0f;
}

void LinearSmoother::reset(float value) noexcept
{
    if (!std::isfinite(value))
        value = 0.0f;
    current = value;
    target = value;
    step = 0.0f;
    remaining = 0;
}

void LinearSmoother::setTarget(float value) noexcept
{
    if (!std::isfinite(value))
        return;
    if (std::fabs(value - target) < 1e-6f)
        return;
    target = value;
    if (!(rampSeconds > 0.0f)) {
        current = value;
        step = 0.0f;
        remaining = 0;
        return;
    }
    // The length uses the single-precision ramp time widened to double, so 0.03 s at
    // 48 kHz gives trunc(1439.99997) = 1439 samples. Limited in floating point before
    // the conversion so that huge rates or times cannot overflow the count.
    double samples = std::trunc(sampleRate * static_cast<double>(rampSeconds));
    constexpr double maxSamples = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (!(samples >= 1.0))
        samples = 1.0;
    if (samples > maxSamples)
        samples = maxSamples;
    remaining = static_cast<std::int32_t>(samples);
    step = (value - current) / static_cast<float>(remaining);
}

}  // namespace orvane
