/*
 * Turns oscillator control values into the whole numbers that are shown and played. position maps
 * a value onto 0..1, and octaves, semitones and shape round that position to their own step counts
 * through one shared helper.
 */
#include "presets/OscillatorReading.h"

#include <algorithm>
#include <cmath>

namespace ov25 {
namespace {

// round(p x steps) with halves away from zero, for a position limited to 0..1.
int stepOf(float position, double steps) noexcept
{
    // A NaN or infinite position counts as 0. A position of 0.7f gives round(3.4999999) = 3, so
    // octaves returns 1.
    const double p = std::isfinite(position) ? std::clamp(static_cast<double>(position), 0.0, 1.0) : 0.0;
    return static_cast<int>(std::round(p * steps));
}

}  // namespace

float OscillatorReading::position(const ControlSpec& spec, float value) noexcept
{
    if (std::isnan(value) || spec.maximum == spec.minimum)
        return 0.0f;
    return std::clamp((value - spec.minimum) / (spec.maximum - spec.minimum), 0.0f, 1.0f);
}

int OscillatorReading::octaves(float position) noexcept { return stepOf(position, 5.0) - 2; }

int OscillatorReading::semitones(float position) noexcept { return stepOf(position, 11.0); }

int OscillatorReading::shape(float position) noexcept { return stepOf(position, 3.0); }

double OscillatorReading::fineCents(int id, float value) noexcept
{
    const bool bank =
        std::find(analogOscFineControlIds.begin(), analogOscFineControlIds.end(), id) != analogOscFineControlIds.end();
    // For example, a FINE OSC value of 0.01 reads as 12 cents.
    return bank ? static_cast<double>(value) : static_cast<double>(value) * 1200.0;
}

}  // namespace ov25
