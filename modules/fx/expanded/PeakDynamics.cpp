/*
 * Implements a peak compressor. set turns the controls into a threshold, ratio, knee, one-pole
 * coefficients and a makeup gain. process follows the louder channel's envelope and applies the
 * static law of staticReductionDb to both channels. prepare must run before set, because the
 * coefficients use the stored rate.
 */
#include "modules/fx/expanded/PeakDynamics.h"

#include <algorithm>
#include <cmath>

#include "dsp/primitives/Flush.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/ExpandedFxParameters.h"

namespace orvane {

namespace {

// A value limited to [lo, hi]; a non-finite one takes the table row's default.
double limited(float value, std::size_t row, double lo, double hi) noexcept
{
    return std::isfinite(value) ? std::clamp(static_cast<double>(value), lo, hi)
                                : static_cast<double>(peakControls[row].defaultValue);
}

}  // namespace

void PeakDynamics::prepare(double sampleRate) noexcept
{
    rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
}

void PeakDynamics::reset() noexcept
{
    envelope = 0.0f;
    reduction = 0.0f;
}

float PeakDynamics::set(float thresholdDbIn, float ratioIn, float attackMs, float releaseMs, float kneeDbIn,
                        float outputDb, bool autoGain) noexcept
{
    const double threshold = limited(thresholdDbIn, 0, -60.0, 20.0);
    const double r = limited(ratioIn, 1, 1.0, 100.0);
    const double a = limited(attackMs, 2, 0.01, 1000.0);
    const double rel = limited(releaseMs, 3, 1.0, 2000.0);
    const double k = limited(kneeDbIn, 4, 0.0, 24.0);
    const double out = limited(outputDb, 5, -24.0, 24.0);
    thresholdDb = static_cast<float>(threshold);
    ratio = static_cast<float>(r);
    kneeDb = static_cast<float>(k);
    // This is a one-pole coefficient with a time constant of 1.15 x attack. For 10 ms at 48000 Hz
    // that is 552 samples, and exp(-1 / 552) = 0.99819.
    attack = static_cast<float>(std::exp(-1.0 / (rate * 0.001 * a * 1.15)));
    release = static_cast<float>(std::exp(-1.0 / (rate * 0.001 * rel * 0.56)));
    // With threshold -20 dB and ratio 4, auto makeup is 0.7071 x 20 x 0.75 = 10.6 dB.
    const double autoDb = autoGain ? -0.70710677 * threshold * (1.0 - 1.0 / r) : 0.0;
    makeup = static_cast<float>(std::pow(10.0, (out + autoDb) / 20.0));
    return makeup;
}

float PeakDynamics::staticReductionDb(float levelDb) const noexcept
{
    const double f = static_cast<double>(levelDb) - thresholdDb;
    double over = std::max(f, 0.0);
    const double k = kneeDb;
    if (k > 0.0 && std::fabs(f) < 0.5 * k)
        over = (f + 0.5 * k) * (f + 0.5 * k) / (2.0 * k);
    return static_cast<float>(over * (1.0 - 1.0 / static_cast<double>(ratio)));
}

void PeakDynamics::process(float& left, float& right) noexcept
{
    const float p = std::max(std::fabs(left), std::fabs(right));
    const float c = p > envelope ? attack : release;
    envelope = flushToZero(c * envelope + (1.0f - c) * p);
    // The floor keeps log10 finite on silence, where the level reads -240 dB.
    const float levelDb = 20.0f * std::log10(std::max(envelope, 1e-12f));
    reduction = staticReductionDb(levelDb);
    const float g = makeup * fx_signal::decibelsToGain(-reduction);
    left *= g;
    right *= g;
}

}  // namespace orvane
