/*
 * Computes a four-stage ladder's coefficients from measured per-variant curves and runs it one
 * sample at a time. set limits cutoff and resonance through the shared key and returns early when
 * nothing changed. Otherwise it interpolates the resonance knots into cutoff multiplier, feedback
 * k and level, then derives G and the loop normaliser H, which process reads with the four stage
 * states. prepare must come first: its rate enters every coefficient, and clearing the key forces
 * the next set to recompute.
 */
#include "dsp/filters/VectorLadderFilter.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

using namespace filtermath;

// [variant 1..4][knot at resonance 0, 0.3, 0.6, 0.9]
const VectorLadderFilter::CurveKnot VectorLadderFilter::curves_[4][4] = {
    {{0.931768, 0.02758521, 0.2378955},
     {0.9737524, 1.249799, -0.1106941},
     {0.993167, 2.432584, -0.2663134},
     {1.0012, 3.600567, -0.3297276}},
    {{0.9697645, 0.02495978, 0.2092748},
     {0.9799582, 1.250724, 0.04423605},
     {0.9909022, 2.446388, -0.1308395},
     {1.000164, 3.6077, -0.2773698}},
    {{0.9825603, 0.02215406, 0.1810522},
     {0.9862909, 1.244088, 0.09122278},
     {0.9918125, 2.446681, -0.04053023},
     {0.9995826, 3.61192, -0.2249315}},
    {{0.9893742, 0.01867671, 0.1463384},
     {0.9907055, 1.236971, 0.09831808},
     {0.9936592, 2.441063, 0.006060267},
     {0.9994022, 3.613436, -0.1760586}},
};

void VectorLadderFilter::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    key.invalidate();
    reset();
}

void VectorLadderFilter::reset() noexcept
{
    for (double& state : s)
        state = 0.0;
    drive.reset();
}

void VectorLadderFilter::set(int newVariant, float cutoff, float r) noexcept
{
    const int v = std::min(std::max(newVariant, 1), 4);
    if (!key.update(rate, v, cutoff, r, 1.0))
        return;
    variant = v;

    const double rd = static_cast<double>(r);
    // Knot segment: r = 0.45 gives n = 1 and t = 0.5, between the 0.3 and 0.6 knots; any r above
    // 0.9 still picks segment 2 with t held at 1, which is knot 3.
    const int n = std::min(static_cast<int>(rd / 0.3), 2);
    const double t = limit((rd - 0.3 * n) / 0.3, 0.0, 1.0);
    const CurveKnot* row = curves_[v - 1];
    const CurveKnot& a = row[n];
    const CurveKnot& b = row[n + 1];
    const double multiplier = lerp(a.multiplier, b.multiplier, t);
    k = lerp(a.feedback, b.feedback, t);
    // Above 0.9 only the feedback keeps rising, linearly from knot 3's value to 3.995 at resonance
    // 1; multiplier and level stay at knot 3.
    if (rd > 0.9)
        k = lerp(row[3].feedback, 3.995, (rd - 0.9) / 0.1);
    // Cutoff is capped at 0.44 x rate and the largest multiplier is about 1.0012, so the tangent's
    // argument stays below pi/2 and g is finite and positive.
    const double g = std::tan(kPi * static_cast<double>(cutoff) * multiplier / rate);
    G = g / (1.0 + g);
    H = 1.0 / (1.0 + k * G * G * G * G);
    gain = std::pow(10.0, lerp(a.gainDb, b.gainDb, t) / 20.0);
}

float VectorLadderFilter::process(float x, float driveAmount) noexcept
{
    const double in = drive.apply(finiteOr(x, 0.0), driveAmount);
    const double T = 1.0 - G;
    // S is the fourth stage's output from the states alone; the full output is G^4 u + S, so u =
    // in - k (G^4 u + S) solves to u = H (in - k S) with no delay in the loop.
    const double S = G * (G * (G * T * s[0] + T * s[1]) + T * s[2]) + T * s[3];
    const double u = H * (in - k * S);
    double y[4];
    double stageIn = u;
    // Each stage maps its input to y = G in + (1 - G) s; the new states are written only after all
    // four outputs exist.
    for (int j = 0; j < 4; ++j) {
        y[j] = G * stageIn + T * s[j];
        stageIn = y[j];
    }
    // The normaliser keeps the loop stable, but a state can still decay into the
    // subnormal range or take a NaN from a bad coefficient: both are cleared.
    for (int j = 0; j < 4; ++j)
        s[j] = flushBelow(2.0 * y[j] - s[j], 1e-30);
    // variant 1..4 taps the output after that many stages.
    const double out = y[variant - 1] * gain;
    return std::isfinite(out) ? static_cast<float>(out) : 0.0f;
}

}  // namespace orvane
