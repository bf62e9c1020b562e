/*
 * Each stereo frame, processSample advances the parameter smoothers and the modulation glide. If
 * amount, transient and drive are all zero it returns the audio untouched; otherwise it runs both
 * channels through processChannel with one shared transient gain and one ring carrier.
 * processChannel splits off the band below 180 Hz and soft-clips the rest with antiderivative
 * anti-aliasing. It then smooths the result and feeds it to four or eight complex resonators,
 * whose rotations and radii updateCoefficients refreshes every sixteenth frame. prepare must run
 * before processing: it sets every rate-dependent coefficient, re-limits the stored record and
 * ends in reset.
 */
#include "dsp/effects/MlizerFx.h"

#include "dsp/effects/EffectParameterLimits.h"
#include "dsp/primitives/Flush.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace orvane {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

}  // namespace

void MlizerFx::prepare(double rate) noexcept
{
    sampleRate = std::isfinite(rate) ? std::clamp(rate, 8000.0, 384000.0) : 48000.0;
    // One-pole coefficient for the 180 Hz split: at 48 kHz it is 1 - exp(-2π·180/48000), about
    // 0.0233.
    lowCoefficient = static_cast<float>(1.0 - std::exp(-kTwoPi * 180.0 / sampleRate));
    // The sample rate does not enter here: the coefficient is fixed at about 0.805 per frame, so
    // the corner of the shaper smoothing scales with the rate.
    smoothingCoefficient = static_cast<float>(1.0 - std::exp(-kTwoPi * 0.26));
    modulation.prepare(sampleRate);
    // Envelope followers built from 0.8 ms and 25 ms counted in samples, which is 38.4 and 1200 at
    // 48 kHz.
    fastCoefficient = onePoleCoefficient(0.0008 * sampleRate);
    slowCoefficient = onePoleCoefficient(0.025 * sampleRate);
    for (LinearSmoother* s : {&amountSmoother, &frequencyLog2Smoother, &transientSmoother, &driveSmoother,
                              &cleanLowSmoother, &eightModesSmoother})
        s->prepare(sampleRate, 0.03f);
    // Re-limits the stored record and retargets the smoothers at the new rate; reset then snaps
    // them and computes the mode coefficients, so the effect starts settled.
    setParameters(parameters);
    reset();
}

void MlizerFx::setParameters(const Parameters& p) noexcept
{
    // A default record supplies the fallback for any non-finite field.
    const Parameters defaults;
    parameters.amount = limitParameter(p.amount, 0.0f, 1.0f, defaults.amount);
    parameters.frequencyHz = limitParameter(p.frequencyHz, 80.0f, 5000.0f, defaults.frequencyHz);
    parameters.transient = limitParameter(p.transient, 0.0f, 1.0f, defaults.transient);
    parameters.drive = limitParameter(p.drive, 0.0f, 1.0f, defaults.drive);
    parameters.cleanLow = p.cleanLow;
    parameters.eightModes = p.eightModes;
    amountSmoother.setTarget(parameters.amount);
    // Frequency is smoothed in log2, so a glide moves evenly in octaves and the octave offset from
    // modulation adds directly.
    frequencyLog2Smoother.setTarget(std::log2(parameters.frequencyHz));
    transientSmoother.setTarget(parameters.transient);
    driveSmoother.setTarget(parameters.drive);
    // The switches become 0/1 ramps, so cleanLow and eightModes crossfade over the smoother time
    // instead of stepping.
    cleanLowSmoother.setTarget(parameters.cleanLow ? 1.0f : 0.0f);
    eightModesSmoother.setTarget(parameters.eightModes ? 1.0f : 0.0f);
}

void MlizerFx::snapSmoothers() noexcept
{
    amountSmoother.reset(parameters.amount);
    frequencyLog2Smoother.reset(std::log2(parameters.frequencyHz));
    transientSmoother.reset(parameters.transient);
    driveSmoother.reset(parameters.drive);
    cleanLowSmoother.reset(parameters.cleanLow ? 1.0f : 0.0f);
    eightModesSmoother.reset(parameters.eightModes ? 1.0f : 0.0f);
}

void MlizerFx::updateCoefficients(float frequencyHz, float eight) noexcept
{
    const std::size_t count = eight > 0.0f ? 8u : 4u;
    for (std::size_t k = 0; k < count; ++k) {
        // Each mode frequency is the base times its ratio, kept between 20 Hz and 0.4 fs; at 1100
        // Hz the top ratio gives about 7470 Hz.
        const double fk = std::clamp(kRatios[k] * static_cast<double>(frequencyHz), 20.0, 0.4 * sampleRate);
        const double w = kTwoPi * fk / sampleRate;
        modeCos[k] = std::cos(w);
        modeSin[k] = std::sin(w);
        // A radius of exp(-π·fk/(18·fs)) gives each mode a bandwidth of fk/18, the same Q for
        // every mode; 1100 Hz at 48 kHz gives about 0.996.
        modeRadius[k] = std::exp(-std::numbers::pi * fk / (18.0 * sampleRate));
    }
}

void MlizerFx::clear() noexcept
{
    channels[0] = Channel{};
    channels[1] = Channel{};
    // A zero countdown makes the next processed frame recompute the mode coefficients.
    coefficientCountdown = 0;
    fastEnvelope = 0.0f;
    slowEnvelope = 0.0f;
    carrierPhase1 = 0.0;
    carrierPhase2 = 0.0;
}

void MlizerFx::reset() noexcept
{
    clear();
    modulation.reset();
    suspended = false;
    idle = false;
    snapSmoothers();
    eightActive = parameters.eightModes;
    // Coefficients follow the stored parameters directly, matching the snapped smoothers.
    updateCoefficients(parameters.frequencyHz, parameters.eightModes ? 1.0f : 0.0f);
}

void MlizerFx::suspend() noexcept
{
    // Only the first of consecutive calls clears; later ones just keep the flag set.
    if (!suspended)
        clear();
    suspended = true;
}

void MlizerFx::setModulation(float amountOffset, float frequencyOctaves, float transientOffset,
                             float driveOffset) noexcept
{
    // Per-offset limits, in order: amount, octaves, transient, drive.
    modulation.setTargets({amountOffset, frequencyOctaves, transientOffset, driveOffset}, {1.0f, 4.0f, 1.0f, 1.0f});
}

void MlizerFx::processSample(float& left, float& right) noexcept
{
    // Any processed frame ends a suspension.
    suspended = false;
    modulation.advance();

    const float a = std::clamp(amountSmoother.advance() + modulation[0], 0.0f, 1.0f);
    const float t = std::clamp(transientSmoother.advance() + modulation[2], 0.0f, 1.0f);
    const float d = std::clamp(driveSmoother.advance() + modulation[3], 0.0f, 1.0f);
    // Modulation adds octaves in the log2 domain before exponentiating, and the result is held to
    // the parameter range, so 1100 Hz plus 4 octaves becomes 5000 Hz.
    const float f = std::clamp(std::exp2(frequencyLog2Smoother.advance() + modulation[1]), 80.0f, 5000.0f);
    const float c = cleanLowSmoother.advance();
    const float e = eightModesSmoother.advance();

    // With all three at zero, the frame is returned untouched, not even clamped. State is cleared
    // once on entering idle, so the resonators restart from silence.
    if (a == 0.0f && t == 0.0f && d == 0.0f) {
        if (!idle) {
            clear();
            idle = true;
        }
        return;
    }
    idle = false;

    // The upper half has faded out with the switch's ramp: it starts again from silence.
    if (e == 0.0f && eightActive) {
        for (Channel& channel : channels) {
            std::fill(channel.resonatorReal.begin() + 4, channel.resonatorReal.end(), 0.0);
            std::fill(channel.resonatorImag.begin() + 4, channel.resonatorImag.end(), 0.0);
        }
    }
    eightActive = e > 0.0f;

    // Post-decrement: once the update sets 15, coefficients refresh every sixteenth frame, and
    // also on the first frame after a clear.
    if (coefficientCountdown-- <= 0) {
        updateCoefficients(f, e);
        coefficientCountdown = 15;
    }

    // Input is flushed and then held to ±8, which bounds the envelopes and the shaper argument.
    left = std::clamp(flushToZero(left), -8.0f, 8.0f);
    right = std::clamp(flushToZero(right), -8.0f, 8.0f);

    const float peak = std::max(std::fabs(left), std::fabs(right));
    fastEnvelope += (peak - fastEnvelope) * fastCoefficient;
    slowEnvelope += (peak - slowEnvelope) * slowCoefficient;
    // Fast minus slow, relative to slow, marks an attack; the 0.005 stops silence from dividing by
    // zero. The gain tops out at 1 + 3·t·2, which is 7 for t = 1.
    const float w = (fastEnvelope - slowEnvelope) / (slowEnvelope + 0.005f);
    const float gain = 1.0f + 3.0f * t * std::clamp(w, 0.0f, 2.0f);

    // Two sines, the second √2 times faster, weighted 0.65 and 0.35, so the carrier stays within
    // ±1.
    const auto carrier = static_cast<float>(0.65 * std::sin(carrierPhase1) + 0.35 * std::sin(carrierPhase2));
    // The carrier follows f but stops at 0.07 fs, which is 3360 Hz at 48 kHz; fmod keeps both
    // phases in [0, 2π).
    const double step = kTwoPi * std::min(0.07 * sampleRate, static_cast<double>(f)) / sampleRate;
    carrierPhase1 = std::fmod(carrierPhase1 + step, kTwoPi);
    carrierPhase2 = std::fmod(carrierPhase2 + 1.414213562 * step, kTwoPi);

    left = processChannel(channels[0], left, a, d, c, e, gain, carrier);
    right = processChannel(channels[1], right, a, d, c, e, gain, carrier);
}

float MlizerFx::processChannel(Channel& ch, float x, float a, float d, float c, float e, float gain,
                               float carrier) const noexcept
{
    // The low band is split off first. With cleanLow at 1 it is subtracted before the shaper and
    // added back unprocessed at the end.
    ch.low = flushToZero(ch.low + (x - ch.low) * lowCoefficient);
    const float s = gain * (x - c * ch.low);

    // Shaper gain runs from 1 to 32, quadratic in drive; d = 0.5 gives 8.75.
    const float g = 1.0f + 31.0f * d * d;
    const double u = std::clamp(static_cast<double>(g) * s, -4096.0, 4096.0);
    const double previous = std::clamp(ch.previous, -4096.0, 4096.0);
    double shaped = 0.0;
    // First-order antiderivative anti-aliasing of x/sqrt(1+x²): the output is the change in
    // sqrt(1+x²) divided by the change in the argument. When the two arguments nearly coincide
    // that ratio tends to 0/0, so the curve at their midpoint is used instead.
    if (std::fabs(u - previous) < 1e-7 * (std::fabs(previous) + std::fabs(u) + 1.0)) {
        const double v = (u + previous) / 2.0;
        shaped = v / std::sqrt(1.0 + v * v);
    } else {
        shaped = (std::sqrt(1.0 + u * u) - std::sqrt(1.0 + previous * previous)) / (u - previous);
    }
    // Dividing by g^0.3 partly offsets the level rise from drive; at full drive 32^0.3 is about
    // 2.83.
    const float shapedOut = static_cast<float>(shaped) / std::pow(g, 0.3f);
    ch.previous = u;

    // Drive also blends dry into shaped, so at zero drive the shaper is bypassed.
    const float shapedMix = std::lerp(s, shapedOut, d);
    ch.smoothed = flushToZero(ch.smoothed + (shapedMix - ch.smoothed) * smoothingCoefficient);
    const float b = ch.smoothed;
    const double excitation = std::clamp(b, -8.0f, 8.0f);

    const std::size_t count = e > 0.0f ? 8u : 4u;
    double sum4 = 0.0;
    double sum8 = 0.0;
    // Each mode rotates its complex state by its angle, shrinks it by r and adds (1 - r) of the
    // excitation; the imaginary part is the mode's output.
    for (std::size_t k = 0; k < count; ++k) {
        const double r = modeRadius[k];
        const double re = ch.resonatorReal[k];
        const double im = ch.resonatorImag[k];
        // Flushed: a ringing mode dies to exact zero instead of crawling through subnormals.
        ch.resonatorReal[k] = flushToZero(r * (modeCos[k] * re - modeSin[k] * im) + (1.0 - r) * excitation);
        ch.resonatorImag[k] = flushToZero(r * (modeSin[k] * re + modeCos[k] * im));
        (k < 4 ? sum4 : sum8) += ch.resonatorImag[k];
    }
    sum8 += sum4;
    // Four modes are averaged with 0.25 and eight with 0.125, crossfaded by the eight-mode ramp so
    // the level holds when switching.
    const float resonators = std::lerp(0.25f * static_cast<float>(sum4), 0.125f * static_cast<float>(sum8), e);
    const float ringAndModes = 1.15f * b * carrier + 2.2f * resonators;
    // Amount crossfades from the shaped signal to the ring-plus-resonator mix; the low band comes
    // back only as far as cleanLow removed it.
    return flushToZero(std::lerp(shapedMix, ringAndModes, a) + c * ch.low);
}

}  // namespace orvane
