#pragma once

#include "dsp/filters/TrapezoidalSection.h"

namespace orvane {

// Phase blend engine: a state-variable section whose Q and cutoff follow measured
// corrections over cutoff and resonance, its (level-corrected) low-pass blended
// into its high-pass, then inverted and scaled by about -0.67, passed through a
// 9.2 Hz all-pass phase network and a 30 Hz high-pass.
class PhaseBlendFilter
{
public:
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void set(double cutoffHz, double resonance, double blend) noexcept;
    [[nodiscard]] float process(float x) noexcept;

    // Design values after the set step, for tests and the filter scope.
    [[nodiscard]] double damping() const noexcept { return main.k; }
    [[nodiscard]] double sectionG() const noexcept { return main.g; }
    [[nodiscard]] double lowPassCorrection() const noexcept { return lowCorrection; }
    [[nodiscard]] double phaseGain() const noexcept { return m; }
    [[nodiscard]] double highPassG() const noexcept { return g30; }

private:
    // parameters and set key
    double rate = 48000.0;
    double keyCutoff = -1.0;
    double keyResonance = -1.0;
    double blend = 0.0;
    // derived
    double lowCorrection = 1.0;
    double m = -0.665;
    double g30 = 0.0;
    // running state
    TrapezoidalSection main;
    TrapezoidalSection phase;
    double hpState = 0.0;
};

}  // namespace orvane
