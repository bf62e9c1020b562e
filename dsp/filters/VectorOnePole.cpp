/*
 * A one-pole low- or high-pass. set recomputes g only when the limited cutoff changes. process
 * advances a single state s and keeps the previous driven input for the two-sample average.
 */
#include "dsp/filters/VectorOnePole.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

using namespace filtermath;

void VectorOnePole::prepare(double sampleRate) noexcept
{
    rate = rateWithin(sampleRate, 8000.0, 384000.0);
    key.invalidate();
    reset();
}

void VectorOnePole::reset() noexcept
{
    s = 0.0;
    previous = 0.0;
    drive.reset();
}

void VectorOnePole::set(bool newHighPass, float cutoff) noexcept
{
    // The mode is stored before the key check, because the selector passed is always 0 and a mode
    // change with an unchanged cutoff would otherwise be lost in the early return.
    highPass = newHighPass;
    float unused = 0.0f;
    if (!key.update(rate, 0, cutoff, unused, 0.0))
        return;
    // At 48 kHz, 1000 Hz gives g = 2 sin(0.0327) = 0.0654; the 0.44 x rate cap keeps g at most
    // about 1.27.
    g = 2.0 * std::sin(kPi * static_cast<double>(cutoff) / (2.0 * rate));
}

float VectorOnePole::process(float x, float driveAmount) noexcept
{
    if (!std::isfinite(x)) {
        s = 0.0;
        previous = 0.0;
        return 0.0f;
    }
    const double u = drive.apply(x, driveAmount);
    const double oldS = s;
    // m is the two-sample input average's distance from the state.
    const double m = (u + previous) / 2.0 - s;
    const double o = s + g * m;
    s = o + g * (u - o);
    previous = u;
    const double out = highPass ? (u - o + m) / 2.0 : (o + oldS) / 2.0;
    if (!std::isfinite(s) || !std::isfinite(out)) {
        s = 0.0;
        previous = 0.0;
        return 0.0f;
    }
    if (std::abs(s) < 1e-30)
        s = 0.0;
    return static_cast<float>(out);
}

}  // namespace orvane
