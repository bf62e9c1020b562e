#pragma once

#include "dsp/filters/VectorDrive.h"
#include "dsp/filters/VectorSetKey.h"

namespace orvane {

// Vector ladder model: four trapezoidal one-pole stages with zero-delay resonance
// feedback (the normaliser H solves the loop exactly), tapped after 1 to 4 stages
// by variant. Cutoff multiplier, feedback and level follow measured curves of the
// resonance per variant; above resonance 0.9 the feedback rises to 3.995.
class VectorLadderFilter
{
public:
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void set(int variant, float cutoffHz, float resonance) noexcept;
    [[nodiscard]] float process(float x, float drive) noexcept;

    struct CurveKnot
    {
        double multiplier;
        double feedback;
        double gainDb;
    };
    // Measured cutoff multiplier, feedback and level [variant 1..4][resonance 0,
    // 0.3, 0.6, 0.9].
    static const CurveKnot curves_[4][4];

    [[nodiscard]] double feedback() const noexcept { return k; }
    [[nodiscard]] double outputGain() const noexcept { return gain; }
    [[nodiscard]] double stageCoefficient() const noexcept { return G; }

private:
    // parameters and set key
    double rate = 48000.0;
    int variant = 4;
    VectorSetKey key;
    // derived
    double G = 0.0;
    double k = 0.0;
    double H = 1.0;
    double gain = 1.0;
    // running state
    double s[4] = {};
    VectorDrive drive;
};

}  // namespace orvane
