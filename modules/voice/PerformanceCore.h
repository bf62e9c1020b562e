#pragma once
// The mod-wheel performance effects: vibrato, brightness and wah, amplitude
// tremolo, saturation, motion and FM colour, each scaled by the smoothed wheel
// position through a response curve, with one shared LFO.

#include <cstdint>

namespace vesk::performance {
struct Settings
{
    double vibrato = 0.0;       // cents, 0..50
    double brightness = 0.0;    // -100..100
    double wah = 0.0;           // -100..100
    double amp = 0.0;           // 0..100
    double saturation = 0.0;    // 0..100
    double motion = 0.0;        // 0..100
    double fmColour = 0.0;      // 0..100
    double lfoRate = 5.1;       // Hz, 0.1..10
    std::int32_t response = 0;  // 0 linear, 1 square, 2 square root
    std::int32_t triangle = 0;  // 1 triangle LFO, 0 sine
};

// One sample of the core's outputs.
struct TickResult
{
    double pitch;       // vibrato in pitch units (1/12000 per cent)
    double brightness;  // cutoff offset
    double gain;        // amplitude factor
    double saturation;
    double motion;
    double fm;
};

// The owner sets sampleRate and smoothing, writes wheelTarget, hands over its
// settings and calls tick() once per sample.
class Core
{
public:
    // Limits the record and makes it the target; the first record is also taken
    // as the smoothed state, so a core's first values do not glide.
    void settings(Settings s) noexcept;
    TickResult tick() noexcept;

    double sampleRate = 48000.0;
    double smoothing = 0.002;  // one-pole coefficient of the wheel and the settings

private:
    // Running state, moved only by tick().
    double phase = 0.0;  // LFO phase, 0..1
    double wheel = 0.0;  // smoothed wheel position

public:
    double wheelTarget = 0.0;
    Settings targetSettings;
    Settings smoothedSettings;
    bool initialised = false;
};

}  // namespace vesk::performance
