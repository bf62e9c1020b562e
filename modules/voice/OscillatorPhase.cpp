/*
 * Turns one frequency, or four per-step frequencies, into limited phase increments and runs one
 * four-step tick of the oscillator through tickFour.
 */
#include "modules/voice/OscillatorPhase.h"

namespace ov25 {

std::array<double, 4> tickScalarBlock(OscillatorPhase& oscillator, double frequencyHz, double oversampledRateHz,
                                      int type, const double* stepFrequenciesHz) noexcept
{
    double dt[4];
    // A non-finite frequency becomes 0, which limitIncrement raises to 1e-9; 440 Hz at a 176400 Hz
    // oversampled rate gives about 0.002494 cycles per step.
    if (stepFrequenciesHz == nullptr) {
        const double f = std::isfinite(frequencyHz) ? frequencyHz : 0.0;
        dt[0] = dt[1] = dt[2] = dt[3] = limitIncrement(f / oversampledRateHz);
    } else {
        for (int i = 0; i < 4; ++i) {
            const double f = std::isfinite(stepFrequenciesHz[i]) ? stepFrequenciesHz[i] : 0.0;
            dt[i] = limitIncrement(f / oversampledRateHz);
        }
    }
    std::array<double, 4> out{};
    oscillator.tickFour(dt, type, out.data());
    return out;
}

}  // namespace ov25
