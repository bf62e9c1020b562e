#include "modules/fx/expanded/TransferMultiband.h"

#include <algorithm>
#include <cmath>

#include "dsp/primitives/Flush.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

namespace {

// exp(-1 / (seconds x rate)): the one-pole coefficient of a time constant.
float timeCoefficient(double seconds, double rate) noexcept
{
    return static_cast<float>(std::exp(-1.0 / (seconds * rate)));
}

// A time in ms limited below by floor; a non-finite time takes the floor.
double atLeast(float ms, double floor) noexcept
{
    return std::isfinite(ms) ? std::max(static_cast<double>(ms), floor) : floor;
}

}  // namespace

void TransferMultiband::prepare(double sampleRate) noexcept
{
    crossover.prepare(sampleRate);
    rate = crossover.sampleRate();
    detector = timeCoefficient(0.010, rate);
    fastDetector = timeCoefficient(0.001, rate);
}

void TransferMultiband::reset() noexcept
{
    crossover.reset();
    envelopes = {};
    gainsDb = {};
}

void TransferMultiband::set(float lowCrossoverHz, float highCrossoverHz, float attackMs, float releaseMs,
                            const Curves& curves) noexcept
{
    const double a =
        std::isfinite(lowCrossoverHz) ? std::clamp(static_cast<double>(lowCrossoverHz), 20.0, 0.1 * rate) : 20.0;
    const double b = std::isfinite(highCrossoverHz)
                         ? std::clamp(static_cast<double>(highCrossoverHz), 1.2 * a, 0.4 * rate)
                         : 1.2 * a;
    lowHz = static_cast<float>(a);
    highHz = static_cast<float>(b);
    crossover.design(lowHz, highHz);

    const double attackSamples = rate * 0.001 * atLeast(attackMs, 0.1);
    const double releaseSamples = rate * 0.001 * atLeast(releaseMs, 0.1);
    attack = static_cast<float>(std::exp(-1.0 / attackSamples));
    release = static_cast<float>(std::exp(-1.0 / releaseSamples));
    fastAttack = static_cast<float>(std::exp(-6.0 / attackSamples));
    fastRelease = static_cast<float>(std::exp(-0.5 / releaseSamples));

    // A NaN point would turn the smoothed gain into NaN for good; finite points are
    // kept as given, since the interpolation runs in double and the gain is limited.
    for (std::size_t band = 0; band < 3; ++band)
        for (std::size_t k = 0; k < 8; ++k)
            curvesDb[band][k] = std::isfinite(curves[band][k]) ? curves[band][k] : 0.0f;
}

double TransferMultiband::targetGainDb(int band, double levelDb) const noexcept
{
    // Segment t: the number of inner knots below the level, so levels below the
    // first knot extrapolate the first segment and levels above 0 dB the last.
    std::size_t t = 0;
    for (std::size_t k = 1; k <= 6; ++k)
        if (knots_[k] < levelDb)
            ++t;
    const auto& curve = curvesDb[static_cast<std::size_t>(band)];
    const double c0 = curve[t];
    const double c1 = curve[t + 1];
    const double target = c0 + (levelDb - knots_[t]) / (knots_[t + 1] - knots_[t]) * (c1 - c0);
    return std::clamp(target, -60.0, 48.0);
}

void TransferMultiband::process(float& left, float& right) noexcept
{
    std::array<std::array<float, 2>, 3> bands{};  // [band][channel]
    const float in[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const float low = crossover.lowPart(in[i], c);
        const float upper = crossover.upperPart(in[i], c);
        bands[0][i] = crossover.compensate(low, c);
        bands[1][i] = crossover.midPart(upper, c);
        bands[2][i] = crossover.highPart(upper, c);
    }

    const float k = silenceGate ? fastDetector : detector;
    float outLeft = 0.0f;
    float outRight = 0.0f;
    for (std::size_t band = 0; band < 3; ++band) {
        const float l = bands[band][0];
        const float r = bands[band][1];
        const float power = 0.5f * (l * l + r * r);
        float& envelope = envelopes[band];
        envelope = flushToZero(k * envelope + (1.0f - k) * power);
        float& gain = gainsDb[band];
        if (silenceGate && power < 1e-18f && envelope < 1e-18f) {
            gain = 0.0f;
            continue;
        }
        const double level = 10.0f * std::log10(std::max(2.0f * envelope, 1e-20f));
        const auto target = static_cast<float>(targetGainDb(static_cast<int>(band), level));
        const float coefficient =
            target < gain ? (silenceGate ? fastAttack : attack) : (silenceGate ? fastRelease : release);
        gain = coefficient * gain + (1.0f - coefficient) * target;
        const float g = fx_signal::decibelsToGain(gain);
        outLeft += l * g;
        outRight += r * g;
    }
    left = flushToZero(outLeft);
    right = flushToZero(outRight);
}

}  // namespace orvane
