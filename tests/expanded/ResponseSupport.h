#pragma once

#include <cmath>
#include <complex>
#include <numbers>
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
        x[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequencyHz * static_cast<double>(n) / rate));
    return x;
}

}  // namespace response_test
