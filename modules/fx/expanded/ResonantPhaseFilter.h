#pragma once

namespace orvane {

// One channel of the Vector Resonant Phase filter of the expanded slot (type 42): two
// first-order all-passes in a feedback loop, whose output is the difference between
// the scaled input and the loop, high-passed at 1 Hz and mixed with a 1 Hz low-pass of
// the input, so the loop's phase turns into a resonant cut.
class ResonantPhaseFilter
{
public:
    // Rate at least 8000 (non-finite: 48000); the 1 Hz pole for it; clears the states.
    void prepare(double sampleRate) noexcept;
    // States to 0; the settings stay.
    void reset() noexcept;

    // Cutoff Hz (8 Hz .. 0.45 x rate; non-finite: 8), resonance % (0 .. 99.95 %;
    // non-finite: 0), drive dB (at most 32; negative or non-finite: no drive).
    void set(double cutoffHz, double resonancePercent, double driveDb) noexcept;

    float process(float x) noexcept;

    [[nodiscard]] double allPassCoefficient() const noexcept { return e_; }
    [[nodiscard]] double resonance() const noexcept { return k_; }
    [[nodiscard]] double driveGain() const noexcept { return driveGain_; }

private:
    // ---- settings ----
    double rate_ = 48000.0;
    double e_ = 0.0;  // all-pass coefficient
    double k_ = 0.0;  // loop feedback, 0 .. 0.9995
    double g_ = 1.0;  // 1 / (1 + k)
    double driveGain_ = 1.0;
    double b_ = 0.0;  // 1 Hz pole

    // ---- running state ----
    double s1_ = 0.0, s2_ = 0.0;  // all-pass states
    double m_ = 0.0;              // loop output
    double r_ = 0.0;              // previous difference
    double d_ = 0.0;              // high-passed difference
    double t_ = 0.0;              // low-passed input
};

}  // namespace orvane
