#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <algorithm>
#include <utility>
#include <vector>

namespace response_test {

// Magnitude in dB of a (decayed) impulse response at one frequency, by a direct
// DFT bin in double.
inline double magnitudeDb(const std::vector<float>& h, double frequencyHz, double rate)
{
    const double w = 2.0 * std::numbers::pi * frequencyHz / rate;
    std::complex<double> sum = 0.0;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> z = 1.0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        sum += static_cast<double>(h[n]) * z;
        z *= step;
        if ((n & 1023u) == 1023u)
            z /= std::abs(z);  // keep the rotation on the unit circle
    }
    return 20.0 * std::log10(std::abs(sum));
}

// Magnitude in dB of a biquad with double coefficients (normalised by a0) at one
// frequency.
inline double biquadMagnitudeDb(const double (&b)[3], const double (&a)[3], double frequencyHz, double rate)
{
    const double w = 2.0 * std::numbers::pi * frequencyHz / rate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = b[0] + b[1] * z1 + b[2] * z2;
    const std::complex<double> den = a[0] + a[1] * z1 + a[2] * z2;
    return 20.0 * std::log10(std::abs(num / den));
}

// Peak-equivalent level in dB of a steady stretch (RMS x sqrt 2).
inline double sineLevelDb(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += static_cast<double>(x[n]) * x[n];
    return 10.0 * std::log10(2.0 * sum / static_cast<double>(to - from));
}

inline std::vector<float> sine(std::size_t length, double frequencyHz, double rate, double amplitude)
{
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] = static_cast<float>(amplitude
                                  * std::sin(2.0 * std::numbers::pi * frequencyHz * static_cast<double>(n) / rate));
    return x;
}

// Magnitude spectrum (linear) of x[from, from + length) under a Hann window,
// zero-padded to a power of two of at least `size` points; bin k is k x rate / size.
inline std::vector<double> hannSpectrum(const std::vector<float>& x, std::size_t from, std::size_t length,
                                        std::size_t size)
{
    std::size_t n = 1;
    while (n < size || n < length)
        n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < length; ++i) {
        const double w =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length));
        a[i] = w * static_cast<double>(x[from + i]);
    }
    // Iterative radix-2 FFT.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    std::vector<double> magnitude(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        magnitude[k] = std::abs(a[k]);
    return magnitude;
}

// Frequency of the strongest line between lowHz and highHz in a spectrum from
// hannSpectrum (of `size` points at `rate`), refined by a parabola through the
// log magnitudes of the peak bin and its neighbours.
inline double peakFrequency(const std::vector<double>& spectrum, double lowHz, double highHz, double rate)
{
    const double binHz = rate / (2.0 * static_cast<double>(spectrum.size()));
    const auto first = static_cast<std::size_t>(std::max(1.0, std::floor(lowHz / binHz)));
    const auto last = std::min(spectrum.size() - 2, static_cast<std::size_t>(std::ceil(highHz / binHz)));
    std::size_t best = first;
    for (std::size_t k = first; k <= last; ++k)
        if (spectrum[k] > spectrum[best])
            best = k;
    const double a = std::log(spectrum[best - 1] + 1e-30);
    const double b = std::log(spectrum[best] + 1e-30);
    const double c = std::log(spectrum[best + 1] + 1e-30);
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return (static_cast<double>(best) + offset) * binHz;
}

// Largest magnitude of a spectrum from hannSpectrum between lowHz and highHz.
inline double bandPeak(const std::vector<double>& spectrum, double lowHz, double highHz, double rate)
{
    const double binHz = rate / (2.0 * static_cast<double>(spectrum.size()));
    double best = 0.0;
    for (auto k = static_cast<std::size_t>(lowHz / binHz);
         k <= static_cast<std::size_t>(highHz / binHz) && k < spectrum.size(); ++k)
        best = std::max(best, spectrum[k]);
    return best;
}

}  // namespace response_test
