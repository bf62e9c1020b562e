#pragma once

#include "dsp/filters/VectorDrive.h"
#include "dsp/filters/VectorSetKey.h"
#include "dsp/primitives/FilterMode.h"

namespace orvane {

// Vector discrete model: one or two discrete state-variable stages (integrators
// with g = 2 sin(pi fc / (2 rate)), the input averaged over two samples) with
// low-, high- or band-pass output. The second stage is damped more (at most Q 1),
// and the morph scales the output from resonance-compensated (0) to plain (1).
class VectorDiscreteFilter
{
public:
    // Rate within 8..384 kHz (48 kHz when not finite).
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // Responses other than LowPass, HighPass and BandPass run as LowPass.
    void set(FilterMode response, bool slope24, float cutoffHz, float resonance) noexcept;
    [[nodiscard]] float process(float x, float drive, float morph) noexcept;

private:
    struct Stage
    {
        double lp = 0.0;
        double bp = 0.0;
        double previous = 0.0;
    };

    double runStage(Stage& stage, double u, double k) noexcept;
    void clearStages() noexcept;

    // parameters and set key
    double rate = 48000.0;
    int response = 0;
    bool slope = false;
    VectorSetKey key;
    // derived
    double resonance = 0.0;
    double g = 0.0;
    double k1 = 2.0;
    double k2 = 2.0;
    float morphKey = -1.0f;
    double compensation = 1.0;
    // running state
    Stage stages[2];
    VectorDrive drive;
};

}  // namespace orvane
