#pragma once

#include <array>
#include <cstddef>

#include "dsp/primitives/Flush.h"

namespace orvane {

// One stereo biquad section with the cookbook responses (low and high shelf,
// peaking, high-pass, low-pass, constant-peak band-pass), in transposed direct
// form II with a state pair per channel. Coefficients are designed in double and
// stored as floats; every state and every output whose exponent field is 0 or 255
// (zero, subnormal, infinite or NaN) becomes 0, so the section never carries
// denormals and recovers at once from a bad sample.
//
// Precision: float coefficients put poles close to z = 1 when the frequency is a
// tiny share of the rate. Above rate / 500 responses match the double design within
// a few hundredths of a dB; far below it (20 Hz at 384 kHz) the section stays
// bounded but its response drifts.
class ParametricSection
{
public:
    // Response codes of set; any value not listed designs a high shelf.
    static constexpr int kLowShelf = 0;
    static constexpr int kPeaking = 1;
    static constexpr int kHighPass = 2;
    static constexpr int kHighShelf = 3;
    static constexpr int kLowPass = 4;
    static constexpr int kBandPass = 5;  // constant 0 dB peak

    // Designs the section and keeps its states. The frequency is limited to
    // [10 Hz, 0.45 x rate] and Q to [0.05, 20] (a non-finite frequency or Q takes
    // the lower limit, a non-finite gain 0 dB, a rate that is not finite and
    // positive 48000 Hz). The pass filters ignore the gain.
    void set(double sampleRate, int response, float frequencyHz, float gainDb, float q) noexcept;

    // One sample of channel 0 (left) or 1 (right).
    float process(float x, int channel) noexcept
    {
        const auto i = static_cast<std::size_t>(channel);
        const float y = c.b0 * x + s1[i];
        s1[i] = flushToZero(s2[i] + c.b1 * x - c.a1 * y);
        s2[i] = flushToZero(c.b2 * x - c.a2 * y);
        return flushToZero(y);
    }

    // Clears both channels' states; the coefficients stay.
    void reset() noexcept;

    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;  // normalised by a0
    };
    [[nodiscard]] const Coefficients& coefficients() const noexcept { return c; }

private:
    Coefficients c;
    std::array<float, 2> s1{};  // per channel
    std::array<float, 2> s2{};
};

}  // namespace orvane
