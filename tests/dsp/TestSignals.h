#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace dsptest {

// Complex gain of a per-sample process at frequencyHz, measured by driving a unit
// sine, discarding settleSamples and correlating the next measureSamples with sine
// and cosine. frequencyHz x measureSamples / sampleRate should be an integer so the
// correlation spans whole periods and leaks nothing from the image at -f.
template <typename Process>
std::complex<double> measureGain(Process&& process, double sampleRate, double frequencyHz, int settleSamples,
                                 int measureSamples)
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

// Uniform noise in [-1, 1) from a 32-bit linear congruential generator: the same
// block on every platform for a given seed.
inline std::vector<float> noise(std::size_t count, std::uint32_t seed)
{
    std::vector<float> out(count);
    for (float& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<double>(seed) / 4294967296.0 * 2.0 - 1.0);
    }
    return out;
}

}  // namespace dsptest
