#pragma once

#include "dsp/primitives/FilterMode.h"

namespace orvane {

// Tapped cascade engine: four trapezoidal one-poles with zero-delay resonance
// feedback, the output combined from the stages per response (binomial taps give
// the high-, band-pass, notch and peak shapes), then a first-difference emphasis
// (t + u (t - previous t)) and an output gain. Feedback and gain follow a table of
// the resonance.
class TappedCascadeFilter
{
public:
    // Coefficients given directly, for an owner that designs its own cascade (the
    // first-tap form takes y1 for LowPass, the stage input minus y1 for HighPass).
    struct Direct
    {
        bool firstTap = true;
        FilterMode response = FilterMode::LowPass;
        double stageCoefficient = 0.0;  // H
        double feedback = 0.0;          // k
        double normaliser = 1.0;
        double outputGain = 1.0;
        double emphasis = 0.25;  // u
    };

    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void set(FilterMode response, bool slope24, double cutoffHz, double resonance) noexcept;
    // Replaces the coefficients and the response; states are kept. Non-finite values
    // take the plain defaults (H 0, k 0, normaliser 1, gain 1, emphasis 0).
    void setDirect(const Direct& direct) noexcept;
    [[nodiscard]] float process(float x) noexcept;

    [[nodiscard]] double feedback() const noexcept { return k; }
    [[nodiscard]] double outputGain() const noexcept { return gain; }
    [[nodiscard]] double stageCoefficient() const noexcept { return H; }
    [[nodiscard]] double emphasis() const noexcept { return u; }
    [[nodiscard]] bool firstTap() const noexcept { return useFirstTap; }

private:
    // parameters and set key
    double rate = 48000.0;
    FilterMode response = FilterMode::LowPass;
    bool slope = false;
    bool useFirstTap = false;
    FilterMode keyResponse = FilterMode::LowPass;
    bool keySlope = false;
    double keyCutoff = -1.0;
    double keyResonance = -1.0;
    // derived
    double H = 0.0;
    double k = 0.0;
    double normaliser = 1.0;
    double gain = 1.0;
    double u = 0.25;
    // running state
    double s[4] = {};
    double previousTap = 0.0;
};

}  // namespace orvane
