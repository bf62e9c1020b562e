#pragma once
// Reading a pitch and a waveform off rendered sound, for the instrument tests.

#include <cmath>
#include <cstddef>
#include <vector>

namespace instrument_test {
// The fundamental in Hz of a steady periodic stretch, between loHz and hiHz:
// the first dip of the cumulative mean normalised difference (the YIN pitch
// estimate) below 0.15, or its deepest dip in the range when none is that
// clear, refined to a fraction of a sample by a parabola, so a 220 Hz tone
// reads to about a tenth of a cent. 0 when the stretch is too short.
inline double fundamentalHz(const float* x, std::size_t count, double rate, double loHz, double hiHz)
{
    const auto shortest = static_cast<std::size_t>(rate / hiHz);
    const auto longest = static_cast<std::size_t>(rate / loHz) + 1;
    if (count < 2 * longest + 2 || shortest < 2)
        return 0.0;
    const std::size_t window = count - longest - 1;
    std::vector<double> d(longest + 2, 0.0);
    for (std::size_t lag = 1; lag <= longest + 1; ++lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i < window; ++i) {
            const double diff = static_cast<double>(x[i]) - x[i + lag];
            sum += diff * diff;
        }
        d[lag] = sum;
    }
    // Cumulative mean normalisation.
    std::vector<double> cmnd(d.size(), 1.0);
    double running = 0.0;
    for (std::size_t lag = 1; lag < d.size(); ++lag) {
        running += d[lag];
        cmnd[lag] = running > 0.0 ? d[lag] * static_cast<double>(lag) / running : 1.0;
    }
    std::size_t best = shortest;
    for (std::size_t lag = shortest; lag <= longest; ++lag) {
        if (cmnd[lag] < cmnd[best])
            best = lag;
        if (cmnd[lag] >= 0.15)
            continue;
        while (lag + 1 <= longest && cmnd[lag + 1] < cmnd[lag])
            ++lag;
        best = lag;
        break;
    }
    const double a = d[best - 1], b = d[best], c = d[best + 1];
    const double bend = a - 2.0 * b + c;
    const double shift = bend > 0.0 ? 0.5 * (a - c) / bend : 0.0;
    return rate / (static_cast<double>(best) + shift);
}

// Magnitude of the component at hz, over a whole number of its periods.
inline double componentAt(const float* x, std::size_t count, double rate, double hz, double periodsOf)
{
    const double period = rate / periodsOf;
    const auto length = static_cast<std::size_t>(std::floor(static_cast<double>(count) / period) * period);
    double re = 0.0, im = 0.0;
    const double w = 2.0 * 3.141592653589793 * hz / rate;
    for (std::size_t i = 0; i < length; ++i) {
        re += x[i] * std::cos(w * static_cast<double>(i));
        im -= x[i] * std::sin(w * static_cast<double>(i));
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(length);
}

}  // namespace instrument_test
