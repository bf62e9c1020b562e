#pragma once

#include <array>

#include "modules/fx/expanded/ParametricSection.h"

namespace orvane {

// Five-section stereo equalizer: a low shelf, three peaking bells and a high shelf,
// with one amount that scales every section's gain, and a warped modulation law
// that moves a band's centre along an exponential scale of its range.
class ContourEqualizer
{
public:
    static constexpr int kSectionCount = 5;
    // {frequency Hz, gain dB, Q} per section: low shelf, bells 1..3, high shelf.
    using Values = std::array<float, 3 * kSectionCount>;

    // Designs every section at the rate and keeps the states. Amount 0..1 (a
    // non-finite amount counts as 0); per section a non-finite frequency plays at
    // 1000 Hz, a non-finite gain at 0 dB and a non-finite Q at 0.70710677; gains are
    // limited to [-36, 36] dB before the amount scales them.
    void set(double sampleRate, const Values& values, float amount) noexcept;

    // One frame in place: the left sample through sections 0..4, then the right.
    void process(float& left, float& right) noexcept;

    // Clears every section's states.
    void reset() noexcept;

    // A band's frequency moved by a modulation, one unit covering the band's whole
    // range on an exponential scale (band 0: 50..500 Hz; 1..3: 40..20000 Hz;
    // 4: 1000..10000 Hz). A modulation of 0 or a non-finite one returns the
    // frequency unchanged, even outside the range; otherwise the result lies in it.
    [[nodiscard]] static float modulatedFrequency(float frequencyHz, float modulation, int band) noexcept;

private:
    std::array<ParametricSection, kSectionCount> sections{};
};

}  // namespace orvane
