/*
 * Runs a two-section filter that morphs between low- and high-pass. set limits cutoff and
 * resonance, returns early when they are unchanged, and designs both sections on the same g. The
 * first section takes the full resonance Q and the second takes a Q of at most 1. process drives
 * the input through both sections in turn, mixing each one's low- and high-pass terms by the morph
 * weights.
 */
#include "dsp/filters/VectorMorph24.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

using namespace filtermath;

void VectorMorph24::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    key.invalidate();
    reset();
}

void VectorMorph24::reset() noexcept
{
    stages[0].clear();
    stages[1].clear();
    drive.reset();
}

void VectorMorph24::set(float cutoff, float r) noexcept
{
    if (!key.update(rate, 0, cutoff, r, 0.995))
        return;
    // r = 0 gives Q 0.5 and r = 0.5 gives 0.5 / (1 - 0.841) = 3.14; the 0.995 top keeps the
    // denominator above zero, at a Q of about 400.
    const double q1 = 0.5 / (1.0 - std::pow(static_cast<double>(r), 0.25));
    const double q2 = std::min(q1, 1.0);
    const double g = std::tan(kPi * static_cast<double>(cutoff) / rate);
    stages[0].design(g, 1.0 / q1);
    stages[1].design(g, 1.0 / q2);
}

float VectorMorph24::process(float x, float driveAmount, float morph) noexcept
{
    const double m = limit(finiteOr(morph, 0.0), 0.0, 1.0);
    // Morph 0 gives wl 1, wh 0; 0.25 gives wl 1, wh 0.5; 0.5 gives both 1; 1 gives wl 0, wh 1.
    const double wl = std::min(2.0 - 2.0 * m, 1.0);
    const double wh = std::min(2.0 * m, 1.0);
    double in = drive.apply(finiteOr(x, 0.0), driveAmount);
    for (TrapezoidalSection& stage : stages) {
        const auto [p, q] = stage.step(in, 1e-30);
        double out = wl * q + wh * (in - stage.k * p - q);
        // A section that goes non-finite is cleared on its own and passes 0 on, so the other
        // section keeps its state.
        if (!stage.finite() || !std::isfinite(out)) {
            stage.clear();
            out = 0.0;
        }
        // The second section runs on the first's output rounded to single precision.
        in = static_cast<double>(static_cast<float>(out));
    }
    return static_cast<float>(in);
}

}  // namespace orvane
