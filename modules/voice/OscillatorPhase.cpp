#include "modules/voice/OscillatorPhase.h"

namespace ov25 {

std::array<double, 4> tickScalarBlock(OscillatorPhase& oscillator, double frequencyHz,
                                      double oversampledRateHz, int type,
                                      const double* stepFrequenciesHz) noexcept
{
    OscillatorPhase osc = oscillator;
    std::array<double, 4> out{};
    if (stepFrequenciesHz == nullptr) {
        const double f = std::isfinite(frequencyHz) ? frequencyHz : 0.0;
        const double dt = limitIncrement(f / oversampledRateHz);
        for (int i = 0; i < 4; ++i)
            out[static_cast<std::size_t>(i)] = osc.tickPrepared(dt, type, 0.5);
    } else {
        for (int i = 0; i < 4; ++i) {
            const double f = std::isfinite(stepFrequenciesHz[i]) ? stepFrequenciesHz[i] : 0.0;
            out[static_cast<std::size_t>(i)] = osc.tickPrepared(limitIncrement(f / oversampledRateHz), type, 0.5);
        }
    }
    oscillator = osc;
    return out;
}

} // namespace ov25
