#pragma once

#include <array>

#include "modules/fx/expanded/ParametricSection.h"

namespace orvane {

// The twelve Butterworth sections of a three-band Linkwitz-Riley (fourth order)
// split, shared by the multiband dynamics processors: at the low crossover a
// low-pass pair and a high-pass pair; at the high crossover a low-pass and a
// high-pass pair for the upper path, and another low-pass and high-pass pair that
// give the low band the same phase turn as the two upper bands (an all-pass), so
// that the three bands sum flat.
//
// The sections are redesigned only when a crossover or the rate changed.
class ThreeBandCrossover
{
public:
    // Stores the rate (not finite or not positive: 48000) and forgets the design,
    // so that the next design call computes every section.
    void prepare(double sampleRate) noexcept;

    // Clears every section's states.
    void reset() noexcept;

    // Designs the sections for the pair unless they already hold it at this rate.
    void design(float lowHz, float highHz) noexcept;

    [[nodiscard]] double sampleRate() const noexcept { return rate; }

    // Per channel (0 left, 1 right), each through its own pair of sections:
    // the low band at the low crossover,
    float lowPart(float x, int channel) noexcept { return pair(0, x, channel); }
    // the part above the low crossover,
    float upperPart(float x, int channel) noexcept { return pair(2, x, channel); }
    // the band below the high crossover,
    float midPart(float x, int channel) noexcept { return pair(4, x, channel); }
    // the band above the high crossover,
    float highPart(float x, int channel) noexcept { return pair(6, x, channel); }
    // and the high crossover's all-pass for the low band.
    float compensate(float low, int channel) noexcept { return pair(8, low, channel) + pair(10, low, channel); }

private:
    float pair(int first, float x, int channel) noexcept
    {
        const auto i = static_cast<std::size_t>(first);
        return sections[i + 1].process(sections[i].process(x, channel), channel);
    }

    std::array<ParametricSection, 12> sections{};
    double rate = 48000.0;
    float designedLow = 0.0f;
    float designedHigh = 0.0f;
    bool designed = false;
};

}  // namespace orvane
