#pragma once

namespace orvane {

// Single-band peak compressor: a peak envelope (attack and release times stretched
// by 1.15 and 0.56 to match the ballistics of the law's calibration) drives a
// threshold, ratio and soft-knee law; makeup gain is the output gain plus, with
// auto gain on, a share of the reduction the threshold and ratio imply.
class PeakDynamics
{
public:
    // Stores the rate (not finite or not positive: 48000). Call set afterwards.
    void prepare(double sampleRate) noexcept;

    // Clears the envelope and the reduction.
    void reset() noexcept;

    // Threshold -60..20 dB, ratio 1..100, attack 0.01..1000 ms, release 1..2000 ms,
    // knee 0..24 dB, output -24..24 dB (each non-finite value takes the peak
    // front-end table's default). Returns the makeup gain (linear).
    float set(float thresholdDb, float ratio, float attackMs, float releaseMs, float kneeDb, float outputDb,
              bool autoGain) noexcept;

    // The law on one frame: both channels follow the louder one's envelope and are
    // multiplied by makeup x 10^(-reduction / 20).
    void process(float& left, float& right) noexcept;

    // Reduction of the last frame, dB (>= 0).
    [[nodiscard]] float reductionDb() const noexcept { return reduction; }
    // Reduction the law gives for an envelope level (dB re the threshold's scale).
    [[nodiscard]] float staticReductionDb(float levelDb) const noexcept;

private:
    // ---- settings ----
    double rate = 48000.0;
    float thresholdDb = -18.0f;
    float ratio = 4.0f;
    float kneeDb = 0.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float makeup = 1.0f;

    // ---- running state ----
    float envelope = 0.0f;
    float reduction = 0.0f;
};

}  // namespace orvane
