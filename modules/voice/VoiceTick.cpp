/*
 * Produces the oscillator-bank samples of one voice. voiceTick runs a single oversampled step,
 * ticking the FM modulator before its carrier and ring modulating the halved outputs;
 * mainVoiceBlock runs the four-step voiceBlock for the main voice at ratio 1.
 */
#include "modules/voice/VoiceTick.h"

#include <algorithm>

namespace ov25 {

std::array<double, 4> voiceTick(BankOscillators& osc, const VoiceTickInputs& in, int voice, double ratio) noexcept
{
    const auto v = static_cast<std::size_t>(voice);
    // At or below this depth the modulator phase is not advanced at all.
    const bool fmOn = in.fmDepth > 1e-6;
    const int carrierOsc = fmCarrierOf(in.fmRoute);
    std::array<double, 4> out{};
    for (int k = 0; k < 4; ++k) {
        const auto ku = static_cast<std::size_t>(k);
        double f = ratio * in.frequencyHz[ku];
        if (fmOn && k == carrierOsc) {
            const auto m = static_cast<std::size_t>(fmModulatorOf(in.fmRoute));
            // The modulator runs at fmRatio times the modulating oscillator's frequency and uses
            // that oscillator's waveform, but keeps its own phase in the carrier's modulator slot.
            const double fm = ratio * in.frequencyHz[m] * in.fmRatio;
            const double s =
                osc.modulator[ku][v].tickPrepared(limitIncrement(fm / in.oversampledRateHz), in.waveform[m], 0.5);
            // The deviation is in hertz: depth 1 swings the carrier by four
            // modulator frequencies; the floor keeps the phase running forwards.
            f = std::max(f + 4.0 * in.fmDepth * fm * s, 0.01);
        }
        out[ku] = 0.5 * osc.carrier[ku][v].tickPrepared(limitIncrement(f / in.oversampledRateHz), in.waveform[ku], 0.5);
    }
    applyRingModulation(out, in);
    return out;
}

std::array<std::array<double, 4>, 4> mainVoiceBlock(BankOscillators& osc, const VoiceTickInputs& in) noexcept
{
    std::array<std::array<double, 4>, 4> steps;
    voiceBlock(osc, in, 0, 1.0, steps);
    return steps;
}

}  // namespace ov25
