#pragma once

#include "dsp/filters/TrapezoidalSection.h"
#include "dsp/filters/VectorDrive.h"
#include "dsp/filters/VectorSetKey.h"

namespace orvane {

// Vector morph model: two trapezoidal state-variable sections in series whose
// outputs morph from low-pass (morph 0) through the sum of low- and high-pass (a
// notch, 0.5) to high-pass (1), 24 dB per octave. The first section carries the
// resonance (Q = 0.5 / (1 - r^(1/4))), the second at most Q 1.
class VectorMorph24
{
public:
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void set(float cutoffHz, float resonance) noexcept;
    [[nodiscard]] float process(float x, float drive, float morph) noexcept;

private:
    double rate = 48000.0;
    VectorSetKey key;
    TrapezoidalSection stages[2];
    VectorDrive drive;
};

}  // namespace orvane
