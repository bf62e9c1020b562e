#include "dsp/effects/WarmizerFx.h"

#include "dsp/effects/EffectParameterLimits.h"
#include "dsp/primitives/Flush.h"
#include "dsp/primitives/OnePole.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace orvane {

namespace {

// S(0) of the soft curve, so that silence maps to silence.
constexpr double kSoftBias = 0.15799050110667284;
// Offsets that make the curves asymmetric: even harmonics, as from a biased stage.
constexpr double kSoftOffset = 0.16;
constexpr double kHardOffset = 0.28;
// Soft curve (v / sqrt(v^2 + 1) of the shifted argument) and its antiderivative.
double softCurve(double u)
{
    const double v = u + kSoftOffset;
    return v / std::sqrt(v * v + 1.0) - kSoftBias;
}

double softAntiderivative(double u)
{
    const double v = u + kSoftOffset;
    return std::sqrt(v * v + 1.0);
}

// Hard clip at +-1 of the shifted argument: clips at +0.72 and -1.28 of u.
double hardCurve(double u) { return std::min(std::max(u + kHardOffset, -1.0), 1.0) - kHardOffset; }

// Antiderivative of the clip of v: v^2 / 2 inside, |v| - 1/2 outside.
double clipAntiderivative(double v)
{
    const double magnitude = std::fabs(v);
    return magnitude <= 1.0 ? v * v / 2.0 : magnitude - 0.5;
}

float cutoffCoefficient(double cutoffHz, double sampleRate)
{
    return static_cast<float>(onePoleLowpass(cutoffHz, sampleRate));
}

}  // namespace

void WarmizerFx::prepare(double rate) noexcept
{
    sampleRate = std::isfinite(rate) ? std::clamp(rate, 8000.0, 384000.0) : 48000.0;
    lowCoefficient = cutoffCoefficient(180.0, sampleRate);
    modulation.prepare(sampleRate);
    dcCoefficient = cutoffCoefficient(10.0, sampleRate);
    attackCoefficient = onePoleCoefficient(0.004 * sampleRate);
    releaseCoefficient = onePoleCoefficient(0.12 * sampleRate);
    toneCoefficient =
        cutoffCoefficient(std::min(0.42 * sampleRate, static_cast<double>(parameters.toneHz)), sampleRate);
    for (LinearSmoother* s :
         {&heatSmoother, &bodySmoother, &pressureSmoother, &toneLog2Smoother, &cleanLowSmoother, &hardClipSmoother})
        s->prepare(sampleRate, 0.03f);

    setParameters(parameters);
    clearChannels();
    modulation.reset();
    envelope = 0.0f;
    gainReductionDb = 0.0f;
    toneCountdown = 0;
    suspended = false;
    idle = false;
    snapSmoothers();
}

void WarmizerFx::setParameters(const Parameters& p) noexcept
{
    const Parameters defaults;
    parameters.heat = limitParameter(p.heat, 0.0f, 1.0f, defaults.heat);
    parameters.body = limitParameter(p.body, 0.0f, 1.0f, defaults.body);
    parameters.pressure = limitParameter(p.pressure, 0.0f, 1.0f, defaults.pressure);
    parameters.toneHz = limitParameter(p.toneHz, 400.0f, 18000.0f, defaults.toneHz);
    parameters.cleanLow = p.cleanLow;
    parameters.hardClip = p.hardClip;
    heatSmoother.setTarget(parameters.heat);
    bodySmoother.setTarget(parameters.body);
    pressureSmoother.setTarget(parameters.pressure);
    toneLog2Smoother.setTarget(std::log2(parameters.toneHz));
    cleanLowSmoother.setTarget(parameters.cleanLow ? 1.0f : 0.0f);
    hardClipSmoother.setTarget(parameters.hardClip ? 1.0f : 0.0f);
}

void WarmizerFx::snapSmoothers() noexcept
{
    heatSmoother.reset(parameters.heat);
    bodySmoother.reset(parameters.body);
    pressureSmoother.reset(parameters.pressure);
    toneLog2Smoother.reset(std::log2(parameters.toneHz));
    cleanLowSmoother.reset(parameters.cleanLow ? 1.0f : 0.0f);
    hardClipSmoother.reset(parameters.hardClip ? 1.0f : 0.0f);
}

void WarmizerFx::clearChannels() noexcept
{
    channels[0] = Channel{};
    channels[1] = Channel{};
}

void WarmizerFx::clear() noexcept
{
    clearChannels();
    envelope = 0.0f;
    gainReductionDb = 0.0f;
    toneCountdown = 0;
}

void WarmizerFx::reset() noexcept
{
    clear();
    modulation.reset();
    suspended = false;
    idle = false;
    snapSmoothers();
}

void WarmizerFx::suspend() noexcept
{
    if (!suspended)
        clear();
    suspended = true;
}

void WarmizerFx::setModulation(float heatOffset, float bodyOffset, float pressureOffset, float toneOctaves) noexcept
{
    modulation.setTargets({heatOffset, bodyOffset, pressureOffset, toneOctaves}, {1.0f, 1.0f, 1.0f, 4.0f});
}

void WarmizerFx::processSample(float& left, float& right) noexcept
{
    suspended = false;
    modulation.advance();

    const float heat = std::clamp(heatSmoother.advance() + modulation[0], 0.0f, 1.0f);
    const float body = std::clamp(bodySmoother.advance() + modulation[1], 0.0f, 1.0f);
    const float pressure = std::clamp(pressureSmoother.advance() + modulation[2], 0.0f, 1.0f);
    const float tone = std::clamp(std::exp2(toneLog2Smoother.advance() + modulation[3]), 400.0f, 18000.0f);
    const float cleanLow = cleanLowSmoother.advance();
    const float hardClip = hardClipSmoother.advance();

    // 17999 rather than 18000: 2^log2(18000) may round just below 18000 in float.
    if (heat == 0.0f && body == 0.0f && pressure == 0.0f && tone >= 17999.0f) {
        if (!idle) {
            clear();
            idle = true;
        }
        return;
    }
    idle = false;

    if (toneCountdown <= 0) {
        toneCoefficient = cutoffCoefficient(std::min(0.42 * sampleRate, static_cast<double>(tone)), sampleRate);
        toneCountdown = 15;
    } else {
        --toneCountdown;
    }

    left = std::clamp(flushToZero(left), -8.0f, 8.0f);
    right = std::clamp(flushToZero(right), -8.0f, 8.0f);

    const float level = std::max(std::fabs(left), std::fabs(right)) * (1.0f + 2.0f * body);
    envelope += (level - envelope) * (level > envelope ? attackCoefficient : releaseCoefficient);
    envelope = flushToZero(envelope);

    // -12 dB threshold and 1:1 ratio at no pressure, -30 dB and 12:1 at full.
    const float threshold = std::pow(10.0f, (-12.0f - 18.0f * pressure) / 20.0f);
    const float ratio = 1.0f + 11.0f * pressure;
    const float gain = std::pow(std::max(envelope / threshold, 1.0f), 1.0f / ratio - 1.0f);
    gainReductionDb = -20.0f * std::log10(std::max(gain, 1e-9f));
    const float drive = std::exp2(pressure) * gain;

    left = processChannel(channels[0], left, heat, body, drive, tone, cleanLow, hardClip);
    right = processChannel(channels[1], right, heat, body, drive, tone, cleanLow, hardClip);
}

float WarmizerFx::processChannel(Channel& ch, float x, float heat, float body, float drive, float tone, float cleanLow,
                                 float hardClip) const noexcept
{
    ch.low = flushToZero(ch.low + (x - ch.low) * lowCoefficient);
    const float kept = cleanLow * ch.low;
    // With cleanLow the low band bypasses the shaper; without it body pushes up to
    // twice the low band into it.
    const float v = drive * (x - kept + 2.0f * body * (1.0f - cleanLow) * ch.low);

    const float shaperGain = 1.0f + 63.0f * heat * heat;
    const double u = std::clamp(static_cast<double>(shaperGain) * static_cast<double>(v), -4096.0, 4096.0);
    const double previous = std::clamp(ch.previous, -4096.0, 4096.0);

    // First-order antiderivative anti-aliasing: the mean of the curve over the
    // segment from the previous argument, (F(u) - F(previous)) / (u - previous). When
    // the two are too close for the difference quotient, the curve at the midpoint.
    double soft;
    double hard;
    const double difference = u - previous;
    if (std::fabs(difference) < 1e-7 * (std::fabs(u) + std::fabs(previous) + 1.0)) {
        const double midpoint = (u + previous) / 2.0;
        soft = softCurve(midpoint);
        hard = hardCurve(midpoint);
    } else {
        soft = (softAntiderivative(u) - softAntiderivative(previous)) / difference - kSoftBias;
        hard = (clipAntiderivative(u + kHardOffset) - clipAntiderivative(previous + kHardOffset)) / difference
               - kHardOffset;
    }
    ch.previous = u;

    // Level normalisation across the shaper gain range.
    const float softNormalised = static_cast<float>(soft) / std::pow(shaperGain, 0.28f);
    const float hardNormalised = static_cast<float>(hard) / std::pow(shaperGain, 0.22f);
    float shaped = std::lerp(softNormalised, hardNormalised, hardClip);

    ch.dc = flushToZero(ch.dc + (shaped - ch.dc) * dcCoefficient);
    shaped -= ch.dc;

    const float wet = std::lerp(v, shaped, heat);
    ch.tone1 = flushToZero(ch.tone1 + (wet - ch.tone1) * toneCoefficient);
    ch.tone2 = flushToZero(ch.tone2 + (ch.tone1 - ch.tone2) * toneCoefficient);

    // Fully open (18 kHz) skips the low-pass; 16 kHz and below use all of it.
    const float blend = std::clamp((18000.0f - tone) / 2000.0f, 0.0f, 1.0f);
    return flushToZero(std::lerp(wet, ch.tone2, blend) + kept);
}

}  // namespace orvane
