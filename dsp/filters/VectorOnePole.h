#pragma once

#include "dsp/filters/VectorDrive.h"
#include "dsp/filters/VectorSetKey.h"

namespace orvane {

// Vector one-pole model: a discrete one-pole with g = 2 sin(pi fc / (2 rate)) and a
// two-sample input average, low-pass or high-pass.
class VectorOnePole
{
public:
    // Rate within 8..384 kHz (48 kHz when not finite).
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void set(bool highPass, float cutoffHz) noexcept;
    [[nodiscard]] float process(float x, float drive) noexcept;

private:
    double rate = 48000.0;
    bool highPass = false;
    VectorSetKey key;
    double g = 0.0;
    double s = 0.0;
    double previous = 0.0;
    VectorDrive drive;
};

}  // namespace orvane
