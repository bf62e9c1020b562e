/*
 * Implements the linked peak compressor. set checks and clamps the controls and rebuilds the
 * one-pole coefficients, which prepare also does from the stored settings. process then runs the
 * detector and gain smoothing on each frame.
 */
#include "modules/fx/expanded/GainDynamics.h"

#include <algorithm>
#include <cmath>

#include "dsp/primitives/Flush.h"

namespace orvane {

namespace {

float finiteOr(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

}  // namespace

void GainDynamics::prepare(double sampleRate) noexcept
{
    rate = std::isfinite(sampleRate) ? std::max(sampleRate, 8000.0) : 48000.0;
    updateCoefficients();
    reset();
}

void GainDynamics::reset() noexcept
{
    envelope = 0.0f;
    reduction = 0.0f;
}

void GainDynamics::set(const std::array<float, 32>& c) noexcept
{
    thresholdDb = std::clamp(finiteOr(c[0], -18.0f), -60.0f, 20.0f);
    const float ratio = finiteOr(c[1], 4.0f);
    // A ratio of 4 gives a factor of 0.75, so 8 dB over the threshold asks for 6 dB of reduction;
    // a ratio below 1 gives a factor of 0 and no reduction.
    ratioFactor = ratio < 1.0f ? 0.0f : 1.0f - 1.0f / std::min(ratio, 100.0f);
    static constexpr std::array<float, 4> kDefaultTimesMs{0.65f, 1.0f, 10.0f, 50.0f};
    for (std::size_t i = 0; i < timesMs.size(); ++i)
        timesMs[i] = std::clamp(finiteOr(c[2 + i], kDefaultTimesMs[i]), 0.01f, 2000.0f);
    trimDb = std::clamp(finiteOr(c[6], 0.0f), -24.0f, 24.0f);
    outputDb = std::clamp(finiteOr(c[7], 0.0f), -24.0f, 24.0f);
    updateCoefficients();
}

void GainDynamics::updateCoefficients() noexcept
{
    const auto coefficient = [this](float ms) {
        // The per-sample coefficient is exp(-1 / (rate * seconds)): 10 ms at 48000 Hz gives
        // exp(-1000 / 480000), about 0.9979.
        return static_cast<float>(std::exp(-1000.0 / (rate * static_cast<double>(ms))));
    };
    detectAttack = coefficient(timesMs[0]);
    detectRelease = coefficient(timesMs[1]);
    gainAttack = coefficient(timesMs[2]);
    gainRelease = coefficient(timesMs[3]);
}

void GainDynamics::process(float& left, float& right) noexcept
{
    const float l = std::isfinite(left) ? left : 0.0f;
    const float r = std::isfinite(right) ? right : 0.0f;

    const float peak = std::max(std::fabs(l), std::fabs(r));
    const float c = peak > envelope ? detectAttack : detectRelease;
    // Moves the envelope toward the peak by 1 - c per frame; the attack coefficient applies while
    // the peak lies above the envelope.
    envelope = flushToZero(peak + c * (envelope - peak));
    if (envelope <= 1e-20f)
        envelope = 0.0f;

    const float levelDb = 20.0f * std::log10(std::max(envelope, 1e-12f));
    // Trim shifts the detected level before it is compared with the threshold; the signal itself
    // is left unchanged.
    const float target = ratioFactor * std::max(levelDb + trimDb - thresholdDb, 0.0f);
    const float c2 = reduction < target ? gainAttack : gainRelease;
    reduction = flushToZero(target + c2 * (reduction - target));
    if (reduction <= 1e-7f)
        reduction = 0.0f;

    const float gain = std::pow(10.0f, (outputDb - reduction) / 20.0f);
    left = l * gain;
    right = r * gain;
}

}  // namespace orvane
