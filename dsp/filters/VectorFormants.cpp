/*
 * Maps three controls and a drive amount onto a grid of fitted formant data and loads the result
 * into a FormantBody. set limits the controls and returns early when they match the stored key.
 * Otherwise it splits each control into a grid index and a fraction. cell.blend combines grid
 * entries into the early taps and the per-mode resonator parameters. process applies the drive and
 * runs the body, and returns 0 until the first set.
 */
#include "dsp/filters/VectorFormants.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

#include "dsp/filters/VectorFormantsData.inc"

namespace {

using namespace filtermath;

// Row-major index with 3 values in the second coordinate and 4 in the third.
constexpr int gridIndex(int a, int b, int c) { return (a * 3 + b) * 4 + c; }

}  // namespace

void VectorFormants::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    for (float& k : key)
        k = -1.0f;
    // With configured false, process returns silence and the next set always recomputes.
    configured = false;
    body.clearCoefficients();
    reset();
}

void VectorFormants::reset() noexcept { body.clearState(); }

void VectorFormants::set(float controlA, float controlB, float controlC, float driveAmount) noexcept
{
    const float a = static_cast<float>(limit(finiteOr(controlA, 0.5), 0.0, 1.0));
    const float b = static_cast<float>(limit(finiteOr(controlB, 0.5), 0.0, 1.0));
    const float c = static_cast<float>(limit(finiteOr(controlC, 0.0), 0.0, 0.9));
    const float amount = static_cast<float>(limit(finiteOr(driveAmount, 0.0), 0.0, 1.0));
    if (configured && a == key[0] && b == key[1] && c == key[2] && amount == key[3])
        return;
    configured = true;
    key[0] = a;
    key[1] = b;
    key[2] = c;
    key[3] = amount;
    const double d = 1.0 + static_cast<double>(amount);
    driveGain = d * d * d * d;

    FormantBody<kModes>::Cell cell;
    const double A = a;
    const double B = b;
    const double C = c;
    // Example: a = 0.3 gives vowel 2 with fraction 0.4; a = 1 gives vowel 7 with fraction 1. c is
    // limited to 0.9, so its index stays at most 2.
    cell.vowel = std::min(static_cast<int>(8.0 * A), 7);
    cell.structure = std::min(static_cast<int>(2.0 * B), 1);
    cell.resonance = std::min(static_cast<int>(C / 0.3), 2);
    cell.vowelFraction = 8.0 * A - cell.vowel;
    cell.structureFraction = 2.0 * B - cell.structure;
    cell.resonanceFraction = limit(C / 0.3 - cell.resonance, 0.0, 1.0);

    const double scale = 48000.0 / rate;
    // At 48 kHz 24 taps are set; at 96 kHz 48 are requested, up to kHistory, and taps from 24 on
    // are 0.
    const auto count = static_cast<int>(std::min(std::ceil(24.0 / scale), static_cast<double>(kHistory)));
    body.setTaps(count, rate, [&cell](int n) {
        return n < 24 ? cell.blend([n](int ia, int ib, int ic) { return early_[gridIndex(ia, ib, ic)][n]; }) : 0.0;
    });

    for (int m = 0; m < kModes; ++m) {
        const auto field = [&cell, m](int column) {
            return cell.blend([m, column](int ia, int ib, int ic) { return poles_[gridIndex(ia, ib, ic)][m][column]; });
        };
        // Only the first column, the resonator frequency, is limited, to 0..0.47 of the rate.
        body.setResonator(m, rate, limit(field(0), 0.0, 0.47 * rate), field(1), field(2), field(3), field(4));
    }
}

float VectorFormants::process(float x) noexcept
{
    if (!configured)
        return 0.0f;
    double u = finiteOr(x, 0.0);
    // driveGain runs from 1 to 16, so saturation applies only when the amount is above 0.
    if (driveGain > 1.000001)
        u = 3.0 * std::tanh(u * driveGain / 3.0);
    const double sum = body.process(u);
    return std::isfinite(sum) ? static_cast<float>(sum) : 0.0f;
}

}  // namespace orvane
