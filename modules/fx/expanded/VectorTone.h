#pragma once

#include <array>

#include "dsp/filters/VectorCircuitFilter.h"
#include "dsp/filters/VectorCombBank.h"
#include "dsp/filters/VectorLadderFilter.h"
#include "dsp/filters/VectorStateFilter.h"
#include "dsp/filters/VectorVowelFilter.h"

namespace orvane {

// The vector tone set (expanded type 47): a stereo pair of one filter kind per mode.
// Modes 0..3 the ladder with 1..4 poles, 4..9 the state filter (low, high and band
// pass, 12 and 24 dB), 10 and 11 the circuit filter's variants 0 and 1, 12 the comb
// bank, 13 the vowel filter. The slot sets it every 16 frames from the mapped
// controls: CUTOFF (Hz) or VOWEL (%), RESONANCE (%), DRIVE (%), and LOOP COLOUR or
// STRUCTURE (%).
class VectorTone
{
public:
    static constexpr int kModes = 14;
    static constexpr int kCombMode = 12;
    static constexpr int kVowelMode = 13;

    // Rate at least 8 kHz (48 kHz when not finite) for the filters, the comb banks
    // clamp it themselves; every cached setting is forgotten, then reset. Sizes the comb
    // lines: the only allocation (may throw std::bad_alloc).
    void prepare(double sampleRate);
    // Clears every filter's state; settings stay.
    void reset() noexcept;

    // Mode clamped to 0..13. Entering the comb mode restarts both comb banks from
    // silence; entering the vowel mode clears both vowel filters.
    void set(const std::array<float, 32>& controls, int mode) noexcept;
    void process(float& left, float& right) noexcept;

    [[nodiscard]] int mode() const noexcept { return currentMode; }

private:
    struct Channel
    {
        VectorLadderFilter ladder;
        VectorStateFilter state;
        VectorCircuitFilter circuit;
        VectorCombBank comb;
        VectorVowelFilter vowel;
    };

    [[nodiscard]] float processChannel(Channel& channel, float x) noexcept;

    // parameters
    double rate = 48000.0;
    int currentMode = 0;
    float driveGain = 1.0f;  // drive argument of the ladder, state and circuit filters
    // filters and their state
    std::array<Channel, 2> channels{};
};

}  // namespace orvane
