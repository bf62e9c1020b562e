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

void voiceBlock(BankOscillators& osc, const VoiceTickInputs& in, int voice, double ratio,
                std::array<std::array<double, 4>, 4>& steps) noexcept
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
            osc.modulator[ku][v].tickFour(modulatorSteps, in.waveform[m], s);
            for (int i = 0; i < 4; ++i)
                dt[i] = limitIncrement(std::max(f + 4.0 * in.fmDepth * fm * s[i], 0.01) / in.oversampledRateHz);
        } else {
            dt[0] = limitIncrement(f / in.oversampledRateHz);
            dt[1] = dt[0];
            dt[2] = dt[0];
            dt[3] = dt[0];
        }
        double y[4];
        osc.carrier[ku][v].tickFour(dt, in.waveform[ku], y);
        for (std::size_t i = 0; i < 4; ++i)
            steps[i][ku] = 0.5 * y[i];
    }
    for (auto& step : steps)
        applyRingModulation(step, in);
}

std::array<std::array<double, 4>, 4> mainVoiceBlock(BankOscillators& osc,
                                                     const VoiceTickInputs& in) noexcept
{
    std::array<std::array<double, 4>, 4> steps;
    voiceBlock(osc, in, 0, 1.0, steps);
    return steps;
}

} // namespace ov25

