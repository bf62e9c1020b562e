#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace osctest {

// Amplitude of the component at `frequency` (cycles per sample) over the whole
// buffer, Hann-windowed so that leakage from other components is small; an
// exact sine of amplitude a reads as a when the buffer holds many cycles.
inline double toneAmplitude(const std::vector<double>& x, double frequency)
{
    const std::size_t n = x.size();
    std::complex<double> acc = 0.0;
    double windowSum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        acc += w * x[i] * std::polar(1.0, -2.0 * std::numbers::pi * frequency * static_cast<double>(i));
        windowSum += w;
    }
    return 2.0 * std::abs(acc) / windowSum;
}

// Plain DFT magnitudes of bins 0..n/2, scaled so a bin-centred sine of
// amplitude a shows a (no window: use whole numbers of cycles).
inline std::vector<double> dftMagnitudes(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> mag(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> acc = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            acc += x[i]
                   * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * i % n) / static_cast<double>(n));
        mag[k] = 2.0 * std::abs(acc) / static_cast<double>(n);
    }
    return mag;
}

inline double rms(const std::vector<double>& x, std::size_t from = 0)
{
    double s = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        s += x[i] * x[i];
    return std::sqrt(s / static_cast<double>(x.size() - from));
}

}  // namespace osctest
