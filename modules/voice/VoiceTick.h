#pragma once

#include <algorithm>
#include <array>

#include "modules/voice/OscillatorPhase.h"

namespace ov25 {

// What one voice of the bank reads for one host sample: the four oscillator
// frequencies and waveforms, the FM and ring settings, and the oversampled rate.
struct VoiceTickInputs
{
    std::array<double, 4> frequencyHz{440.0, 440.0, 440.0, 440.0};
    std::array<int, 4> waveform{};
    int fmRoute = 0;          // 0..2, see fmModulatorOf / fmCarrierOf
    double fmDepth = 0.0;     // D, 0..1
    double fmRatio = 1.0;     // modulator frequency multiplier
    int ringPair = 0;         // 0..2, see ringPairOf
    double ringAmount = 0.0;  // A, 0..1
    double ringGain1 = 1.0;
    double ringGain2 = 1.0;
    double oversampledRateHz = 192000.0;
};

// Phases of the four oscillators for the main voice (index 0) and the four
// stack voices (1..4); each oscillator has a second set that runs as its FM
// modulator while it is the carrier of the FM route.
struct BankOscillators
{
    static constexpr int kOscillators = 4;
    static constexpr int kVoices = 5;
    std::array<std::array<OscillatorPhase, kVoices>, kOscillators> carrier{};
    std::array<std::array<OscillatorPhase, kVoices>, kOscillators> modulator{};
};

// FM routes 0..2 (oscillators counted from 0): 1 -> 0, 2 -> 0, 3 -> 1.
constexpr int fmModulatorOf(int route) noexcept { return route == 0 ? 1 : (route == 1 ? 2 : 3); }
constexpr int fmCarrierOf(int route) noexcept { return route == 2 ? 1 : 0; }

// Ring pairs 0..2 (oscillators counted from 0): (0, 1), (0, 2), (2, 3).
constexpr std::array<int, 2> ringPairOf(int pair) noexcept
{
    return pair == 0 ? std::array<int, 2>{0, 1} : (pair == 1 ? std::array<int, 2>{0, 2} : std::array<int, 2>{2, 3});
}

// Ring modulation of one oversampled step, in place: with the pair (a, b),
// P = 2 A va vb, va <- va (1 - A) + g1 P, vb <- vb (1 - A) + g2 P. Does nothing
// while A is at or below 1e-6.
inline void applyRingModulation(std::array<double, 4>& values, const VoiceTickInputs& in) noexcept
{
    const double amount = in.ringAmount;
    if (!(amount > 1e-6))
        return;
    const std::array<int, 2> pair = ringPairOf(in.ringPair);
    const double va = values[static_cast<std::size_t>(pair[0])];
    const double vb = values[static_cast<std::size_t>(pair[1])];
    const double product = amount * 2.0 * va * vb;
    values[static_cast<std::size_t>(pair[0])] = va * (1.0 - amount) + in.ringGain1 * product;
    values[static_cast<std::size_t>(pair[1])] = vb * (1.0 - amount) + in.ringGain2 * product;
}

// One oversampled step of voice `voice` (0 main, 1..4 stack) whose frequencies
// are scaled by `ratio`: FM, the four carriers (each scaled by 0.5), then ring
// modulation.
std::array<double, 4> voiceTick(BankOscillators& osc, const VoiceTickInputs& in, int voice, double ratio) noexcept;

// Voice `voice` for the four oversampled steps of one host sample, each
// oscillator's four steps at once (per-step frequencies for the FM carrier);
// step i of oscillator k is steps[i][k], scaled by 0.5 and ring modulated.
// Equal to four calls of voiceTick(osc, in, voice, ratio). `increments`, when
// given, holds each oscillator's limitIncrement(ratio * frequencyHz[k] /
// oversampledRateHz), worked out ahead by the caller (the FM carrier works out
// its own). Inlined into its caller, so that it takes the caller's instruction set.
[[gnu::always_inline]] inline void voiceBlock(BankOscillators& osc, const VoiceTickInputs& in, int voice, double ratio,
                                              std::array<std::array<double, 4>, 4>& steps,
                                              const double* increments = nullptr) noexcept
{
    const auto v = static_cast<std::size_t>(voice);
    const bool fmOn = in.fmDepth > 1e-6;
    const int carrierOsc = fmCarrierOf(in.fmRoute);
    for (int k = 0; k < 4; ++k) {
        const auto ku = static_cast<std::size_t>(k);
        const double f = ratio * in.frequencyHz[ku];
        double dt[4];
        if (fmOn && k == carrierOsc) {
            const auto m = static_cast<std::size_t>(fmModulatorOf(in.fmRoute));
            const double fm = ratio * in.frequencyHz[m] * in.fmRatio;
            const double dtm = limitIncrement(fm / in.oversampledRateHz);
            const double modulatorSteps[4] = {dtm, dtm, dtm, dtm};
            double s[4];
            osc.modulator[ku][v].tickFour<true>(modulatorSteps, in.waveform[m], s);
            for (int i = 0; i < 4; ++i)
                dt[i] = limitIncrement(std::max(f + 4.0 * in.fmDepth * fm * s[i], 0.01) / in.oversampledRateHz);
        } else {
            dt[0] = increments != nullptr ? increments[ku] : limitIncrement(f / in.oversampledRateHz);
            dt[1] = dt[0];
            dt[2] = dt[0];
            dt[3] = dt[0];
        }
        // Straight into the steps, already scaled.
        osc.carrier[ku][v].tickFour<true>(dt, in.waveform[ku], &steps[0][ku], 4, 0.5);
    }
    for (auto& step : steps)
        applyRingModulation(step, in);
}

// The main voice alone: voiceBlock(osc, in, 0, 1.0).
std::array<std::array<double, 4>, 4> mainVoiceBlock(BankOscillators& osc, const VoiceTickInputs& in) noexcept;

}  // namespace ov25
