/*
 * Keeps a ladder, state, circuit, comb and vowel filter for each of two channels and runs only the
 * one the mode picks. set clamps the mode, clears the comb or vowel pair when switching into that
 * mode, converts drive to a gain and configures the chosen filter on both channels; process then
 * sends each channel through it. Filters of the other modes keep their old state.
 */
#include "modules/fx/expanded/VectorTone.h"

#include <algorithm>
#include <cmath>

#include "dsp/primitives/FilterMode.h"

namespace orvane {

void VectorTone::prepare(double sampleRate)
{
    rate = std::isfinite(sampleRate) ? std::max(sampleRate, 8000.0) : 48000.0;
    for (Channel& c : channels) {
        c.ladder.prepare(rate);
        c.state.prepare(rate);
        c.circuit.prepare(rate);
        c.vowel.prepare(rate);
        c.comb.prepare(sampleRate);
    }
    reset();
}

void VectorTone::reset() noexcept
{
    for (Channel& c : channels) {
        c.ladder.reset();
        c.state.reset();
        c.circuit.reset();
        c.comb.reset();
        c.vowel.reset();
    }
}

void VectorTone::set(const std::array<float, 32>& controls, int newMode) noexcept
{
    const int m = std::clamp(newMode, 0, kModes - 1);
    // Only a real mode change clears state, so calling set again with the same mode keeps the comb
    // and vowel states.
    if (m != currentMode) {
        for (Channel& c : channels) {
            if (m == kCombMode)
                c.comb.reset();
            else if (m == kVowelMode)
                c.vowel.reset();
        }
    }
    currentMode = m;

    const float cutoff = controls[0];  // VOWEL in the vowel mode
    const float resonance = controls[1] / 100.0f;
    const float drive = std::isfinite(controls[2]) ? controls[2] : 0.0f;
    // Drive % becomes a gain: 0 gives 1, 50 gives 10^0.45 ≈ 2.82, and 100 or more gives 10^0.9 ≈
    // 7.94. A negative drive gives 1.
    driveGain = drive < 0.0f ? 1.0f : static_cast<float>(std::pow(10.0, std::min(drive, 100.0f) * 0.009));

    for (Channel& c : channels) {
        if (m == kVowelMode)
            c.vowel.set(controls[0] / 100.0f, controls[3] / 100.0f, resonance, drive / 100.0f);
        else if (m == kCombMode)
            c.comb.set(cutoff, resonance, controls[3] / 100.0f, drive / 100.0f);
        else if (m >= 10)
            c.circuit.set(m - 10, cutoff, resonance);
        else if (m >= 4) {
            // Modes 4 and 5 are low pass, 6 and 7 high pass, and 8 and 9 band pass; the odd mode
            // of each pair passes true.
            const int kind = (m - 4) / 2;
            const FilterMode response = kind == 0   ? FilterMode::LowPass
                                        : kind == 1 ? FilterMode::HighPass
                                                    : FilterMode::BandPass;
            c.state.set(response, (m & 1) != 0, cutoff, resonance);
        } else {
            c.ladder.set(m + 1, cutoff, resonance);
        }
    }
}

float VectorTone::processChannel(Channel& c, float x) noexcept
{
    switch (currentMode) {
    // The comb and vowel filters take no drive gain here; set passed them drive / 100 instead.
    case kCombMode: return c.comb.process(x);
    case kVowelMode: return c.vowel.process(x);
    case 10:
    case 11: return c.circuit.process(x, driveGain);
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: return c.state.process(x, driveGain);
    default: return c.ladder.process(x, driveGain);
    }
}

void VectorTone::process(float& left, float& right) noexcept
{
    left = processChannel(channels[0], left);
    right = processChannel(channels[1], right);
}

}  // namespace orvane
