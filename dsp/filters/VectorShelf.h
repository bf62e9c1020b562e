#pragma once

#include "dsp/filters/TrapezoidalSection.h"
#include "dsp/filters/VectorDrive.h"
#include "dsp/filters/VectorSetKey.h"

namespace orvane {

// Vector shelf model: a high shelf built from one trapezoidal state-variable
// section, out = in + (G - 1) highpass(in). Morph 0 cuts the highs fully, 0.5 is
// flat and 1 boosts them by 9x (+19 dB): s = 2 morph - 1, G = 1 + 8 s^3 above
// the middle and 1 + s^3 below.
class VectorShelf
{
public:
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void set(float cutoffHz, float resonance) noexcept;
    [[nodiscard]] float process(float x, float drive, float morph) noexcept;

private:
    double rate = 48000.0;
    VectorSetKey key;
    TrapezoidalSection stage;
    VectorDrive drive;
};

}  // namespace orvane
