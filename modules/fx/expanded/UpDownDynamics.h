#pragma once

#include <array>
#include <span>

#include "modules/fx/expanded/ThreeBandCrossover.h"

namespace orvane {

// Three-band upward and downward compressor. Each band's peak envelope is compared
// with two thresholds: below the lower one the band is raised (or, with an up ratio
// under 1, lowered further), above the upper one it is pressed down, both through a
// soft knee; the band's own output gain adds on top. The low and high bands can be
// switched off, leaving two bands or one.
//
// The detector measures a tenth of the peak, so thresholds sit 20 dB above the
// input's dBFS.
class UpDownDynamics
{
public:
    struct Band
    {
        float belowDb = -36.0f;  // lower threshold, -80..0
        float aboveDb = -6.0f;   // upper threshold, -80..0
        float upRatio = 1.0f;    // 0.25..101; 100 or more acts as infinite
        float downRatio = 1.5f;  // 0.75..101; 100 or more acts as infinite
        float outputDb = 0.0f;   // -24..24
    };

    // Limits and defaults are the up/down front-end table's (amount: 0..1, 1).
    struct Parameters
    {
        std::array<Band, 3> bands{};  // low, mid, high
        float amount = 1.0f;          // scales every gain, the input and the output
        float lowMidHz = 150.0f;      // 30..3000
        float midHighHz = 2500.0f;    // 300..15000, at least 1.05 x lowMidHz
        float attackMs = 2.0f;        // 0.02..200
        float releaseMs = 45.0f;      // 1..5000
        float inputDb = 0.0f;         // -24..24
        float outputDb = 0.0f;        // -24..24
        float kneeDb = 20.0f;         // 0..40
        bool lowBand = true;
        bool highBand = true;
        bool directBands = false;  // the high band splits from the input; upward gain capped
    };

    // The record from the 25 up/down controls in their table units, in the order of the
    // up/down front end's table (per band BELOW, ABOVE, UP RATIO, DOWN RATIO, OUT; then
    // AMOUNT %, the two crossovers, ATTACK, RELEASE, INPUT, OUTPUT, LOW BAND, HIGH BAND,
    // KNEE), with the amount scaled by amountScale.
    [[nodiscard]] static Parameters fromTableUnits(std::span<const float, 25> values, float amountScale,
                                                   bool directBands) noexcept;

    // Stores the rate (not finite or not positive: 48000) and forgets the
    // crossover design; the next set designs it for this rate.
    void prepare(double sampleRate) noexcept;

    // Clears the sections, the envelopes and the meter.
    void reset() noexcept;

    // Limits every field to its range (a non-finite field takes its default) and
    // keeps the result; redesigns the crossovers only when one changed.
    void set(const Parameters& p) noexcept;

    // One frame in place.
    void process(float& left, float& right) noexcept;

    // The record as limited by the last set.
    [[nodiscard]] const Parameters& parameters() const noexcept { return settings; }
    // Largest gain reduction of the last frame over the active bands, dB (>= 0).
    [[nodiscard]] float gainReductionDb() const noexcept { return reductionDb; }

    // Static gain of a band for a detector level, dB (the law process applies).
    [[nodiscard]] float bandGainDb(int band, float detectorDb) const noexcept;

private:
    // ---- settings ----
    Parameters settings;
    ThreeBandCrossover crossover;
    double rate = 48000.0;
    float attack = 0.0f;
    float release = 0.0f;
    float inputGain = 1.0f;
    float outputGain = 1.0f;

    // ---- running state ----
    std::array<float, 3> envelopes{};
    float reductionDb = 0.0f;
};

}  // namespace orvane
