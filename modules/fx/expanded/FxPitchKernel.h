#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace orvane {

// The interpolation table shared by the library's pitch shifters: windowed-sinc
// kernels of 16 taps in 64 fractional phases at nine cutoff levels, level 0 the
// widest pass band (0.48 of the rate) and level 8 the narrowest (0.08). A shifter
// reading its memory faster than real time (a ratio above 1) picks the level whose
// pass band lies below the folded Nyquist frequency 0.45 / ratio, so the read does
// not alias.
//
// Every phase is normalised to unit gain at DC. The table is built once, under the
// language's thread-safe initialisation of a function-local static, and read-only
// afterwards; owners call table() from their prepare so that the audio thread never
// builds it.
class FxPitchKernel
{
public:
    static constexpr int kLevels = 9;
    static constexpr int kPhases = 64;
    static constexpr int kTaps = 16;
    // Tap k reads the sample (ceil(position) + kCentre - k) frames back.
    static constexpr int kCentre = 7;

    using Phase = std::array<float, kTaps>;
    using Table = std::array<std::array<Phase, kPhases>, kLevels>;

    // Cutoff of each level as a fraction of the sample rate.
    static constexpr std::array<double, kLevels> kCutoffs = {0.48, 0.4, 0.32, 0.25, 0.2, 0.16, 0.12, 0.1, 0.08};

    // The table, built on first use (allocates nothing, but the first call computes
    // 9216 taps: call it outside the audio thread first).
    static const Table& table();

    // Level for a read at `ratio` times real time: the first level whose cutoff is
    // not above 0.45 / max(ratio, 1), level 8 below the last cutoff.
    [[nodiscard]] static int levelForRatio(double ratio) noexcept;

    // The taps for a read `position` frames back (position > 0, finite): those of
    // `level` at the phase of the position's distance below the next whole frame.
    // `newest` receives the delay of the sample under tap 0; tap k weighs the sample
    // at delay newest - k.
    [[nodiscard]] static const Phase& taps(const Table& values, int level, double position,
                                           std::int32_t& newest) noexcept
    {
        const double whole = std::ceil(position);
        const auto phase = static_cast<int>(std::clamp(std::floor((whole - position) * kPhases), 0.0, kPhases - 1.0));
        newest = static_cast<std::int32_t>(whole) + kCentre;
        return values[static_cast<std::size_t>(level)][static_cast<std::size_t>(phase)];
    }

    // The band-limited value `position` frames back, with sampleAt(j) the sample j
    // frames back.
    template <typename SampleAt>
    [[nodiscard]] static float read(const Table& values, int level, double position, const SampleAt& sampleAt) noexcept
    {
        std::int32_t newest = 0;
        const Phase& weights = taps(values, level, position, newest);
        std::array<float, kTaps> samples;
        for (int k = 0; k < kTaps; ++k)
            samples[static_cast<std::size_t>(k)] = sampleAt(newest - k);
        return apply(weights, samples.data());
    }

    // The weighted sum of 16 samples, samples[k] the one at delay newest - k (in a
    // ring written forwards, the oldest first in memory). Four partial sums, so that
    // the additions need not wait for one another.
    [[nodiscard]] static float apply(const Phase& weights, const float* samples) noexcept
    {
        std::array<float, 4> sums{};
        for (int k = 0; k < kTaps; k += 4)
            for (int lane = 0; lane < 4; ++lane)
                sums[static_cast<std::size_t>(lane)] += weights[static_cast<std::size_t>(k + lane)] * samples[k + lane];
        return (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }
};

}  // namespace orvane
