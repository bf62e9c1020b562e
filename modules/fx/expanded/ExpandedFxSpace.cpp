// Space (type 14): a stereo reverb. A pre-delayed copy of the input from the slot's
// history feeds the late network (the spatial reverb, two of them in "Dual", or the
// dispersive spring in "Spring"), twelve early reflections are read straight from the
// history, and the sum passes a gate or ducker, a three-band equaliser, a width
// control and a final Butterworth high cut. Fully wet; the owner mixes.
//
// Modes: 0 "Room", 1 "Hall", 2 "Plate", 3 "Spring", 4 "Cave", 5 "Cosmic",
// 6 "Shimmer", 7 "Reverse", 8 "Gated", 9 "Dual", 10 "Ducked", 11 "Distorted".
// In "Shimmer" the shimmer network replaces all of this but the final high cut
// (shimmerMode); with the record's tank switch on, the tank front end replaces the
// whole algorithm (ExpandedFxTank.cpp).

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "modules/fx/expanded/ExpandedFxSpace.h"
#include "dsp/primitives/OnePole.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/SpaceControls.h"

namespace orvane {

using fx_signal::limitState;

namespace {

using namespace space;

constexpr int kModeRoom = 0;
constexpr int kModePlate = 2;
constexpr int kModeSpring = 3;
constexpr int kModeCave = 4;
constexpr int kModeCosmic = 5;
constexpr int kModeReverse = 7;
constexpr int kModeGated = 8;
constexpr int kModeDual = 9;
constexpr int kModeDucked = 10;

// Early reflection times (ms) before scaling by room size.
constexpr std::array<float, 12> kEarlyTapMs = {7.13f,  11.71f, 17.33f, 23.89f, 31.13f, 41.71f,
                                               53.17f, 67.91f, 83.23f, 103.7f, 127.1f, 151.3f};

// 2 pi rounded to single precision, as the early tone coefficient uses it.
constexpr double kTwoPiSingle = 6.2831854820251465;
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

float earlyScaleOfMode(int mode) noexcept
{
    switch (mode) {
    case kModeRoom: return 0.55f;
    case kModePlate: return 0.73f;
    case kModeCave: return 3.1f;
    case kModeCosmic: return 4.7f;
    default: return 1.0f;
    }
}

// Places the twelve early taps for a pre-delay, a size scale and a mode, unless they
// are already placed for the same arguments.
void placeEarlyTaps(ExpandedFxSpace& s, const ExpandedFx& slot, float predelay, float scale, int mode) noexcept
{
    const float rise = mode == kModeReverse ? slot.detailValue(detailReverseRise) : 0.0f;
    ExpandedFxSpace::EarlyTapKey& key = s.earlyTapKey;
    if (key.predelay == predelay && key.scale == scale && key.mode == mode && key.rise == rise)
        return;
    key = {predelay, scale, rise, mode};

    const float ms = static_cast<float>(slot.preparedSampleRate() * 0.001);
    for (int i = 0; i < ExpandedFxSpace::kEarlyTapCount; ++i) {
        const float step = static_cast<float>(i + 1) / 12.0f;
        float t = mode == kModeReverse ? rise * step : scale * kEarlyTapMs[static_cast<std::size_t>(i)];
        t *= ms;
        ExpandedFxSpace::EarlyTap& tap = s.earlyTaps[static_cast<std::size_t>(i)];
        tap.p0 = slot.delayPosition(predelay + t);
        tap.p1 = slot.delayPosition(predelay + 1.071f * t);
        tap.p2 = slot.delayPosition(predelay + 1.113f * t);
        tap.p3 = slot.delayPosition(predelay + 0.953f * t);
        if (mode == kModeReverse)
            tap.gain = 0.075f * step * step;  // a rising ramp
        else
            tap.gain = (i % 3 == 1 ? -0.11f : 0.22f) / (1.0f + 0.4f * static_cast<float>(i));
    }
}

// The final high cut at HIGH CUT (Hz, the detail value).
void highCut(ExpandedFxSpace& s, float& left, float& right, float cutoffDetail, double sampleRate) noexcept
{
    const float cutoff = std::clamp(cutoffDetail, 20.0f, 20000.0f);

    if (--s.highCutCountdown < 0) {
        const double fs = sampleRate;
        const float g =
            std::tan(static_cast<float>(std::numbers::pi * std::min(0.45 * fs, static_cast<double>(cutoff)) / fs));
        const float a1 = 1.0f / (1.0f + g * (g + 1.4142135f));
        const float a2 = g * a1;
        const float a3 = g * a2;
        s.highCutCoefficients = {a1, a2, a3};
        s.highCutCountdown = 15;
    }

    // Trapezoidal state-variable low-pass, damping sqrt 2 (Butterworth). It fades in
    // between 20 kHz and 19 kHz so that the top of the range is exactly transparent.
    const float a1 = s.highCutCoefficients[0];
    const float a2 = s.highCutCoefficients[1];
    const float a3 = s.highCutCoefficients[2];
    const float blend = std::clamp((20000.0f - cutoff) * 0.001f, 0.0f, 1.0f);
    float* const channel[2] = {&left, &right};
    for (std::size_t c = 0; c < 2; ++c) {
        const float x = *channel[c];
        float& ic1 = s.highCutStates[2 * c];
        float& ic2 = s.highCutStates[2 * c + 1];
        const float d = x - ic2;
        const float bp = a1 * ic1 + a2 * d;
        const float lp = ic2 + a2 * ic1 + a3 * d;
        ic1 = limitState(2.0f * bp - ic1);
        ic2 = limitState(2.0f * lp - ic2);
        if (blend != 0.0f)
            *channel[c] = x + blend * (lp - x);
    }
}

}  // namespace

void ExpandedFxSpace::prepare(double sampleRate)
{
    for (auto& reverb : reverbs)
        reverb.prepare(sampleRate);
    spring.prepare(sampleRate);
    shimmer.resize(1);  // kept once made: a new rate reuses the network
    shimmer.front().prepare(sampleRate);
}

void ExpandedFxSpace::reset() noexcept
{
    earlyTapKey.mode = -1;  // taps are recomputed on the next frame
    gateLevel = 0.0f;
    gateHoldCount = 0;
    bandStates = {};
    earlyToneStates = {};
    highCutStates = {};
    highCutCountdown = 0;
    for (auto& reverb : reverbs)
        reverb.reset();
    spring.reset();
    for (DarknessShimmer& network : shimmer)
        network.reset();
}

void ExpandedFx::space(float& left, float& right) noexcept
{
    ExpandedFxSpace& s = spaceState;
    const int mode = parameters.mode;
    const double fs = sampleRate;
    const float ms = static_cast<float>(fs * 0.001);
    const bool freeze = controls[controlFreeze] >= 0.5f;

    // 1. Output band and early tone coefficients on a 32-frame grid.
    if (sampleCounter % 32 == 0) {
        const double nyquistLimit = 0.45 * fs;
        const auto onePole = [&](double hz) {
            return static_cast<float>(onePoleLowpass(std::min(nyquistLimit, hz), fs));
        };
        s.bandCoefficients[0] = onePole(detail[detailLowCrossover]);
        s.bandCoefficients[1] = onePole(detail[detailHighCrossover]);
        for (int b = 0; b < 3; ++b)
            s.bandGains[static_cast<std::size_t>(b)] =
                static_cast<float>(std::pow(10.0, detail[static_cast<std::size_t>(detailLowLevel + b)] / 20.0));
        s.earlyToneCoefficient = static_cast<float>(
            1.0 - std::exp(-kTwoPiSingle * std::min(nyquistLimit, static_cast<double>(detail[detailEarlyTone])) / fs));
    }

    // 2. Pre-delayed input (a read at delay 0 is the current frame).
    const float predelay = controls[controlPredelay] * ms;
    float lateL = read(0, predelay);
    float lateR = read(1, predelay);

    // 3. Reverse: the input swells in over REVERSE RISE.
    if (mode == kModeReverse) {
        const float rise = detail[detailReverseRise] * ms;
        lateL = 0.0f;
        lateR = 0.0f;
        for (int i = 1; i <= 32; ++i) {
            const float u = static_cast<float>(i) / 32.0f;
            const float w = 0.09375f * u * u;
            lateL += w * read(0, predelay + rise * u);
            lateR += w * read(1, predelay + 1.019f * rise * u);
        }
    }

    // 4. Late network.
    const bool highQuality = parameters.cubicReads;
    if (mode == kModeSpring)
        s.spring.process(lateL, lateR, controls, detail);
    else
        s.reverbs[0].process(lateL, lateR, controls, mode == kModeDual ? 1 : mode, highQuality, detail);
    if (mode == kModeDual) {
        std::array<float, kControlCount> dual = controls;
        dual[controlDecay] = std::clamp(controls[controlDecay] * detail[detailDualDecay], 0.025f, 120.0f);
        dual[controlSize] = std::clamp(controls[controlSize] * 0.73f + 17.0f, 0.0f, 100.0f);
        float dualL = read(0, predelay + 7.0f * ms);
        float dualR = read(1, predelay + 11.0f * ms);
        s.reverbs[1].process(dualL, dualR, dual, 2, highQuality, detail);
        const float theta = detail[detailDualBalance] * 0.01f * kHalfPi;
        const float c = std::cos(theta);
        const float sn = std::sin(theta);
        lateL = lateL * c + dualL * sn;
        lateR = lateR * c + dualR * sn;
    }

    // 5. Early reflections straight from the history; none while frozen.
    float earlyL = 0.0f;
    float earlyR = 0.0f;
    if (!freeze) {
        const float scale = (controls[controlSize] * 0.013f + 0.35f) * earlyScaleOfMode(mode);
        placeEarlyTaps(s, *this, predelay, scale, mode);
        const float spread = detail[detailEarlySpread] * 0.0035f;
        for (const ExpandedFxSpace::EarlyTap& tap : s.earlyTaps) {
            earlyL += tap.gain * ((1.0f - spread) * readPosition(0, tap.p0) + spread * readPosition(1, tap.p1));
            earlyR += tap.gain * ((1.0f - spread) * readPosition(1, tap.p2) + spread * readPosition(0, tap.p3));
        }
    }

    // 6. Early tone.
    if (detail[detailEarlyTone] < 19999.0f) {
        const float a = s.earlyToneCoefficient;
        s.earlyToneStates[0] = limitState(s.earlyToneStates[0] + a * (earlyL - s.earlyToneStates[0]));
        s.earlyToneStates[1] = limitState(s.earlyToneStates[1] + a * (earlyR - s.earlyToneStates[1]));
        earlyL = s.earlyToneStates[0];
        earlyR = s.earlyToneStates[1];
    }

    // 7. Early / late balance on a quarter circle (constant power).
    const float theta = freeze ? 0.0f : detail[detailEarlyLate] * 0.01f * kHalfPi;
    if (!s.balanceSet || std::bit_cast<std::uint32_t>(theta) != s.balanceAngleBits) {
        s.lateGain = std::cos(theta);
        s.earlyGain = std::sin(theta);
        s.balanceAngleBits = std::bit_cast<std::uint32_t>(theta);
        s.balanceSet = true;
    }
    const float lateGain = s.lateGain;
    const float earlyGain = s.earlyGain;
    float outL = lateL * lateGain + earlyL * earlyGain;
    float outR = lateR * lateGain + earlyR * earlyGain;

    // 8. Gate (opens within 2 ms of input above 0.002, holds, fades) or ducker.
    if (mode == kModeGated && !freeze) {
        float target;
        if (inputEnvelope > 0.002f) {
            s.gateHoldCount = static_cast<std::int32_t>(detail[detailGateHold] * ms);
            target = s.gateHoldCount > 0 ? 1.0f : 0.0f;
        } else {
            target = s.gateHoldCount > 0 ? 1.0f : 0.0f;
        }
        if (s.gateHoldCount > 0)
            --s.gateHoldCount;
        const float timeMs = target > s.gateLevel ? 2.0f : detail[detailGateFade];
        s.gateLevel = limitState(s.gateLevel + (target - s.gateLevel) * (1.0f - std::exp(-1.0f / (timeMs * ms))));
        outL *= s.gateLevel;
        outR *= s.gateLevel;
    } else if (mode == kModeDucked) {
        const float duck = 1.0f / (1.0f + inputEnvelope * controls[controlDuck] * 0.16f);
        outL *= duck;
        outR *= duck;
    }

    // 9. Three-band equaliser: transparent at 0 dB on all bands.
    const float low = s.bandGains[0];
    const float mid = s.bandGains[1];
    const float high = s.bandGains[2];
    float* const channel[2] = {&outL, &outR};
    for (std::size_t c = 0; c < 2; ++c) {
        const float x = *channel[c];
        float& lo = s.bandStates[c];
        float& hi = s.bandStates[c + 2];
        lo = limitState(lo + s.bandCoefficients[0] * (x - lo));
        hi = limitState(hi + s.bandCoefficients[1] * (x - hi));
        *channel[c] = mid * x + (low - mid) * lo + (high - mid) * (x - hi);
    }

    // 10. Width.
    const float m = (outL + outR) * 0.5f;
    const float side = (outL - outR) * 0.5f * controls[controlWidth] * 0.01f;
    left = m + side;
    right = m - side;

    // 11. High cut.
    highCut(s, left, right, detail[detailHighCut], sampleRate);
}

void ExpandedFx::shimmerMode(float& left, float& right) noexcept
{
    // The network smooths its own controls from the record; of the detail page only
    // HIGH CUT applies, through the space's final high cut.
    DarknessShimmer& network = spaceState.shimmer.front();
    network.modulation = modulationInputs;
    network.processSample(left, right);
    detail[detailHighCut] = detailSmoothers[detailHighCut].advance();
    highCut(spaceState, left, right, detail[detailHighCut], sampleRate);
    // The Butterworth may overshoot a frame near the limit: limit it like every
    // output of the slot.
    left = fx_signal::limitSample(left);
    right = fx_signal::limitSample(right);
}

}  // namespace orvane
