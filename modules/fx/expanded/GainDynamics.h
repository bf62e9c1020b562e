#pragma once

#include <array>

namespace orvane {

// A linked peak compressor with separate detector and gain ballistics: the louder
// channel's peak drives a one-pole envelope (its own attack and release), the
// reduction above the threshold follows the envelope through a second one-pole pair
// (gain attack and release), and both channels take the same gain. The reduction is
// the meter value.
//
// Controls, in the order set reads them: THRESHOLD -60..20 dB, RATIO (below 1 no
// reduction, at most 100), DETECT ATTACK, DETECT RELEASE, GAIN ATTACK, GAIN RELEASE
// (each 0.01..2000 ms), DETECTOR TRIM and OUTPUT (-24..24 dB). A non-finite control
// takes its default: -18 dB, 4, 0.65 ms, 1 ms, 10 ms, 50 ms, 0 dB, 0 dB.
class GainDynamics
{
public:
    // Stores max(rate, 8000) (not finite: 48000), computes the coefficients of the
    // stored settings and clears the envelope and the reduction.
    void prepare(double sampleRate) noexcept;

    // Clears the envelope and the reduction.
    void reset() noexcept;

    void set(const std::array<float, 32>& controls) noexcept;

    // One frame in place; a non-finite input sample counts as 0.
    void process(float& left, float& right) noexcept;

    // Reduction of the last frame, dB (>= 0; exactly 0 once silence has settled).
    [[nodiscard]] float reductionDb() const noexcept { return reduction; }

private:
    void updateCoefficients() noexcept;

    // ---- settings ----
    double rate = 48000.0;
    float thresholdDb = -18.0f;
    float ratioFactor = 0.75f;                                // 1 - 1 / ratio
    std::array<float, 4> timesMs{0.65f, 1.0f, 10.0f, 50.0f};  // detector attack, release; gain attack, release
    float trimDb = 0.0f;
    float outputDb = 0.0f;

    // ---- derived coefficients ----
    float detectAttack = 0.0f;
    float detectRelease = 0.0f;
    float gainAttack = 0.0f;
    float gainRelease = 0.0f;

    // ---- running state ----
    float envelope = 0.0f;
    float reduction = 0.0f;  // dB
};

}  // namespace orvane
