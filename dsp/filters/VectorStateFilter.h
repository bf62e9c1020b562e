#pragma once

#include "dsp/filters/VectorDrive.h"
#include "dsp/filters/VectorSetKey.h"
#include "dsp/primitives/FilterMode.h"
#include "dsp/primitives/StateVariableFilter.h"

namespace orvane {

// Vector state model: one or two state-variable sections whose Q and level follow
// measured curves of the resonance, so that the peak grows with resonance while the
// passband level is held. The curves give a target Q and level at resonance 0, 0.3,
// 0.6 and 0.9; between knots the Q ratio to the plain mapping is interpolated in
// the log domain.
class VectorStateFilter
{
public:
    // Rate at least 8 kHz (48 kHz when not finite); clears states and keys.
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // LowPass, HighPass and BandPass use their own curves; any other response runs
    // the state-variable section in that mode with the low-pass curves.
    void set(FilterMode response, bool slope24, float cutoffHz, float resonance) noexcept;
    [[nodiscard]] float process(float x, float drive) noexcept;

    struct CurveKnot
    {
        float q;
        float gainDb;
    };
    // Target Q and level [slope + 2 high-pass + 4 band-pass][resonance 0, 0.3, 0.6, 0.9].
    static const CurveKnot curves_[6][4];

    [[nodiscard]] double outputGain() const noexcept { return gain; }
    [[nodiscard]] double q() const noexcept { return qValue; }

private:
    // parameters and set key
    double rate = 48000.0;
    VectorSetKey key;
    // derived
    bool slope = false;
    double gain = 1.0;
    double qValue = 0.5;
    // running state
    StateVariableFilter first;
    StateVariableFilter second;
    VectorDrive drive;
};

}  // namespace orvane
