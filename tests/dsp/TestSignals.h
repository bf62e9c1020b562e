#pragma once

#include <cmath>
#include <complex>
#include <numbers>

namespace dsptest {

// Complex gain of a per-sample process at frequencyHz, measured by driving a unit
// sine, discarding settleSamples and correlating the next measureSamples with sine
// and cosine. frequencyHz x measureSamples / sampleRate should be an integer so the
// correlation spans whole periods and leaks nothing from the image at -f.
template <typename Process>
std::complex<double> measureGain(Process&& process, double sampleRate, double frequencyHz,
                                 int settleSamples, int measureSamples)
{
    const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    for (int n = 0; n < settleSamples; ++n)
        process(static_cast<float>(std::sin(w * n)));
    double inPhase = 0.0;
    double quadrature = 0.0;
    for (int m = 0; m < measureSamples; ++m) {
        const int n = settleSamples + m;
        const double y = process(static_cast<float>(std::sin(w * n)));
        inPhase += y * std::sin(w * n);
        quadrature += y * std::cos(w * n);
    }
    return {2.0 * inPhase / measureSamples, 2.0 * quadrature / measureSamples};
}

inline double toDb(double gain) { return 20.0 * std::log10(gain); }

} // namespace dsptest
