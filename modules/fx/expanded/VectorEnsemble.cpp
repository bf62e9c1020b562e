/*
 * Produces an ensemble chorus. prepare sizes two delay lines and designs the input high-pass. set
 * turns six controls into a voice count, a phase increment, a sweep depth and two mix shares.
 * process writes each high-passed sample to its line, sums triangle-modulated reads with a share
 * of the dry input, crossfades by the ensemble mix, then blends in the dimension stage. Voice
 * phases advance only after signalSeen is set, and a non-finite input restarts lines, filter,
 * phases and write position through clearSignal.
 */
#include "modules/fx/expanded/VectorEnsemble.h"

#include <algorithm>
#include <cmath>

#include "dsp/primitives/Flush.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

namespace {

// The input high-pass: 242.595 Hz at alpha = sin(w0) / 1.4613141, that is Q 0.7306571.
constexpr float kHighPassHz = 242.59500122070313f;
constexpr float kHighPassQ = static_cast<float>(1.461314082145691 / 2.0);
// The line is written 0.009 dB hot, and the dry share of the voice sum.
constexpr float kLineGain = 1.0010586f;
constexpr float kDryShare = 0.44512677f;
constexpr double kBaseDimensionMs = 15.0;
// sin^2 of a mix in % x this is the mix law: 0 at 0 %, 1/2 at 50 %, 1 at 100 %.
constexpr double kMixLaw = 0.015707964;

// Maps a mix percentage to a share with sin²(percent·π/200). Negative or NaN values give 0, values
// above 100 are held at 100, and 50 % gives sin²(π/4) = 0.5.
double mixShare(float percent) noexcept
{
    if (!std::isfinite(percent) || percent < 0.0f)
        return 0.0;
    const double s = std::sin(std::min(static_cast<double>(percent), 100.0) * kMixLaw);
    return s * s;
}

}  // namespace

void VectorEnsemble::prepare(double sampleRate)
{
    rate = std::isfinite(sampleRate) ? std::clamp(sampleRate, 8000.0, 384000.0) : 48000.0;
    // The lines hold 24 ms plus 8 samples: at 48000 Hz, 1152 + 8 = 1160. The widest sweep, 1 +
    // 2·0.0101·48000 ≈ 971 samples, fits inside.
    const auto length = static_cast<std::size_t>(std::ceil(0.024 * rate)) + 8;
    for (auto& line : lines)
        line.assign(length, 0.0f);
    // The corner is held below 0.45 × rate; even at 8000 Hz that limit is 3600 Hz, so 242.6 Hz
    // passes unchanged.
    inputHighPass.set(rate, ParametricSection::kHighPass, std::min(static_cast<float>(0.45 * rate), kHighPassHz), 0.0f,
                      kHighPassQ);
    dimensionStage.prepare(rate);
    // configure reads the stage's own rate, so it must come after the stage's prepare.
    dimensionStage.configure(kBaseDimensionMs, 0.5f, VectorStereoSpread::kDefaultMotionRadians / dimensionStage.rate(),
                             0.0);
    clear();
}

void VectorEnsemble::clear() noexcept
{
    clearSignal();
    dimensionStage.reset();
}

void VectorEnsemble::clearSignal() noexcept
{
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);
    dimensionStage.clearLine();
    inputHighPass.reset();
    // Phases restart from the fixed table, so every restart begins the sweep at the same point.
    phases = initialPhases_;
    writeIndex = 0;
    signalSeen = false;
}

void VectorEnsemble::set(const std::array<float, 32>& c) noexcept
{
    // Voices: the nearest whole number, halves away from zero, limited as a float
    // before it becomes an integer.
    const float v = std::isfinite(c[0]) ? std::round(std::clamp(c[0], -1.0f, 16.0f)) : 4.0f;
    // Rounding then remapping gives: 4.4 → 4 voices, 4.5 → 5 → 6 voices, 7 or more → 8, below 2 →
    // 1.
    voiceCount = v < 2.0f ? 1 : v >= 7.0f ? 8 : v == 5.0f ? 6 : static_cast<int>(v);

    const double speed = std::isfinite(c[1]) ? std::clamp(static_cast<double>(c[1]) / 100.0, 0.0, 1.0) : 0.5;
    // Squaring the speed gives cycles per sample before each voice's clock multiplier; 50 % gives
    // 0.25 cycles per second.
    rateIncrement = speed * speed / rate;

    const double detune = std::isfinite(c[2]) ? static_cast<double>(c[2]) : 50.0;
    // DETUNE 0..100 % gives 0.1 to 10.1 ms of sweep; negative values give the 0.1 ms minimum.
    detuneSeconds = detune < 0.0 ? 0.0001 : 0.0001 + 0.0001 * std::min(detune, 100.0);

    ensembleMix = static_cast<float>(mixShare(c[3]));
    dimensionMix = static_cast<float>(mixShare(c[5]));

    // The dimension stage keeps turning: only its taps follow the size.
    const double size = std::isfinite(c[4]) ? std::clamp(static_cast<double>(c[4]), 0.0, 100.0) : 50.0;
    // Only the first argument follows the size, running from 15 to 115 as size goes from 0 to 100.
    dimensionStage.configure(size + kBaseDimensionMs, 0.5f,
                             VectorStereoSpread::kDefaultMotionRadians / dimensionStage.rate(), 0.0);
}

void VectorEnsemble::process(float& left, float& right) noexcept
{
    // Empty lines mean prepare has not run, so the frame passes unchanged.
    if (lines[0].empty())
        return;
    if (!std::isfinite(left) || !std::isfinite(right)) {
        left = right = 0.0f;
        clearSignal();
        return;
    }
    // Once any non-zero sample arrives, the phases advance until clearSignal clears the flag.
    if (left != 0.0f || right != 0.0f)
        signalSeen = true;

    const float in[2] = {left, right};
    const auto index = static_cast<std::size_t>(writeIndex);
    for (int ch = 0; ch < 2; ++ch)
        lines[static_cast<std::size_t>(ch)][index] = flushToZero(inputHighPass.process(in[ch], ch)) * kLineGain;

    float wet[2] = {left, right};
    if (voiceCount > 1) {
        const double sweep = detuneSeconds * rate;
        const double longest = static_cast<double>(lines[0].size()) - 2.0;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            float sum = kDryShare * in[ch];
            for (int k = 0; k < voiceCount - 1; ++k) {
                const std::size_t slot = kDelayedVoices * ch + static_cast<std::size_t>(k);
                double& phase = phases[slot];
                // The triangle is -1 at phase 0 and +1 at 0.5. The delay therefore spans 1 to 1 +
                // 2·sweep samples: at 5.1 ms and 48000 Hz that is 1 to about 490.6.
                const double tri = 1.0 - 4.0 * std::fabs(phase - 0.5);
                const double delay = std::clamp(1.0 + sweep * (tri + 1.0), 1.0, longest);
                sum += fx_signal::readBehind(lines[ch], writeIndex, delay);
                if (signalSeen) {
                    phase += rateIncrement * clocks_[slot];
                    // Wraps the phase back into [0, 1).
                    phase -= std::floor(phase);
                }
            }
            // ensembleMix crossfades between the input and the voice sum. With one voice this
            // block is skipped and wet stays the input.
            wet[ch] = in[ch] + (sum - in[ch]) * ensembleMix;
        }
    }

    if (++writeIndex >= static_cast<std::int32_t>(lines[0].size()))
        writeIndex = 0;

    float spreadLeft = wet[0];
    float spreadRight = wet[1];
    dimensionStage.process(spreadLeft, spreadRight);
    // The spread stage runs even at zero dimensionMix, so its motion keeps turning; the mix only
    // crossfades its output in.
    left = wet[0] + (spreadLeft - wet[0]) * dimensionMix;
    right = wet[1] + (spreadRight - wet[1]) * dimensionMix;
}

}  // namespace orvane
