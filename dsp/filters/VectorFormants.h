#pragma once

#include <cstdint>

#include "dsp/filters/FormantBody.h"

namespace orvane {

// Vector formant model: up to 16 two-pole modes plus up to 128 early taps, both
// interpolated trilinearly from a table over vowel (A), speaker group (B) and
// resonance (C). The table is generated from published vowel data (see
// VectorFormantsData.inc); its taps are given at 48 kHz and resampled to the rate.
class VectorFormants
{
public:
    static constexpr int kModes = 16;
    static constexpr int kHistory = 128;

    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // A, B and the drive amount 0..1, C 0..0.9 (non-finite A and B 0.5, C and the
    // amount 0). Returns at once when all four are unchanged.
    void set(float controlA, float controlB, float controlC, float driveAmount) noexcept;
    [[nodiscard]] float process(float x) noexcept;

    [[nodiscard]] int earlyTapCount() const noexcept { return body.tapCount(); }

    // The model's table over 108 grid points (vowel A x group B x resonance C, index
    // (A * 3 + B) * 4 + C): 24 early taps at 48 kHz, and 16 modes of frequency (Hz),
    // decay (1/s), cosine and sine amplitude and gain. Generated; see
    // VectorFormantsData.inc.
    static const double early_[108][24];
    static const double poles_[108][16][5];

private:
    // parameters and set key
    double rate = 48000.0;
    float key[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    bool configured = false;
    // derived
    double driveGain = 1.0;
    // coefficients and running state
    FormantBody<kModes> body;
};

}  // namespace orvane
