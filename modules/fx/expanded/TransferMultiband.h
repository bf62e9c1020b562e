#pragma once

#include <array>

#include "modules/fx/expanded/ThreeBandCrossover.h"

namespace orvane {

// Three-band dynamics by transfer curve: a Linkwitz-Riley split into low, mid and
// high bands, each band's level followed by a power envelope and mapped through
// its own gain-versus-level curve (eight points in dB, one per knot, interpolated
// between knots and extrapolated beyond the first and the last), the gain smoothed
// with attack and release times.
//
// The silence gate, set by the owner, switches to fast detector and gain times
// and returns a silent band's gain to 0 dB instead of letting it drift.
//
// Levels are peak-equivalent dBFS: a sine of amplitude 1 reads 0 dB.
class TransferMultiband
{
public:
    using Curves = std::array<std::array<float, 8>, 3>;  // low, mid, high; dB per knot

    // Input level in dB at which each curve point applies.
    static constexpr std::array<double, 8> knots_{-80.0, -60.0, -50.457577, -40.0, -30.457575, -20.0, -10.457575, 0.0};

    // Stores the rate (not finite or not positive: 48000), computes the detector
    // coefficients (10 ms, and 1 ms with the gate on) and forgets the crossover
    // design; the next set designs it for this rate.
    void prepare(double sampleRate) noexcept;

    // Clears the sections, the envelopes and the band gains (0 dB).
    void reset() noexcept;

    // Low crossover limited to [20 Hz, 0.1 x rate], high crossover to
    // [1.2 x low, 0.4 x rate] (non-finite: the lower limit); attack and release at
    // least 0.1 ms (non-finite: 0.1 ms). Curve points that are not finite count as
    // 0 dB; the resulting gain is limited to [-60, 48] dB.
    void set(float lowCrossoverHz, float highCrossoverHz, float attackMs, float releaseMs,
             const Curves& curves) noexcept;

    void setSilenceGate(bool on) noexcept { silenceGate = on; }

    // One frame in place.
    void process(float& left, float& right) noexcept;

    // Smoothed gain of band 0 (low), 1 (mid) or 2 (high), dB.
    [[nodiscard]] float bandGainDb(int band) const noexcept { return gainsDb[static_cast<std::size_t>(band)]; }
    [[nodiscard]] float lowCrossoverHz() const noexcept { return lowHz; }
    [[nodiscard]] float highCrossoverHz() const noexcept { return highHz; }

private:
    // Target gain for a level by the band's curve.
    [[nodiscard]] double targetGainDb(int band, double levelDb) const noexcept;

    // ---- settings ----
    ThreeBandCrossover crossover;
    Curves curvesDb{};
    double rate = 48000.0;
    float lowHz = 0.0f;
    float highHz = 0.0f;
    float attack = 0.0f, release = 0.0f, fastAttack = 0.0f, fastRelease = 0.0f;
    float detector = 0.0f;      // 10 ms
    float fastDetector = 0.0f;  // 1 ms, with the gate on
    bool silenceGate = false;

    // ---- running state ----
    std::array<float, 3> envelopes{};  // power
    std::array<float, 3> gainsDb{};
};

}  // namespace orvane
