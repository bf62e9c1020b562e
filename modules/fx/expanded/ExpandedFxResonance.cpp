// Resonance (type 30): four tuned resonant delay voices entering one after another
// on a rhythm of TIME, each a loop tuned to its note (ROOT, ROOT + VOICE 2..4) whose
// length is shortened by the phase delay of the loop's own filters so that it rings
// on pitch. The voices are panned across the width, diffused, and fed back into the
// history without their DC. Modes: 0 "Harmonic" (all harmonics), 1 "Hollow" (half
// the loop with inverted feedback: odd harmonics only), 2 "Dispersed" (four all-pass
// sections in each loop stretch the partials).

#include "modules/fx/expanded/ExpandedFxResonance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

using fx_signal::limitSample;
using fx_signal::limitState;

namespace {

using enum ExpandedFxResonance::Control;
using enum ExpandedFxResonance::Mode;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kLineSeconds = 0.14;

// Entry of voices 1..4 as a share of TIME.
constexpr double kEntryShare[ExpandedFxResonance::kVoices] = {0.0, 0.25, 0.625, 0.875};

// The "Dispersed" loop's first-order all-pass coefficients, in loop order.
constexpr float kAllpass[4] = {0.13f, 0.24f, 0.35f, 0.46f};

// ln 1000: a loop gain of exp(-ln 1000 x P / (DECAY x rate)) per period P falls
// 60 dB in DECAY seconds.
constexpr double kSixtyDb = 6.9077554;

constexpr float kFeedbackDcHz = 8.0f;

// Pan of voice k in [-WIDTH, WIDTH] / 100: voice 1 left, voice 4 right.
float voicePan(std::size_t k, float widthPercent) noexcept
{
    return (2.0f * static_cast<float>(k) / 3.0f - 1.0f) * widthPercent * 0.01f;
}

}  // namespace

void ExpandedFxResonance::prepare(double sampleRate)
{
    const auto length = static_cast<std::size_t>(std::floor(kLineSeconds * sampleRate)) + 32;
    for (Line& line : lines)
        line.ring.assign(length, 0.0f);
}

void ExpandedFxResonance::reset() noexcept
{
    for (Line& line : lines)
        line.writePosition = line.filledCount = 0;
    loopDelay = {};
    feedback = {};
    entryScale = {};
    voiceGain = {};
    dampCoefficient = 0.0f;
    normalisation = 0.0f;
    countdown = 0;
    damping = {};
    allpass = {};
}

void ExpandedFx::resonance(float& left, float& right) noexcept
{
    ExpandedFxResonance& s = resonanceState;
    const double fs = sampleRate;
    const int mode = parameters.mode;
    const float share = controls[kResonance] / 98.0f;  // resonator share of each voice
    const float width = controls[kWidth];

    if (s.countdown-- < 1) {
        s.countdown = 31;
        const double a = std::exp(-kTwoPi * std::min(static_cast<double>(controls[kDampingHz]), 0.4 * fs) / fs);
        s.dampCoefficient = static_cast<float>(1.0 - a);
        double sums[2] = {0.0, 0.0};
        for (std::size_t k = 0; k < ExpandedFxResonance::kVoices; ++k) {
            double note = controls[kRoot];
            if (k > 0)
                note += static_cast<double>(controls[kVoice2 + k - 1]);
            const double f = std::min(440.0 * std::exp2((note - 69.0) / 12.0), 0.2 * fs);
            const double w = kTwoPi * f / fs;
            // Phase delay of the damping low-pass and, dispersed, of the all-passes: the
            // loop is shortened by it so that the whole loop is one period long.
            double lag = std::atan2(a * std::sin(w), 1.0 - a * std::cos(w)) / w;
            if (mode == kDispersed) {
                const double t = std::tan(w / 2.0);
                for (const float g : kAllpass)
                    lag += 2.0 * std::atan(t * (1.0 + g) / (1.0 - g)) / w;
            }
            double period = fs / f;
            if (mode == kHollow)
                period /= 2.0;
            const double fb = std::exp(-kSixtyDb * period / (static_cast<double>(controls[kDecay]) * fs));
            s.loopDelay[k] = static_cast<float>(std::max(period - lag, 2.0));
            s.feedback[k] = static_cast<float>(fb);
            s.entryScale[k] = static_cast<float>(std::sqrt(std::max(1.0 - fb * fb, 1e-6)));
            s.voiceGain[k] = fx_signal::decibelsToGain(controls[kVoice1Level + k]);

            // The voice's steady level through its loop, for the feedback's scale.
            const double amplitude =
                s.voiceGain[k] * (share * std::sqrt((fb + 1.0) / std::max(1.0 - fb, 1e-6)) + 1.0 - share) * 0.25;
            const double pan = voicePan(k, width);
            sums[0] += amplitude * (1.0 - 0.8 * pan);
            sums[1] += amplitude * (1.0 + 0.8 * pan);
        }
        s.normalisation = static_cast<float>(1.0 / std::max({1.0, sums[0], sums[1]}));
    }

    const double framesPerMs = fs / 1000.0;
    const double span = static_cast<double>(controls[kTime]) * controls[kRhythm] * 0.01 * framesPerMs;
    const float sign = mode == kHollow ? -1.0f : 1.0f;
    float sums[2] = {0.0f, 0.0f};
    for (std::size_t k = 0; k < ExpandedFxResonance::kVoices; ++k) {
        const float pan = voicePan(k, width);
        const double entry = span * kEntryShare[k];
        const float u = 0.5f * (read(0, entry) * (1.0f - 0.5f * pan) + read(1, entry) * (1.0f + 0.5f * pan));

        // The loop: the line read `loopDelay` frames back, linearly interpolated.
        ExpandedFxResonance::Line& line = s.lines[k];
        const auto length = static_cast<std::int32_t>(line.ring.size());
        const float delay = std::clamp(s.loopDelay[k], 1.0f, static_cast<float>(length - 3));
        const auto whole = static_cast<std::int32_t>(delay);
        const float fraction = delay - static_cast<float>(whole);
        const auto back = [&](std::int32_t j) noexcept {
            if (j > line.filledCount)
                return 0.0f;
            std::int32_t index = line.writePosition - j;
            if (index < 0)
                index += length;
            return line.ring[static_cast<std::size_t>(index)];
        };
        const float x0 = back(whole);
        float y = x0 + fraction * (back(whole + 1) - x0);

        if (mode == kDispersed) {
            for (std::size_t i = 0; i < 4; ++i) {
                float& state = s.allpass[k][i];
                const float out = state - kAllpass[i] * y;
                state = limitState(y + kAllpass[i] * out);
                y = out;
            }
        }
        s.damping[k] = limitState(s.damping[k] + s.dampCoefficient * (y - s.damping[k]));

        line.ring[static_cast<std::size_t>(line.writePosition)] =
            limitSample(sign * s.feedback[k] * s.damping[k] + u * s.entryScale[k]);
        if (++line.writePosition >= length)
            line.writePosition = 0;
        line.filledCount = std::min(line.filledCount + 1, length);

        const float out = s.voiceGain[k] * (u * (1.0f - share) + y * share) * 0.25f;
        sums[0] += out * (1.0f - 0.8f * pan);
        sums[1] += out * (1.0f + 0.8f * pan);
    }

    const float diffusion = controls[kDiffusion] * 0.01f;
    const float feedback = controls[kFeedback] * 0.01f * s.normalisation;
    const auto w = static_cast<std::size_t>(writeIndex);
    float wet[2];
    for (std::size_t c = 0; c < 2; ++c) {
        wet[c] = diffuseEcho(static_cast<int>(c), sums[c], diffusion);
        const float dc = lowpass(wet[c], kFeedbackDcHz, channelFilters[c][2]);
        float& stored = history[c][w];
        stored = limitSample(stored + feedback * (wet[c] - dc));
    }

    left = wet[0];
    right = wet[1];
    fx_signal::applyWidth(left, right, width);
}

}  // namespace orvane
