#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace reverb_test {

// Reverberation time (seconds) of an impulse response given as its energy per frame:
// the Schroeder backward integral, fitted by least squares between -5 and -35 dB
// (T30) and extrapolated to a 60 dB fall.
inline double reverberationTime(const std::vector<double>& energy, double sampleRate)
{
    std::vector<double> decay(energy.size());
    double tail = 0.0;
    for (std::size_t n = energy.size(); n-- > 0;) {
        tail += energy[n];
        decay[n] = tail;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    for (std::size_t n = 0; n < decay.size(); ++n) {
        const double db = 10.0 * std::log10(decay[n] / decay[0]);
        if (db > -5.0 || db < -35.0)
            continue;
        const double t = static_cast<double>(n) / sampleRate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        count += 1;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

}  // namespace reverb_test
