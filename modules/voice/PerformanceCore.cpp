/*
 * Turns the smoothed mod-wheel position and the performance settings into one set of modulation
 * values per sample. settings() limits a record and makes it the target, while tick() moves the
 * wheel and the eight smoothed fields one one-pole step towards their targets, advances the shared
 * LFO phase, bends the wheel through the response curve and scales each effect by the result. The
 * response and triangle choices are read from the target record, so they switch at once instead of
 * gliding.
 */
#include "modules/voice/PerformanceCore.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk::performance {
namespace {
// The eight smoothed fields; the two integers act at once.
constexpr double Settings::*kSmoothedFields[] = {
    &Settings::vibrato,    &Settings::brightness, &Settings::wah,      &Settings::amp,
    &Settings::saturation, &Settings::motion,     &Settings::fmColour, &Settings::lfoRate,
};

// Below this the wheel counts as at rest, and an amount as off.
constexpr double kRest = 1e-10;

double limited(double value, double lo, double hi, double fallback = 0.0) noexcept
{
    // A non-finite value becomes the fallback before clamping, so a NaN lfoRate ends up at 5.1 Hz
    // and a NaN amount at 0.
    return std::clamp(std::isfinite(value) ? value : fallback, lo, hi);
}
}  // namespace

void Core::settings(Settings s) noexcept
{
    Settings t;
    t.vibrato = limited(s.vibrato, 0.0, 50.0);
    t.brightness = limited(s.brightness, -100.0, 100.0);
    t.wah = limited(s.wah, -100.0, 100.0);
    t.amp = limited(s.amp, 0.0, 100.0);
    t.saturation = limited(s.saturation, 0.0, 100.0);
    t.motion = limited(s.motion, 0.0, 100.0);
    t.fmColour = limited(s.fmColour, 0.0, 100.0);
    t.lfoRate = limited(s.lfoRate, 0.1, 10.0, 5.1);
    t.response = std::clamp(s.response, 0, 2);
    // Any positive value picks the triangle; zero or a negative value picks the sine.
    t.triangle = s.triangle > 0 ? 1 : 0;
    targetSettings = t;
    if (!initialised) {
        smoothedSettings = t;
        initialised = true;
    }
}

TickResult Core::tick() noexcept
{
    // Each tick covers `smoothing` of the remaining distance: with 0.002, a jump from 0 to 1
    // reaches about 0.86 after 1000 ticks.
    wheel += smoothing * (wheelTarget - wheel);
    for (double Settings::*field : kSmoothedFields)
        smoothedSettings.*field += smoothing * (targetSettings.*field - smoothedSettings.*field);

    // One subtraction is enough to wrap while the increment stays below 1, which the 10 Hz limit
    // keeps at any audio rate (10 / 48000 per tick).
    phase += smoothedSettings.lfoRate / sampleRate;
    if (phase >= 1.0)
        phase -= 1.0;

    // The phase has already advanced, so the LFO keeps running while the wheel rests; the neutral
    // result has gain 1 and every other output 0.
    if (wheel < kRest && wheelTarget == 0.0) {
        wheel = 0.0;
        return {0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
    }

    const Settings& s = smoothedSettings;
    double g = wheel;
    // With the wheel at 0.25, the square curve gives 0.0625 and the square root gives 0.5.
    if (targetSettings.response == 1)
        g = wheel * wheel;
    else if (targetSettings.response == 2)
        g = std::sqrt(wheel);

    double lfo = 0.0;
    // The LFO is worked out only when vibrato, wah or amp uses it; otherwise it stays 0. The
    // triangle runs from -1 at phase 0 to 1 at phase 0.5.
    if (s.vibrato > kRest || std::fabs(s.wah) > kRest || s.amp > kRest)
        lfo = targetSettings.triangle == 1 ? 1.0 - 4.0 * std::fabs(phase - 0.5)
                                           : std::sin(2.0 * std::numbers::pi * phase);

    TickResult r;
    r.pitch = s.vibrato * g * lfo / 12000.0;
    r.brightness = g * (0.002 * s.wah * lfo + 0.003 * s.brightness);
    // With amp at 100 and the wheel full, 1 - lfo spans 0..2, so the gain swings between 1 and 0.
    r.gain = 1.0 - 0.005 * s.amp * g * (1.0 - lfo);
    r.saturation = 0.01 * s.saturation * g;
    r.motion = 0.01 * s.motion * g;
    r.fm = 0.01 * s.fmColour * g;
    return r;
}

}  // namespace vesk::performance
