#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace orvane::fx_signal {

// The expanded slot keeps every output, every value written into a history or delay
// line and every recursive state within [-32, 32] (about +30 dBFS): far above any
// sensible level, yet low enough that a runaway feedback loop cannot reach infinity.
inline constexpr float kLimit = 32.0f;

// An output or stored sample: clamped to the limit, a non-finite value becoming 0.
[[nodiscard]] inline float limitSample(float x) noexcept
{
    if (!std::isfinite(x))
        return 0.0f;
    return std::clamp(x, -kLimit, kLimit);
}

// A recursive filter state: limited like a sample, and subnormal values flushed so
// that a decaying state never crawls through denormals.
[[nodiscard]] inline float limitState(float x) noexcept
{
    const float magnitude = std::fabs(x);
    if (!(magnitude >= std::numeric_limits<float>::min() && magnitude <= std::numeric_limits<float>::max()))
        return 0.0f;  // zero, subnormal, infinite or NaN
    return std::clamp(x, -kLimit, kLimit);
}

[[nodiscard]] inline double limitState(double x) noexcept
{
    const double magnitude = std::fabs(x);
    if (!(magnitude >= static_cast<double>(std::numeric_limits<float>::min())
          && magnitude <= std::numeric_limits<double>::max()))
        return 0.0;  // zero, tiny, infinite or NaN
    return std::clamp(x, -static_cast<double>(kLimit), static_cast<double>(kLimit));
}

// A level in dB as a gain factor, in single precision (exp is several times cheaper
// than pow in double on the audio path).
[[nodiscard]] inline float decibelsToGain(float db) noexcept
{
    return std::exp(0.11512925f * db);  // ln 10 / 20
}

// ln cosh z, the antiderivative of tanh (used by the anti-aliased drive stages),
// written so that it neither overflows nor loses precision for large |z|.
[[nodiscard]] inline double logCosh(double z) noexcept
{
    const double a = std::fabs(z);
    return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

// First-order anti-aliased tanh: the mean of tanh(z + bias) for z running from uPrev
// to u, that is the difference of its antiderivative ln cosh over the step. Where the
// two inputs nearly meet, the quotient loses its precision and the midpoint's tanh
// stands in for it.
[[nodiscard]] inline double meanTanh(double u, double uPrev, double bias = 0.0) noexcept
{
    if (std::fabs(u - uPrev) < 1e-5)
        return std::tanh(0.5 * (u + uPrev) + bias);
    return (logCosh(u + bias) - logCosh(uPrev + bias)) / (u - uPrev);
}

// ln cosh at the argument it was last worked out for. A drive stage's previous
// argument is, while its gain holds, the one it took a frame earlier, so meanTanh
// below takes the antiderivative there from the memo instead of working it out twice.
struct LogCoshMemo
{
    double argument = std::numeric_limits<double>::quiet_NaN();  // matches nothing
    double value = 0.0;
};

// meanTanh(u, uPrev, bias) with the memo: the same value, one ln cosh per frame
// while the arguments follow on from each other.
[[nodiscard]] inline double meanTanh(double u, double uPrev, double bias, LogCoshMemo& memo) noexcept
{
    if (std::fabs(u - uPrev) < 1e-5)
        return std::tanh(0.5 * (u + uPrev) + bias);
    const double before = uPrev + bias;
    const double previous = before == memo.argument ? memo.value : logCosh(before);
    memo.argument = u + bias;
    memo.value = logCosh(memo.argument);
    return (memo.value - previous) / (u - uPrev);
}

// The drive of the reverb networks' feedback paths: the anti-aliased tanh above at
// `drive` times the sample, scaled back by the drive so that small signals pass at
// unity. It runs only while FREEZE is off and the drive is above 1.00001; the state
// becomes the undriven sample on every frame either way.
[[nodiscard]] inline float driveSample(float y, double& state, float drive, bool freeze) noexcept
{
    float result = y;
    if (!freeze && drive > 1.00001f) {
        const double z = meanTanh(static_cast<double>(y) * drive, state * drive);
        result = static_cast<float>(z / drive);
    }
    state = y;
    return result;
}

// How much faster the top band of a reverb network decays than its middle, from
// DAMPING in Hz: 0.08 at 200 Hz and below, rising with the square of the log
// frequency to 1 at 18 kHz (4.4998097 = ln 90) and above.
[[nodiscard]] inline double dampingShape(double dampingHz) noexcept
{
    const double octaves = std::min(1.0, std::log(std::max(dampingHz, 200.0) / 200.0) / 4.4998097);
    return 0.08 + 0.92 * octaves * octaves;
}

// A phase in cycles wrapped into [0, 1).
[[nodiscard]] inline double wrapPhase(double phase) noexcept { return phase - std::floor(phase); }

// Mid/side width of a stereo pair: the side (L - R) / 2 scaled by widthPercent / 100
// around the mid (L + R) / 2; 100 leaves the pair as it is, 0 makes it mono.
inline void applyWidth(float& left, float& right, float widthPercent) noexcept
{
    const float mid = (left + right) / 2.0f;
    const float side = widthPercent * 0.01f * (left - right) / 2.0f;
    left = mid + side;
    right = mid - side;
}

// A circular line read `delay` samples behind `writeIndex` (the newest sample, at
// delay 0), linearly interpolated between its neighbours and wrapped; the delay must
// lie in [0, size - 1).
[[nodiscard]] inline float readBehind(const std::vector<float>& line, std::int32_t writeIndex, double delay) noexcept
{
    double position = static_cast<double>(writeIndex) - delay;
    if (position < 0.0)
        position += static_cast<double>(line.size());
    const auto i0 = static_cast<std::size_t>(position);
    const auto fraction = static_cast<float>(position - static_cast<double>(i0));
    const std::size_t i1 = i0 + 1 < line.size() ? i0 + 1 : 0;
    const float a = line[i0];
    return a + fraction * (line[i1] - a);
}

// A ring index that may lie up to n below the ring's start, wrapped into [0, n)
// without a branch.
[[nodiscard]] inline std::size_t wrapRingIndex(std::int32_t index, std::int32_t n) noexcept
{
    return static_cast<std::size_t>(index + (n & (index >> 31)));
}

// The four ring samples at `newest` and the three before it (newest first), from a
// ring of n samples; newest may lie up to n below the ring's start. Away from the
// start the four lie side by side.
inline void gatherBehind(const float* ring, std::int32_t newest, std::int32_t n, float (&out)[4]) noexcept
{
    if (newest >= 3) {
        const float* const s = ring + (newest - 3);
        out[0] = s[3];
        out[1] = s[2];
        out[2] = s[1];
        out[3] = s[0];
        return;
    }
    for (std::int32_t k = 0; k < 4; ++k)
        out[k] = ring[wrapRingIndex(newest - k, n)];
}

// A fractional position in the slot's input history: `index` whole frames back plus
// `fraction` in [0, 1).
struct DelayPosition
{
    std::int32_t index = 0;
    float fraction = 0.0f;
};

// A circular all-pass line of a diffuser; samples count only once written since the
// line was last emptied.
struct DiffuserLine
{
    std::vector<float> buffer;
    std::int32_t writeIndex = 0;
    std::int32_t filledCount = 0;
};

// One-pole colour stages of a wet path (Echo's repeats, Ensemble's voices): a
// two-pole tone low-pass, a low cut and the anti-aliased drive's previous argument.
// Each algorithm that colours its output holds one; all zero after a reset.
struct ColourStage
{
    float toneCoefficient = 0.0f;
    float lowCutCoefficient = 0.0f;
    float driveGain = 0.0f;
    std::array<std::array<float, 2>, 2> toneLowpass{};  // [channel][stage]
    std::array<float, 2> lowCutState{};
    std::array<double, 2> driveHistory{};    // previous drive argument
    std::array<LogCoshMemo, 2> driveMemo{};  // the drive's last ln cosh
};

}  // namespace orvane::fx_signal
