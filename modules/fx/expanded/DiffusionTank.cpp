/*
 * Runs a plate-style reverb one stereo frame at a time. set limits the parameters and derives the
 * scale and cut coefficients from the current rate, so prepare calls it again after changing the
 * rate, then sizes every line and clears the state. process sends the mono sum through pre-delay,
 * low and high cut and four input all-passes into two cross-fed halves, then reads fixed signed
 * taps from both halves into each channel. All lengths are tank samples multiplied by scale, and
 * the halves share state only through the lines.
 */
#include "modules/fx/expanded/DiffusionTank.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

using fx_signal::limitSample;
using fx_signal::limitState;

namespace {

// The tank's lengths are given in samples at this rate.
constexpr double tankRate = 29761.0;
// Must stay at least the upper clamp of size in set, because prepare sizes each line for this
// size.
constexpr double largestSize = 1.9;

// Nominal length of each tank line (the pre-delay excepted). Input all-pass 2 is
// 407 samples long here, not the 107 of the published figure.
constexpr double nominalLength[DiffusionTank::predelay] = {142,  407,  379,  277,  672,  908,
                                                           4453, 4217, 1800, 2656, 3720, 3163};
constexpr float inputAllpassGain[4] = {0.75f, 0.75f, 0.625f, 0.625f};
constexpr float modulatedGain = -0.7f;
constexpr float secondAllpassGain = 0.5f;

// One output tap: the line to read, a delay in tank samples that process scales by size, and the
// sign applied to the read.
struct Tap
{
    int line;
    double delay;  // tank samples
    float sign;
};

// Each channel's seven signed taps are summed, then multiplied by this weight.
constexpr float tapWeight = 0.27f;
constexpr Tap leftTaps[7] = {{DiffusionTank::rightDelay1, 266, 1.0f},     {DiffusionTank::rightDelay1, 2974, 1.0f},
                             {DiffusionTank::rightAllpass2, 1913, -1.0f}, {DiffusionTank::rightDelay2, 1996, 1.0f},
                             {DiffusionTank::leftDelay1, 1990, -1.0f},    {DiffusionTank::leftAllpass2, 187, -1.0f},
                             {DiffusionTank::leftDelay2, 1066, -1.0f}};
constexpr Tap rightTaps[7] = {{DiffusionTank::leftDelay1, 353, 1.0f},     {DiffusionTank::leftDelay1, 3627, 1.0f},
                              {DiffusionTank::leftAllpass2, 1228, -1.0f}, {DiffusionTank::leftDelay2, 2673, 1.0f},
                              {DiffusionTank::rightDelay1, 2111, -1.0f},  {DiffusionTank::rightAllpass2, 335, -1.0f},
                              {DiffusionTank::rightDelay2, 121, -1.0f}};

constexpr double twoPi = 2.0 * std::numbers::pi;

// A field replaced by its default when not finite, then clamped to its range.
float limitField(float value, float fallback, float lowest, float highest) noexcept
{
    // NaN and both infinities take the fallback instead of being clamped to an end of the range.
    return std::clamp(std::isfinite(value) ? value : fallback, lowest, highest);
}

}  // namespace

// Applies the defaults at 48000 Hz so that scale and coefficients are valid before prepare.
DiffusionTank::DiffusionTank() noexcept { set(parameters); }

void DiffusionTank::prepare(double rate)
{
    sampleRate = std::clamp(std::isfinite(rate) ? rate : 48000.0, 8000.0, 384000.0);
    const double fs = sampleRate;
    for (int i = 0; i < predelay; ++i) {
        // Room for the largest size, the motion offset (32 tank samples) and the
        // motion depth (2 ms) on the modulated all-passes.
        const double margin = i == leftModulated || i == rightModulated ? 0.005 : 0.002;
        // At 48000 Hz, left delay 2 (3720) gets trunc(48000 x (1.9 x 3720 / 29761 + 0.002)) + 32 =
        // 11495 + 32 = 11527 samples.
        lines[i].prepare(static_cast<int32_t>(fs * (largestSize * nominalLength[i] / tankRate + margin)) + 32);
    }
    // 0.205 s covers the 200 ms ceiling that set puts on predelayMs.
    lines[predelay].prepare(static_cast<int32_t>(fs * 0.205) + 32);
    set(parameters);
    // Runs after set so that the state is cleared under the new rate's coefficients.
    reset();
}

void DiffusionTank::reset() noexcept
{
    for (auto& line : lines)
        line.rewind();
    phases = {};
    dampingStates = {};
    highCutState = 0.0f;
    lowCutState = 0.0f;
}

DiffusionTank::Parameters DiffusionTank::fromTableUnits(const std::array<float, kTableControls>& values) noexcept
{
    // Shares, seconds, samples at the tank's own 29761 Hz and radians.
    constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
    Parameters p;
    p.predelayMs = values[0];
    // Percent becomes a share: 46 gives 0.46.
    p.decay = values[1] / 100.0f;
    p.damping = values[2] / 100.0f;
    p.highCutHz = values[3];
    p.lowCutHz = values[4];
    p.size = values[5];
    p.width = values[6] * 0.01f;
    p.motionDepth = values[7] * 0.001f;
    p.motionRate = values[8];
    // Milliseconds times 29.761 samples per ms at 29761 Hz: 1 ms gives 29.761 tank samples, inside
    // the ±32 clamp. Table order puts MOTION OFFSET after the two phases, so indices 9 to 11 are
    // not in field order.
    p.motionOffset = values[11] * 29.761f;
    p.motionPhase = values[9] * kRadiansPerDegree;
    p.stereoPhase = values[10] * kRadiansPerDegree;
    p.rightRate = values[12];
    return p;
}

void DiffusionTank::set(Parameters p) noexcept
{
    // A default-constructed record supplies the fallback for each non-finite field.
    const Parameters fallback;
    p.predelayMs = limitField(p.predelayMs, fallback.predelayMs, 0.0f, 200.0f);
    p.decay = limitField(p.decay, fallback.decay, 0.0f, 0.925f);
    p.damping = limitField(p.damping, fallback.damping, 0.0f, 0.9995f);
    p.highCutHz = limitField(p.highCutHz, fallback.highCutHz, 100.0f, 20000.0f);
    p.lowCutHz = limitField(p.lowCutHz, fallback.lowCutHz, 0.0f, 10000.0f);
    p.size = limitField(p.size, fallback.size, 0.1f, 1.9f);
    p.width = limitField(p.width, fallback.width, 0.0f, 1.0f);
    p.motionDepth = limitField(p.motionDepth, fallback.motionDepth, 0.0f, 0.002f);
    p.motionRate = limitField(p.motionRate, fallback.motionRate, 0.0f, 5.0f);
    p.motionOffset = limitField(p.motionOffset, fallback.motionOffset, -32.0f, 32.0f);
    p.motionPhase = limitField(p.motionPhase, fallback.motionPhase, 0.0f, 6.2831854820251465f);
    p.stereoPhase = limitField(p.stereoPhase, fallback.stereoPhase, 0.0f, 6.2831854820251465f);
    p.rightRate = limitField(p.rightRate, fallback.rightRate, 0.5f, 2.0f);
    parameters = p;

    const double fs = sampleRate;
    // At 48000 Hz and size 1, scale is about 1.6128, so input all-pass 1 (142) reads floor(229.02)
    // = 229 samples back.
    scale = fs / tankRate * p.size;
    lowCutCoefficient = static_cast<float>(std::exp(-twoPi * p.lowCutHz / fs));
    // The high cut is held to 0.45 fs: at 8000 Hz a 15000 Hz setting acts as 3600 Hz.
    highCutCoefficient =
        static_cast<float>(std::exp(-twoPi * std::min(0.45 * fs, static_cast<double>(p.highCutHz)) / fs));
}

float DiffusionTank::allpass(FxDelayLine& line, float x, double delay, float g) noexcept
{
    const float d = line.readLinear(static_cast<float>(delay));
    const float v = x - g * d;
    line.write(v);
    return g * v + d;
}

void DiffusionTank::process(float& left, float& right) noexcept
{
    const Parameters& p = parameters;
    const double s = scale;
    const double fs = sampleRate;
    // Floors every scaled length to whole samples; only the sine motion term added in half stays
    // fractional.
    const auto at = [s](double tankSamples) { return std::floor(s * tankSamples); };
    const auto read = [&](int line, double tankSamples) {
        return lines[line].readLinear(static_cast<float>(at(tankSamples)));
    };

    // 1-2. Mono input, limited on entry so that a bad sample cannot reach the
    // recursive filters below, then the pre-delay (none at 0 ms: the input goes
    // straight into the filters).
    const float x = 0.5f * (limitSample(left) + limitSample(right));
    float y = x;
    if (p.predelayMs > 0.0f)
        y = lines[predelay].readLinear(static_cast<float>(p.predelayMs * fs * 0.001));
    lines[predelay].write(x);

    // 3-4. Low cut (off at 0 Hz) and high cut.
    if (p.lowCutHz > 0.0f) {
        lowCutState = limitState(lowCutCoefficient * lowCutState + (1.0f - lowCutCoefficient) * y);
        // Subtracting the one-pole low-pass leaves its high-pass.
        y -= lowCutState;
    }
    highCutState = limitState(highCutCoefficient * highCutState + (1.0f - highCutCoefficient) * y);
    y = highCutState;

    // 5. Input diffusion.
    for (int i = 0; i < 4; ++i)
        y = allpass(lines[inputAllpass1 + i], y, at(nominalLength[inputAllpass1 + i]), inputAllpassGain[i]);
    const float d = y;

    // 6. Each half is fed from the other half's tail, read before this frame's writes.
    const float tailLeft = read(leftDelay2, 3720);
    const float tailRight = read(rightDelay2, 3163);

    // 7-8. The two halves.
    const double depth = static_cast<double>(p.motionDepth) * fs;
    const auto half = [&](int side, float tail, double phase) {
        const int modulated = leftModulated + side;
        const int delay1 = leftDelay1 + side;
        const int allpass2 = leftAllpass2 + side;
        float a = d + p.decay * tail;
        // Depth in samples: the default 0.00027 s at 48000 Hz swings about ±12.96 samples.
        const double mod = std::sin(phase) * depth;
        a = allpass(lines[modulated], a, mod + at(p.motionOffset + nominalLength[modulated]), modulatedGain);
        const float r = read(delay1, nominalLength[delay1]);
        // Read before the write, so the delay is the full length.
        lines[delay1].write(a);
        float& damped = dampingStates[side];
        // A damping closer to 1 smooths more: 0 passes r unchanged.
        damped = limitState(p.damping * damped + (1.0f - p.damping) * r);
        const float b = allpass(lines[allpass2], damped, at(nominalLength[allpass2]), secondAllpassGain);
        lines[leftDelay2 + side].write(b);
    };
    half(0, tailRight, phases[0] + p.motionPhase);
    // The right half is offset by stereoPhase. At the default pi/2, its motion runs in quadrature
    // with the left.
    half(1, tailLeft, phases[1] + p.motionPhase + p.stereoPhase);

    // 9. Output taps, read after this frame's writes.
    float sumLeft = 0.0f;
    float sumRight = 0.0f;
    // Read after both halves have written, so each tap delay counts from this frame's samples.
    for (const Tap& tap : leftTaps)
        sumLeft += tap.sign * read(tap.line, tap.delay);
    for (const Tap& tap : rightTaps)
        sumRight += tap.sign * read(tap.line, tap.delay);
    const float yL = tapWeight * sumLeft;
    const float yR = tapWeight * sumRight;

    // 10. Width.
    const float m = 0.5f * (yL + yR);
    // Mid/side width. Width 1 returns yL and yR unchanged; width 0 gives both channels the mid.
    const float w = 0.5f * (yL - yR) * p.width;
    left = limitSample(m + w);
    right = limitSample(m - w);

    // 11. Motion.
    phases[0] += twoPi * p.motionRate / fs;
    phases[1] += twoPi * p.motionRate * p.rightRate / fs;
    // One subtraction is enough because the largest step, 2 pi x 5 x 2 / 8000, is about 0.0079
    // rad.
    for (double& phase : phases)
        if (phase >= twoPi)
            phase -= twoPi;
}

}  // namespace orvane
