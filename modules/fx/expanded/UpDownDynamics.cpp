/*
 * Implements the three-band up/down compressor. fromTableUnits copies the 25 front-end values into
 * a Parameters record; set limits each field against its row of upDownControls, designs the
 * crossovers and derives the attack and release coefficients and the input and output gains.
 * process splits each channel into up to three bands, follows each band's peak envelope, turns it
 * into a gain with bandGainDb and sums the weighted bands. prepare must come before set, because
 * set takes its coefficients from the rate that prepare read back from the crossover.
 */
#include "modules/fx/expanded/UpDownDynamics.h"

#include <algorithm>
#include <cmath>

#include "dsp/primitives/Flush.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/ExpandedFxParameters.h"

namespace orvane {

namespace {

// A field limited by its row of the up/down front-end table.
float limited(float value, std::size_t row) noexcept
{
    // The row index follows the fromTableUnits order: row 5 x band + field for the band controls,
    // then 16 to 24 for the shared ones.
    const FxControlSpec& spec = upDownControls[row];
    return std::isfinite(value) ? std::clamp(value, spec.minimum, spec.maximum) : spec.defaultValue;
}

// Soft knee of width K around 0: 0 below -K/2, v above K/2, a parabola between.
double knee(double v, double k) noexcept
{
    // A width under 1e-6 is treated as a hard knee, which also keeps the parabola from dividing by
    // almost zero.
    if (k < 1e-6)
        return std::max(v, 0.0);
    if (v <= -0.5 * k)
        return 0.0;
    if (v >= 0.5 * k)
        return v;
    // The parabola meets both straight parts. For example, with k = 20 and v = 0, t = 10 gives 100
    // / 40 = 2.5; with v = 10, t = 20 gives 400 / 40 = 10 = v.
    const double t = v + 0.5 * k;
    return t * t / (2.0 * k);
}

}  // namespace

UpDownDynamics::Parameters UpDownDynamics::fromTableUnits(std::span<const float, 25> values, float amountScale,
                                                          bool directBands) noexcept
{
    Parameters p;
    for (std::size_t b = 0; b < 3; ++b)
        p.bands[b] = {values[5 * b], values[5 * b + 1], values[5 * b + 2], values[5 * b + 3], values[5 * b + 4]};
    // AMOUNT arrives in percent. It is not limited here; set clamps it to [0, 1].
    p.amount = values[15] / 100.0f * amountScale;
    p.lowMidHz = values[16];
    p.midHighHz = values[17];
    p.attackMs = values[18];
    p.releaseMs = values[19];
    p.inputDb = values[20];
    p.outputDb = values[21];
    p.kneeDb = values[24];
    // The band switches count as on from 0.5 upwards.
    p.lowBand = values[22] >= 0.5f;
    p.highBand = values[23] >= 0.5f;
    p.directBands = directBands;
    return p;
}

void UpDownDynamics::prepare(double sampleRate) noexcept
{
    crossover.prepare(sampleRate);
    rate = crossover.sampleRate();
}

void UpDownDynamics::reset() noexcept
{
    crossover.reset();
    envelopes = {};
    reductionDb = 0.0f;
}

void UpDownDynamics::set(const Parameters& p) noexcept
{
    Parameters q = p;
    for (std::size_t b = 0; b < 3; ++b) {
        q.bands[b].belowDb = limited(p.bands[b].belowDb, 5 * b);
        q.bands[b].aboveDb = limited(p.bands[b].aboveDb, 5 * b + 1);
        q.bands[b].upRatio = limited(p.bands[b].upRatio, 5 * b + 2);
        q.bands[b].downRatio = limited(p.bands[b].downRatio, 5 * b + 3);
        q.bands[b].outputDb = limited(p.bands[b].outputDb, 5 * b + 4);
    }
    // The amount is not limited by its table row, because the row is in percent; a non-finite
    // amount becomes 1.
    q.amount = std::isfinite(p.amount) ? std::clamp(p.amount, 0.0f, 1.0f) : 1.0f;
    q.lowMidHz = limited(p.lowMidHz, 16);
    // The floor applies after the row limit, so it can lift the value past the row maximum. For
    // example, a low/mid of 3000 Hz forces the mid/high to at least 3150 Hz.
    q.midHighHz = std::max(limited(p.midHighHz, 17), 1.05f * q.lowMidHz);
    q.attackMs = limited(p.attackMs, 18);
    q.releaseMs = limited(p.releaseMs, 19);
    q.inputDb = limited(p.inputDb, 20);
    q.outputDb = limited(p.outputDb, 21);
    q.kneeDb = limited(p.kneeDb, 24);
    settings = q;

    crossover.design(q.lowMidHz, q.midHighHz);
    // One-pole coefficient exp(-1 / samples). For example, 2 ms at 48000 Hz is 96 samples, so the
    // coefficient is exp(-1/96), about 0.9896.
    attack = static_cast<float>(std::exp(-1.0 / (rate * 0.001 * q.attackMs)));
    release = static_cast<float>(std::exp(-1.0 / (rate * 0.001 * q.releaseMs)));
    // The amount scales the dB value, so an amount of 0 gives unity input and output gain.
    inputGain = static_cast<float>(std::pow(10.0, q.inputDb * q.amount / 20.0));
    outputGain = static_cast<float>(std::pow(10.0, q.outputDb * q.amount / 20.0));
}

float UpDownDynamics::bandGainDb(int band, float detectorDb) const noexcept
{
    const Band& b = settings.bands[static_cast<std::size_t>(band)];
    double d = detectorDb;
    // In direct mode the detector is floored at -100 dB, so the upward term stays at most belowDb
    // + 100 before the cap below.
    if (settings.directBands)
        d = std::max(d, -100.0);
    const double over = knee(d - b.aboveDb, settings.kneeDb);
    const double under = knee(b.belowDb - d, settings.kneeDb);
    // The up factor is 1 - 1/ratio: a ratio of 2 gives 0.5 dB of gain per dB under the threshold,
    // and a ratio of 0.25 gives -3, which lowers the band.
    const double up = (b.upRatio >= 100.0f ? 1.0 : 1.0 - 1.0 / b.upRatio) * under;
    // The down factor is 1/ratio - 1. For example, a ratio of 1.5 gives -1/3; with the level 6 dB
    // over the threshold and a 20 dB knee, knee(6) = 16 x 16 / 40 = 6.4, so the band drops about
    // 2.13 dB, plus the band's outputDb.
    const double down = (b.downRatio >= 100.0f ? -1.0 : 1.0 / b.downRatio - 1.0) * over + b.outputDb;
    const double amount = settings.amount;
    // In direct mode only the upward part is capped at 36.15 dB after scaling. Otherwise the
    // amount scales the sum, including the band's outputDb.
    const double g = settings.directBands ? down * amount + std::min(amount * up, 36.15) : amount * (up + down);
    return static_cast<float>(std::clamp(g, -80.0, 60.0));
}

void UpDownDynamics::process(float& left, float& right) noexcept
{
    // Zero-initialised, so a band that is switched off stays 0 and is skipped below.
    std::array<std::array<float, 2>, 3> bands{};  // [band][channel]
    const float in[2] = {left, right};
    const bool lowOn = settings.lowBand;
    const bool highOn = settings.highBand;
    const bool direct = settings.directBands;
    for (int c = 0; c < 2; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const float w = in[i] * inputGain;
        float upper = w;
        if (lowOn) {
            const float low = crossover.lowPart(w, c);
            upper = crossover.upperPart(w, c);
            // The low band goes through compensate only when all three bands are active and not in
            // direct mode.
            bands[0][i] = highOn && !direct ? crossover.compensate(low, c) : low;
        }
        if (highOn) {
            bands[1][i] = crossover.midPart(upper, c);
            // In direct mode the high band is taken from the full input rather than from the upper
            // remainder.
            bands[2][i] = crossover.highPart(direct ? w : upper, c);
        } else {
            // With the high band off, the mid band carries the whole remainder above the low
            // split, or the whole signal when the low band is off as well.
            bands[1][i] = upper;
        }
    }

    float outLeft = 0.0f;
    float outRight = 0.0f;
    float reduction = 0.0f;
    for (std::size_t band = 0; band < 3; ++band) {
        if ((band == 0 && !lowOn) || (band == 2 && !highOn))
            continue;
        const float l = bands[band][0];
        const float r = bands[band][1];
        // A tenth of the peak: this is the 20 dB offset between the thresholds and the input's
        // dBFS.
        const float peak = 0.1f * std::max(std::fabs(l), std::fabs(r));
        float& envelope = envelopes[band];
        const float c = peak > envelope ? attack : release;
        envelope = flushToZero(c * envelope + (1.0f - c) * peak);
        // A band whose input and envelope have both fallen below 1e-20 has its envelope set to 0
        // and is left out of the sum.
        if (peak < 1e-20f && envelope < 1e-20f) {
            envelope = 0.0f;
            continue;
        }
        // The 1e-12 floor keeps log10 finite: an envelope of 0 reads -240 dB.
        const float detectorDb = 20.0f * std::log10(std::max(envelope, 1e-12f));
        const float gainDb = bandGainDb(static_cast<int>(band), detectorDb);
        // The reduction is measured against the band's own OUT setting, and only cuts count, so
        // the meter stays at 0 or above.
        reduction = std::max(reduction, std::max(settings.bands[band].outputDb - gainDb, 0.0f));
        const float g = fx_signal::decibelsToGain(gainDb) * outputGain;
        outLeft += l * g;
        outRight += r * g;
    }
    reductionDb = reduction;
    left = flushToZero(outLeft);
    right = flushToZero(outRight);
}

}  // namespace orvane
