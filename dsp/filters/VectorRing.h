#pragma once

#include "dsp/filters/VectorDrive.h"

namespace orvane {

// Vector ring model: the driven input times a sine carrier at the "cutoff"
// frequency, scaled by 1.03175.
class VectorRing
{
public:
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // Carrier frequency limited to 1 Hz..0.44 x rate (1000 Hz when not finite).
    void set(float frequencyHz) noexcept;
    [[nodiscard]] float process(float x, float drive) noexcept;

private:
    double rate = 48000.0;
    float key = -1.0f;
    double increment = 0.0;
    double phase = 0.123;
    VectorDrive drive;
};

}  // namespace orvane
