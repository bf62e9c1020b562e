/*
 * Multiplies the driven input by a sine carrier whose phase, counted in cycles, advances by
 * increment each sample and wraps into 0..1. set recomputes increment only when the raw frequency
 * argument differs from the last one.
 */
#include "dsp/filters/VectorRing.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

using namespace filtermath;

void VectorRing::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    // Storing -1 makes the next set with any ordinary frequency recompute the increment.
    key = -1.0f;
    reset();
}

void VectorRing::reset() noexcept
{
    phase = 0.123;
    drive.reset();
}

void VectorRing::set(float frequencyHz) noexcept
{
    if (frequencyHz == key)
        return;
    key = frequencyHz;
    // 1000 Hz at 48 kHz gives 0.0208 cycles per sample.
    increment = limit(finiteOr(frequencyHz, 1000.0), 1.0, 0.44 * rate) / rate;
}

float VectorRing::process(float x, float driveAmount) noexcept
{
    const double in = drive.apply(finiteOr(x, 0.0), driveAmount);
    const double y = 1.03175 * std::sin(2.0 * kPi * phase) * in;
    phase += increment;
    phase -= std::floor(phase);
    return static_cast<float>(y);
}

}  // namespace orvane
