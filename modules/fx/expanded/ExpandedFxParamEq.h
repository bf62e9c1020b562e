#pragma once

#include <array>

namespace orvane {

// State of the slot's four-band parametric equalizer (ParamEQ, type 26); its
// processing is ExpandedFx::paramEq in ExpandedFxParamEq.cpp.
struct ExpandedFxParamEq
{
    // One peaking section in single precision, transposed direct form II, that
    // remembers the arguments of its design so that an unchanged band costs nothing.
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;  // normalised
        float s1 = 0.0f, s2 = 0.0f;
        float designedRate = 0.0f, designedFrequency = 0.0f, designedGain = 0.0f, designedQ = 0.0f;
        bool valid = false;

        // Designs a bell (cookbook peaking) unless the section already holds this
        // design. Frequencies below 10 Hz design at 10 Hz, above 0.45 x rate at
        // 0.45 x rate; Q below 0.2 at 0.2. A non-finite frequency or Q takes the
        // lower limit, a non-finite gain 0 dB; a design that would not be finite
        // (an absurd gain) is flat.
        void bell(float rate, float frequency, float gainDb, float q) noexcept;

        // One sample; the result is limited to [-32, 32] (non-finite: 0) and the
        // states are flushed, so a bad sample leaves nothing behind.
        float process(float x) noexcept;
    };

    std::array<std::array<Biquad, 4>, 2> equalizerBands{};  // [channel][band]

    // Clears the sections' states; their designs stay.
    void reset() noexcept;
};

}  // namespace orvane
