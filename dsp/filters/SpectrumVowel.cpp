/*
 * Filters a sample through four parallel band-pass formants plus a dry path. set() clamps its
 * inputs, compares them with a cached float key, and only on a change recomputes the dry gain and
 * each formant's coefficients and gain from the vowel tables. process() runs each formant in
 * transposed direct form and sums their scaled outputs with the dry signal. prepare() sets the
 * rate and forces the next set() to recompute.
 */
#include "dsp/filters/SpectrumVowel.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

using namespace filtermath;

// Rows are the five vowels in vowel-position order and columns the four formants, in Hz; the
// bandwidth and level tables share this layout.
const double SpectrumVowel::frequency_[5][4] = {
    {650, 1080, 2650, 2900}, {400, 1620, 2400, 2800}, {290, 1870, 2800, 3250},
    {400, 800, 2600, 2800},  {202, 1400, 2200, 3800},
};
const double SpectrumVowel::bandwidth_[5][4] = {
    {80, 90, 120, 130}, {40, 80, 100, 120}, {40, 90, 100, 120}, {40, 80, 100, 120}, {40, 60, 100, 120},
};
const double SpectrumVowel::levelDb_[5][4] = {
    {0, -6, -7, -8}, {0, -12, -9, -12}, {0, -15, -18, -20}, {0, -10, -12, -12}, {0, -12, -19, -20},
};

void SpectrumVowel::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 1000.0);
    initialised = false;
    reset();
}

void SpectrumVowel::reset() noexcept
{
    for (Formant& f : formants) {
        f.s1 = 0.0;
        f.s2 = 0.0;
    }
}

void SpectrumVowel::set(float vowel, float shift, float width, float dryDb) noexcept
{
    const float v = static_cast<float>(limit(finiteOr(vowel, 0.0), 0.0, 1.0));
    const float sh = static_cast<float>(limit(finiteOr(shift, 1.0), 0.1, 10.0));
    const float w = static_cast<float>(limit(finiteOr(width, 1.0), 0.1, 10.0));
    const float level = static_cast<float>(limit(finiteOr(dryDb, -120.0), -120.0, 0.0));
    if (initialised && v == key[0] && sh == key[1] && w == key[2] && level == key[3])
        return;
    initialised = true;
    key[0] = v;
    key[1] = sh;
    key[2] = w;
    key[3] = level;

    const double pos = 4.0 * static_cast<double>(v);
    const int i = std::min(static_cast<int>(pos), 3);
    // Vowel 0..1 maps to position 0..4, and i stops at 3 so that vowel 1 uses row 4 with fade 1.
    // For vowel 0.3: pos = 1.2, i = 1, fade = (1 - cos 0.2π) / 2 ≈ 0.095.
    const double fade = (1.0 - std::cos(kPi * (pos - i))) / 2.0;
    dry = level <= -119.999f ? 0.0 : std::pow(10.0, static_cast<double>(level) / 20.0);
    const double widthD = w;
    for (int k = 0; k < 4; ++k) {
        const double F =
            limit(lerp(frequency_[i][k], frequency_[i + 1][k], fade) * static_cast<double>(sh), 10.0, 0.45 * rate);
        const double B = lerp(bandwidth_[i][k], bandwidth_[i + 1][k], fade);
        const double omega = 2.0 * kPi * F / rate;
        // A constant-peak band-pass with Q = F / (B / width), so a larger width narrows the band.
        const double alpha = std::sin(omega) * (B / widthD) / (2.0 * F);
        const double K = 1.0 / (1.0 + alpha);
        Formant& f = formants[k];
        f.b0 = alpha * K;
        f.b2 = -alpha * K;
        f.a1 = -2.0 * std::cos(omega) * K;
        f.a2 = (1.0 - alpha) * K;
        // The gain grows with width to the power 0.6 and follows the blended table level.
        f.gain = std::pow(widthD, 0.6) * 5.925 * std::pow(10.0, lerp(levelDb_[i][k], levelDb_[i + 1][k], fade) / 20.0);
    }
}

float SpectrumVowel::process(float input) noexcept
{
    const double x = finiteOr(input, 0.0);
    double out = dry * x;
    bool runaway = false;
    for (Formant& f : formants) {
        const double y = f.b0 * x + f.s1;
        const double next1 = f.s2 - f.a1 * y;
        const double next2 = f.b2 * x - f.a2 * y;
        // Written as !(|x| <= kRunaway) so that NaN also counts as runaway.
        runaway = runaway || !(std::abs(next1) <= kRunaway && std::abs(next2) <= kRunaway);
        f.s1 = flushBelow(next1, 1e-28);
        f.s2 = flushBelow(next2, 1e-28);
        out += f.gain * y;
    }
    if (runaway) {
        // Formants switched between extreme settings block after block can pump
        // their states towards the double limit, where flushing only the state that
        // overflows would keep the others ringing there (and the output silent) for
        // seconds: clear them all and start again from silence.
        reset();
        return 0.0f;
    }
    return std::isfinite(out) ? static_cast<float>(out) : 0.0f;
}

}  // namespace orvane
