/*
 * Implements the linked three-band vector dynamics. prepare fixes the rate and the DC-blocker
 * coefficients and clears all state; set reads the 32 controls, redesigns the eight crossover
 * sections only when a crossover frequency moved, and derives every band's thresholds, factors and
 * time coefficients. The first set after a reset also places the smoothed gains. process then
 * splits, detects, moves each gain towards its target, sums the bands and removes DC. Calling
 * process before any set leaves gainAttack and the band coefficients at 0, so the gains jump
 * straight to their targets.
 */
#include "modules/fx/expanded/VectorDynamics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/primitives/Flush.h"

namespace orvane {

namespace {

constexpr double kStartGainDb = 40.0;
// A Q of 1/sqrt(2) per section; two identical sections in cascade form each Linkwitz-Riley side.
constexpr float kButterworthQ = 0.70710677f;

double finiteOr(float value, double fallback) noexcept
{
    return std::isfinite(value) ? static_cast<double>(value) : fallback;
}

// One-pole coefficient of a time in ms, limited to [lo, hi] ms.
double timeCoefficient(double rate, double ms, double lo, double hi) noexcept
{
    // The clamp keeps the time positive. For example, 3 ms at 48000 Hz is 144 samples, giving
    // exp(-1/144), about 0.9931.
    return std::exp(-1.0 / (rate * 0.001 * std::clamp(ms, lo, hi)));
}

double decibelsToGain(double db) noexcept { return std::pow(10.0, db / 20.0); }

}  // namespace

void VectorDynamics::prepare(double sampleRate) noexcept
{
    // The 8000 Hz floor keeps 0.1 x rate (800 Hz) above the 20 Hz lower crossover limit.
    rate = std::isfinite(sampleRate) ? std::max(sampleRate, 8000.0) : 48000.0;
    // Bilinear one-pole high-pass at 12 Hz. At 48000 Hz, t is about 0.000785, which puts
    // blockerFeedback at about 0.99843.
    const double t = std::tan(12.0 * std::numbers::pi / rate);
    blockerIn = 1.0 / (1.0 + t);
    blockerFeedback = (1.0 - t) / (1.0 + t);
    // Negative values can never equal a clamped frequency, so the next set always designs the
    // sections.
    lowCrossoverHz = highCrossoverHz = -1.0;
    reset();
}

void VectorDynamics::reset() noexcept
{
    for (auto& s : sections)
        s.reset();
    for (Band& b : bands) {
        b.envelope = 0.0;
        b.smoothedGainDb = kStartGainDb;
    }
    gainsStarted = false;
    previousSum = {};
    previousOutput = {};
    reduction = 0.0f;
}

void VectorDynamics::set(const std::array<float, 32>& c) noexcept
{
    // Upper limit 0.1 x rate, for example 4800 Hz at 48000 Hz.
    const double lowHz = std::clamp(finiteOr(c[16], 128.0), 20.0, 0.1 * rate);
    // The lower bound 1.2 x low never exceeds 0.4 x rate, because low is at most 0.1 x rate, so
    // the clamp range is always valid.
    const double highHz = std::clamp(finiteOr(c[17], 2500.0), 1.2 * lowHz, 0.4 * rate);
    // Exact comparison: an unchanged pair leaves the sections untouched.
    if (lowHz != lowCrossoverHz || highHz != highCrossoverHz) {
        lowCrossoverHz = lowHz;
        highCrossoverHz = highHz;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            // Sections 0 to 3 belong to the low split and 4 to 7 to the high split; in each group
            // of four, the first two are low-pass and the last two high-pass.
            const bool lowSplit = i < 4;
            const int response = (i % 4) < 2 ? ParametricSection::kLowPass : ParametricSection::kHighPass;
            sections[i].set(rate, response, static_cast<float>(lowSplit ? lowHz : highHz), 0.0f, kButterworthQ);
        }
    }

    static constexpr double kDefaultTimesMs[3] = {3.0, 5.0, 20.0};  // detector attack, release; recovery
    for (std::size_t b = 0; b < bands.size(); ++b) {
        Band& band = bands[b];
        const std::size_t k = 5 * b;
        band.belowDb = std::clamp(finiteOr(c[k], -24.0), -100.0, 40.0);
        // ABOVE is raised to BELOW when it is set lower, so the two ranges never overlap.
        band.aboveDb = std::max(band.belowDb, std::clamp(finiteOr(c[k + 1], -6.0), -100.0, 40.0));
        const double up = finiteOr(c[k + 2], 0.0);
        // UP is in percent: for example, 50 % gives 0.5 dB of boost per dB under BELOW. A negative
        // value gives 0.
        band.up = up < 0.0 ? 0.0 : std::min(up, 100.0) / 100.0;
        const double ratio = finiteOr(c[k + 3], 1.0);
        // A ratio under 1 disables the downward action. A ratio of 4 gives 0.75, so 8 dB over
        // ABOVE targets -6 dB.
        band.ratioFactor = ratio < 1.0 ? 0.0 : 1.0 - 1.0 / std::min(ratio, 1000.0);
        band.staticGainDb = std::clamp(finiteOr(c[k + 4], 0.0), -48.0, 48.0);
        // The time controls sit three per band: low 18 to 20, mid 21 to 23, high 24 to 26.
        const std::size_t tk = 18 + 3 * b;
        band.detectAttack = timeCoefficient(rate, finiteOr(c[tk], kDefaultTimesMs[0]), 0.0001, 3000.0);
        band.detectRelease = timeCoefficient(rate, finiteOr(c[tk + 1], kDefaultTimesMs[1]), 0.0001, 3000.0);
        band.recovery = timeCoefficient(rate, finiteOr(c[tk + 2], kDefaultTimesMs[2]), 0.0001, 3000.0);
    }

    gainAttack = timeCoefficient(rate, finiteOr(c[27], 0.01), 0.0001, 1000.0);
    amount = std::clamp(finiteOr(c[15], 100.0), 0.0, 100.0) / 100.0;
    inputGain = decibelsToGain(std::clamp(finiteOr(c[28], 0.0), -48.0, 48.0));
    outputGain = decibelsToGain(std::clamp(finiteOr(c[29], 0.0), -48.0, 48.0));
    maxBoostDb = std::clamp(finiteOr(c[30], 40.0), 0.0, 60.0);
    maxCutDb = std::clamp(finiteOr(c[31], 40.0), 0.0, 60.0);

    // The gains start high so that a quiet start is not held down while the
    // detectors fill, but never above what MAX BOOST allows: with a slow gain attack
    // a start at +40 dB would otherwise be heard.
    if (!gainsStarted) {
        gainsStarted = true;
        for (Band& band : bands)
            band.smoothedGainDb = std::min(kStartGainDb, maxBoostDb);
    }
}

void VectorDynamics::process(float& left, float& right) noexcept
{
    // Bands per channel: [channel][low, mid, high].
    float split[2][3];
    const float in[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch) {
        // A non-finite sample is replaced by 0 before the input gain, so it never reaches the
        // filter states.
        const float x = (std::isfinite(in[ch]) ? in[ch] : 0.0f) * static_cast<float>(inputGain);
        const float low = sections[1].process(sections[0].process(x, ch), ch);
        const float upper = sections[3].process(sections[2].process(x, ch), ch);
        split[ch][0] = low;
        split[ch][1] = sections[5].process(sections[4].process(upper, ch), ch);
        split[ch][2] = sections[7].process(sections[6].process(upper, ch), ch);
    }

    double factors[3];
    double largestCut = 0.0;
    for (std::size_t b = 0; b < 3; ++b) {
        Band& band = bands[b];
        const double l = split[0][b];
        const double r = split[1][b];
        // Level mode averages the absolute values of the two channels; power mode averages their
        // squares.
        const double v = levelMode ? (std::fabs(l) + std::fabs(r)) / 2.0 : (l * l + r * r) / 2.0;
        const double c = v > band.envelope ? band.detectAttack : band.detectRelease;
        band.envelope = flushToZero(c * band.envelope + (1.0 - c) * v);
        // Doubling the mean square makes power readings peak-equivalent: a full-scale sine in both
        // channels has a mean square of 0.5, which reads 0 dB.
        const double levelDb = levelMode ? 20.0 * std::log10(std::max(band.envelope, 1e-35))
                                         : 10.0 * std::log10(std::max(2.0 * band.envelope, 1e-35));

        // Between the thresholds the target is 0 dB. For example, with BELOW at -24, UP at 0.5 and
        // the level at -40, the target is +8 dB.
        double target = 0.0;
        if (levelDb < band.belowDb)
            target = (band.belowDb - levelDb) * band.up;
        else if (levelDb > band.aboveDb)
            target = (band.aboveDb - levelDb) * band.ratioFactor;
        target = std::clamp(target, -maxCutDb, maxBoostDb);

        const double g = band.smoothedGainDb;
        // A falling gain uses the shared gain attack; a rising gain uses the band's recovery.
        const double cg = target < g ? gainAttack : band.recovery;
        band.smoothedGainDb = flushToZero(cg * g + (1.0 - cg) * target);
        // AMOUNT scales only the dynamic gain; the band's static GAIN is always applied in full.
        factors[b] = decibelsToGain(amount * band.smoothedGainDb + band.staticGainDb);
        // Starting from 0, only negative dynamic gains count, so the meter reports cuts alone.
        largestCut = std::max(largestCut, -amount * band.smoothedGainDb);
    }
    reduction = static_cast<float>(largestCut);

    float* out[2] = {&left, &right};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const double sum = split[ch][0] * factors[0] + split[ch][1] * factors[1] + split[ch][2] * factors[2];
        // y = (x - previous x) x blockerIn + blockerFeedback x previous y.
        double y = (sum - previousSum[ch]) * blockerIn + blockerFeedback * previousOutput[ch];
        // The negated comparison also catches NaN, which is set to 0 together with values below
        // 1e-30.
        if (!(std::fabs(y) >= 1e-30))
            y = 0.0;
        previousSum[ch] = sum;
        previousOutput[ch] = y;
        *out[ch] = flushToZero(static_cast<float>(y * outputGain));
    }
}

}  // namespace orvane
