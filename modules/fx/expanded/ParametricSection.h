#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "dsp/primitives/Flush.h"

namespace orvane {

// One stereo biquad section with the cookbook responses (low and high shelf,
// peaking, high-pass, low-pass, constant-peak band-pass), in transposed direct
// form II with a state pair per channel. Coefficients are designed in double and
// stored as floats; every state and every output whose exponent field is 0 or 255
// (zero, subnormal, infinite or NaN) becomes 0, so the section never carries
// denormals and recovers at once from a bad sample; states that run away clear
// themselves (process).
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

    // A state beyond this magnitude has run away: a bounded input through a stable
    // design stays many orders below it. Coefficients switched between extremes from
    // one block to the next can still pump the states up; left alone they would sit
    // near the float limit, and flushing only the one that overflows keeps the other
    // ringing there for seconds.
    static constexpr float kRunaway = 1e12f;

    // Designs the section and keeps its states. The frequency is limited to
    // [10 Hz, 0.45 x rate] and Q to [0.05, 20] (a non-finite frequency or Q takes
    // the lower limit, a non-finite gain 0 dB, a rate that is not finite and
    // positive 48000 Hz). The pass filters ignore the gain.
    void set(double sampleRate, int response, float frequencyHz, float gainDb, float q) noexcept;

    // One sample of channel 0 (left) or 1 (right). A channel whose states run away
    // (beyond kRunaway in magnitude, or not finite) clears both of them and gives 0.
    float process(float x, int channel) noexcept
    {
        const auto i = static_cast<std::size_t>(channel);
        const float y = c.b0 * x + s1[i];
        const float next1 = s2[i] + c.b1 * x - c.a1 * y;
        const float next2 = c.b2 * x - c.a2 * y;
        if (!(std::fabs(next1) <= kRunaway && std::fabs(next2) <= kRunaway)) {
            s1[i] = 0.0f;
            s2[i] = 0.0f;
            return 0.0f;
        }
        s1[i] = flushToZero(next1);
        s2[i] = flushToZero(next2);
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
