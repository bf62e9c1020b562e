#pragma once

namespace orvane {

// One channel of the Contour Peak filter of the expanded slot (type 54): a
// state-variable filter run twice per sample (the first step on the average of this
// and the previous input), whose low, band and high outputs are summed into a peak
// (resonance) or a dip (no resonance), after an optional tanh drive, times a
// variation gain that lowers the resonant lift.
class VectorPeakFilter
{
public:
    // Rate non-finite: 48000, then 8000..384000. Clears the states and forgets the
    // settings, so the next set designs the filter for this rate.
    void prepare(double sampleRate) noexcept;
    // Low, band and previous input to 0; the settings stay.
    void reset() noexcept;

    // Cutoff Hz (non-finite: 1000; 1 .. 0.44 x rate), resonance 0..1 (non-finite: 0;
    // at most 0.995), drive 0..1 and variation 0..1 (non-finite: 0). Coefficients are
    // recomputed only for values that changed.
    void set(float cutoffHz, float resonance, float drive, float variation) noexcept;

    // One sample; a non-finite input clears the states and gives 0.
    float process(float x) noexcept;

private:
    // ---- settings ----
    double rate_ = 48000.0;
    bool designed_ = false;  // the stored values below belong to this rate
    float cutoffHz_ = 0.0f;
    float resonance_ = 0.0f;
    float drive_ = 0.0f;

    // ---- coefficients ----
    double g_ = 0.0;
    double damping_ = 2.0;
    double driveFactor_ = 1.0;
    double variationGain_ = 1.0;

    // ---- running state ----
    double low_ = 0.0;
    double band_ = 0.0;
    double previous_ = 0.0;  // the previous driven input
};

}  // namespace orvane
