#pragma once

#include <array>

#include "modules/fx/expanded/ParametricSection.h"

namespace orvane {

// The Vector Equalizer of the expanded slot (type 48, "Dual Band"): a low band (low
// shelf, bell or high-pass) and a high band (high shelf, bell or low-pass), each with
// a resonance that maps to Q by its own law: 0.4 .. 2.14 for the shelves, 0.1 .. 19
// for the bell and the pass filters.
class VectorEqualizer
{
public:
    static constexpr int kControlCount = 32;

    // Keeps the rate as given (the sections limit it) and forgets the last settings;
    // clears the states.
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // LOW FREQ Hz, LOW GAIN dB, LOW RESONANCE %, HIGH FREQ Hz, HIGH GAIN dB,
    // HIGH RESONANCE %, LOW TYPE, HIGH TYPE. Redesigns only when one of them changed.
    void set(const std::array<float, kControlCount>& controls) noexcept;

    // Per channel the low band, then the high band.
    void process(float& left, float& right) noexcept;

    [[nodiscard]] const ParametricSection& lowBand() const noexcept { return low_; }
    [[nodiscard]] const ParametricSection& highBand() const noexcept { return high_; }

private:
    double rate_ = 48000.0;
    ParametricSection low_;
    ParametricSection high_;
    std::array<float, 8> last_{};
    bool valid_ = false;
};

}  // namespace orvane
