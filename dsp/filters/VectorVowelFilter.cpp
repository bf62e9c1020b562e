/*
 * Blends a 9 x 3 x 4 table of early impulses and formant parameters over the grid cell around the
 * vowel, structure and resonance settings. It hands the results to the FormantBody, which process
 * runs after an optional tanh drive. set limits its four inputs and returns early when they match
 * the stored key; otherwise it rebuilds every tap and resonator. prepare clears the coefficients
 * and forgets the key.
 */
#include "dsp/filters/VectorVowelFilter.h"

#include <algorithm>
#include <cmath>

namespace orvane {

#include "dsp/filters/VectorVowelFilterData.inc"

using namespace filtermath;

void VectorVowelFilter::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    configured = false;
    body.clearCoefficients();
    reset();
}

void VectorVowelFilter::reset() noexcept { body.clearState(); }

void VectorVowelFilter::set(float vowel, float structure, float resonance, float drive) noexcept
{
    const auto v = static_cast<float>(limit(finiteOr(vowel, 0.5), 0.0, 1.0));
    const auto s = static_cast<float>(limit(finiteOr(structure, 0.5), 0.0, 1.0));
    const auto r = static_cast<float>(limit(finiteOr(resonance, 0.1), 0.0, kTopResonance));
    const auto d = static_cast<float>(limit(finiteOr(drive, 0.0), 0.0, 1.0));
    if (configured && v == key[0] && s == key[1] && r == key[2] && d == key[3])
        return;
    configured = true;
    key[0] = v;
    key[1] = s;
    key[2] = r;
    key[3] = d;
    // Drive 0 gives a factor of 1, so no saturation; 0.5 gives 1.5^4 = 5.06 and 1 gives 16.
    const double lift = 1.0 + static_cast<double>(d);
    driveFactor = lift * lift * lift * lift;

    FormantBody<kFormants>::Cell cell;
    const double vowelPosition = 8.0 * static_cast<double>(v);
    const double structurePosition = 2.0 * static_cast<double>(s);
    // 3 r / 0.9 rather than r / 0.3, so that the top of the range lands on point 3.
    const double resonancePosition = 3.0 * static_cast<double>(r) / static_cast<double>(kTopResonance);
    // Indices are capped one below the last point, so the upper neighbour always exists: vowel 1.0
    // gives position 8, index 7 and fraction 1, while vowel 0.3 gives 2.4, index 2 and fraction
    // 0.4.
    cell.vowel = std::min(static_cast<int>(vowelPosition), kVowelPoints - 2);
    cell.structure = std::min(static_cast<int>(structurePosition), kStructurePoints - 2);
    cell.resonance = std::min(static_cast<int>(resonancePosition), kResonancePoints - 2);
    cell.vowelFraction = vowelPosition - cell.vowel;
    cell.structureFraction = structurePosition - cell.structure;
    cell.resonanceFraction = limit(resonancePosition - cell.resonance, 0.0, 1.0);

    // The tap count scales the 24 samples at 48 kHz to the rate and rounds up, to at most 128:
    // 44.1 kHz gives 23, 96 kHz gives 48 and 384 kHz gives 128.
    const int count = static_cast<int>(std::min(std::ceil(rate * kImpulseLength / 48000.0), double{kMaxTaps}));
    body.setTaps(count, rate, [&cell](int n) {
        // The callback supplies sample n of the blended 48 kHz impulse, and zero past its 24
        // samples.
        if (n >= kImpulseLength)
            return 0.0;
        return cell.blend([n](int a, int b, int c) { return double{earlyZeros_[a][b][c][n]}; });
    });

    for (int k = 0; k < kFormants; ++k) {
        const auto field = [&cell, k](float Formant::*member) {
            return cell.blend([k, member](int a, int b, int c) { return double{poles_[a][b][c][k].*member}; });
        };
        const double hz = field(&Formant::frequencyHz);
        // Keeps each formant inside 1 Hz..0.47 x rate, for example at most 20727 Hz at 44.1 kHz.
        const double limited = hz < 1.0 ? 1.0 : std::min(hz, 0.47 * rate);
        body.setResonator(k, rate, limited, field(&Formant::decayPerSecond), field(&Formant::gain),
                          field(&Formant::phase), 2.0);
    }
}

float VectorVowelFilter::process(float x) noexcept
{
    double u = x;
    // Drive applies only when the factor exceeds 1; 3 tanh(u f / 3) has slope f for small u and
    // bounds the result to plus or minus 3.
    if (driveFactor > 1.000001)
        u = 3.0 * std::tanh(u * driveFactor / 3.0);
    const double y = body.process(u);
    return std::isfinite(y) ? static_cast<float>(y) : 0.0f;
}

}  // namespace orvane
