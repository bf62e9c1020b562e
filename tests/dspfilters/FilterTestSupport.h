#pragma once

#include "tests/dsp/TestSignals.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace filtertest {

using cd = std::complex<double>;

// The analog frequency variable of a bilinear-transform filter prewarped at fc: the
// digital response at f equals the analog prototype at s = j tan(pi f / rate) / g,
// with g = tan(pi fc / rate) (or the filter's own g).
inline cd prewarpedS(double frequencyHz, double rate, double g)
{
    return {0.0, std::tan(std::numbers::pi * frequencyHz / rate) / g};
}

inline double db(cd h) { return dsptest::toDb(std::abs(h)); }

inline double tanG(double cutoffHz, double rate) { return std::tan(std::numbers::pi * cutoffHz / rate); }

// Level in dB of a per-sample process at f: a unit sine, one second of settling
// (enough for every Q used here), then 0.1 s measured; f must be a multiple of
// 10 Hz so the measurement spans whole periods.
template <typename Process>
double measuredDb(Process&& process, double rate, double frequencyHz)
{
    const int settle = static_cast<int>(rate);
    const int measure = static_cast<int>(rate / 10.0);
    return dsptest::toDb(std::abs(dsptest::measureGain(process, rate, frequencyHz, settle, measure)));
}

}  // namespace filtertest
