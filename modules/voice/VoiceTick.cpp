#include "modules/voice/VoiceTick.h"

#include <algorithm>

namespace ov25 {

void applyRingModulation(std::array<double, 4>& values, const VoiceTickInputs& in) noexcept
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

std::array<double, 4> voiceTick(BankOscillators& osc, const VoiceTickInputs& in, int voice,
                                double ratio) noexcept
{
    const auto v = static_cast<std::size_t>(voice);
    const bool fmOn = in.fmDepth > 1e-6;
    const int carrierOsc = fmCarrierOf(in.fmRoute);
    std::array<double, 4> out{};
    for (int k = 0; k < 4; ++k) {
        const auto ku = static_cast<std::size_t>(k);
        double f = ratio * in.frequencyHz[ku];
        if (fmOn && k == carrierOsc) {
            const auto m = static_cast<std::size_t>(fmModulatorOf(in.fmRoute));
            const double fm = ratio * in.frequencyHz[m] * in.fmRatio;
            const double s = osc.modulator[ku][v].tickPrepared(
                limitIncrement(fm / in.oversampledRateHz), in.waveform[m], 0.5);
            // The deviation is in hertz: depth 1 swings the carrier by four
            // modulator frequencies; the floor keeps the phase running forwards.
            f = std::max(f + 4.0 * in.fmDepth * fm * s, 0.01);
        }
        out[ku] = 0.5 * osc.carrier[ku][v].tickPrepared(limitIncrement(f / in.oversampledRateHz),
                                                         in.waveform[ku], 0.5);
    }
    applyRingModulation(out, in);
    return out;
}

std::array<std::array<double, 4>, 4> mainVoiceBlock(BankOscillators& osc,
                                                     const VoiceTickInputs& in) noexcept
{
    const bool fmOn = in.fmDepth > 1e-6;
    const int carrierOsc = fmCarrierOf(in.fmRoute);
    std::array<std::array<double, 4>, 4> steps{};
    for (int k = 0; k < 4; ++k) {
        const auto ku = static_cast<std::size_t>(k);
        std::array<double, 4> block;
        if (fmOn && k == carrierOsc) {
            const auto m = static_cast<std::size_t>(fmModulatorOf(in.fmRoute));
            const double fm = in.frequencyHz[m] * in.fmRatio;
            const double dtm = limitIncrement(fm / in.oversampledRateHz);
            std::array<double, 4> stepHz;
            OscillatorPhase& mod = osc.modulator[ku][0];
            for (std::size_t i = 0; i < 4; ++i) {
                const double s = mod.tickPrepared(dtm, in.waveform[m], 0.5);
                stepHz[i] = std::max(in.frequencyHz[ku] + 4.0 * in.fmDepth * fm * s, 0.01);
            }
            block = tickScalarBlock(osc.carrier[ku][0], in.frequencyHz[ku], in.oversampledRateHz,
                                    in.waveform[ku], stepHz.data());
        } else {
            block = tickScalarBlock(osc.carrier[ku][0], in.frequencyHz[ku], in.oversampledRateHz,
                                    in.waveform[ku]);
        }
        for (std::size_t i = 0; i < 4; ++i)
            steps[i][ku] = 0.5 * block[i];
    }
    for (auto& step : steps)
        applyRingModulation(step, in);
    return steps;
}

} // namespace ov25

