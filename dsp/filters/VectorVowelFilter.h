#pragma once

#include "dsp/filters/FormantBody.h"

namespace orvane {

// Vowel filter of the vector tone set: an early FIR (the table's 24-sample impulse at
// 48 kHz, resampled to up to 128 taps) in parallel with five formant resonators, both
// interpolated trilinearly over a grid of 9 vowel x 3 structure x 4 resonance points.
// The tables are generated (VectorVowelFilterData.inc).
class VectorVowelFilter
{
public:
    static constexpr int kVowelPoints = 9;
    static constexpr int kStructurePoints = 3;
    static constexpr int kResonancePoints = 4;
    static constexpr int kFormants = 5;
    static constexpr int kImpulseLength = 24;
    static constexpr int kMaxTaps = 128;
    // The top of the resonance range; it selects the last resonance point exactly.
    static constexpr float kTopResonance = 0.9f;

    struct Formant
    {
        float frequencyHz;
        float decayPerSecond;
        float gain;
        float phase;
    };

    // Rate at least 8 kHz (48 kHz when not finite); clears the states and forgets the
    // settings, so the next set recomputes. Until then the filter returns 0.
    void prepare(double sampleRate) noexcept;
    // Clears the input ring and the resonators; settings stay.
    void reset() noexcept;

    // Vowel and structure 0..1, resonance 0..0.9, drive 0..1; non-finite values take
    // 0.5, 0.5, 0.1 and 0. Returns at once when all four are unchanged.
    void set(float vowel, float structure, float resonance, float drive) noexcept;
    [[nodiscard]] float process(float x) noexcept;

    [[nodiscard]] int tapCount() const noexcept { return body.tapCount(); }

    // [vowel][structure][resonance][sample]: the early impulse at 48 kHz.
    static const float earlyZeros_[kVowelPoints][kStructurePoints][kResonancePoints][kImpulseLength];
    // [vowel][structure][resonance][formant].
    static const Formant poles_[kVowelPoints][kStructurePoints][kResonancePoints][kFormants];

private:
    // parameters and set key
    double rate = 48000.0;
    float key[4] = {};
    bool configured = false;
    // derived
    double driveFactor = 1.0;
    // coefficients and running state
    FormantBody<kFormants> body;
};

}  // namespace orvane
