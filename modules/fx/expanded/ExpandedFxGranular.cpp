// Granular (type 21).
//
// Every mode reads the slot's input history; with HOLD on, the slot's capture stage
// freezes that history once two grain lengths of sound are in it, and the reads then
// refer to the frozen audio.
//
// The repeats ("Stutter", "Retrigger", "Reverse", "Buffer Freeze") replay, once per
// cycle, the slice that lay between 2L and L frames back when the cycle began (L the
// grain length): forwards, twice at double speed, backwards, or plainly; "Stutter"
// plays the same slice four times before moving on. While the history is frozen they
// loop over its last L frames. Each repeat fades in and out over 3 % of L (at least
// 8 frames).
//
// The grain clouds ("Granular Delay", "Time Stretch") start Hann-windowed grains of L
// frames 1.5 L (plus a random SPRAY share of up to 2 L) back, panned at random; the
// read position moves against time by PITCH (and, stretching, by SPEED), so that a
// grain plays its slice transposed, held or backwards. 4 grains run with linear
// reads, 8 with cubic reads; the sum is normalised where the windows overlap above 1.
//
// Unless the history is frozen, FEEDBACK adds the output into the history at the
// frame just written.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxGranular.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

using fx_signal::limitSample;

namespace {

using enum ExpandedFxGranular::Control;
using enum ExpandedFxGranular::Mode;

}  // namespace

void ExpandedFx::granular(float& left, float& right) noexcept
{
    ExpandedFxGranular& g = granularState;
    const double fs = sampleRate;
    const int mode = parameters.mode;

    const float sizeMs = controls[kSize];
    const float pitchSt = controls[kPitch];
    const float density = controls[kDensity];    // %
    const float spray = controls[kSpray];        // %
    const float speed = controls[kSpeed];        // x
    const float feedback = controls[kFeedback];  // %

    // Grain length: at least 32 frames, at most 3 s (tempo sync reaches 3 s), limited
    // while still a floating-point value.
    const double wanted = std::floor(static_cast<double>(sizeMs) * fs / 1000.0);
    const double lengthFrames = !(wanted >= 32.0) ? 32.0 : std::min(wanted, std::floor(3.0 * fs));
    const auto length = static_cast<std::int32_t>(lengthFrames);
    const double ratio = std::exp2(static_cast<double>(pitchSt) / 12.0);

    float outLeft = 0.0f;
    float outRight = 0.0f;
    if (mode == kGranularDelay || mode == kTimeStretch) {
        const int count = parameters.cubicReads ? ExpandedFxGranular::kMaxGrains : 4;
        const std::int32_t before = g.grainCountdown--;
        if (before < 2) {
            for (int i = 0; i < count; ++i) {
                ExpandedFxGranular::Grain& grain = g.grains[static_cast<std::size_t>(i)];
                if (grain.active)
                    continue;
                const float r = randomBipolar();
                grain.position =
                    (static_cast<double>(spray) * 0.01 * (static_cast<double>(r) + 1.0) + 1.5) * lengthFrames;
                grain.age = 0;
                grain.length = length;
                grain.pan = 0.8f * randomBipolar();
                grain.active = true;
                break;
            }
            const double interval = std::floor(lengthFrames / (1.0 + 0.03 * static_cast<double>(density)));
            g.grainCountdown = static_cast<std::int32_t>(std::max(8.0, interval));
        }

        // Frozen audio stands still, so a grain moves only by its own rate.
        const double travel =
            (freezeCapture ? 0.0 : 1.0) - ratio * (mode == kTimeStretch ? static_cast<double>(speed) : 1.0);
        const auto farthest = static_cast<double>(historyLength() - 2);
        float sumLeft = 0.0f;
        float sumRight = 0.0f;
        float weight = 0.0f;
        for (int i = 0; i < count; ++i) {
            ExpandedFxGranular::Grain& grain = g.grains[static_cast<std::size_t>(i)];
            if (!grain.active)
                continue;
            const float s =
                std::sin(std::numbers::pi_v<float> * static_cast<float>(grain.age) / static_cast<float>(grain.length));
            const float h = s * s;
            const auto pan = static_cast<double>(grain.pan);
            sumLeft += h * read(0, grain.position * (1.0 - 0.5 * pan));
            sumRight += h * read(1, grain.position * (1.0 + 0.5 * pan));
            weight += h;
            const double next = grain.position + travel;
            grain.position = next < 1.0 ? 1.0 : std::min(next, farthest);
            if (++grain.age >= grain.length)
                grain.active = false;
        }
        if (weight > 1.0f) {
            sumLeft /= weight;
            sumRight /= weight;
        }
        outLeft = sumLeft;
        outRight = sumRight;
    } else {
        if (length != g.repeatLength) {
            g.repeatLength = length;
            g.repeatCounter = 0;
            g.repeatPhase = 0.0;
        }
        const std::int32_t w = g.repeatCounter;
        // repeatPhase stays wrapped into [0, L): it is the slice offset itself.
        const double delay =
            (freezeCapture ? lengthFrames : static_cast<double>(w) + 2.0 * lengthFrames) - g.repeatPhase;
        const auto q = static_cast<double>(w % length);
        const double fade = std::min(std::min(lengthFrames - q, q + 1.0) / std::max(0.03 * lengthFrames, 8.0), 1.0);
        outLeft = static_cast<float>(fade) * read(0, delay);
        outRight = static_cast<float>(fade) * read(1, delay);

        const double step = mode == kReverse ? -ratio : (mode == kRetrigger ? 2.0 * ratio : ratio);
        // A phase stepping backwards wraps like one stepping forwards: by floor.
        double phase = g.repeatPhase + step;
        phase -= std::floor(phase / lengthFrames) * lengthFrames;
        g.repeatPhase = phase >= 0.0 && phase < lengthFrames ? phase : 0.0;  // a rounding onto L is 0

        const std::int32_t cycle = mode == kStutter ? 4 * length : length;
        g.repeatCounter = (w + 1) % cycle;
        if (g.repeatCounter == 0 && !freezeCapture)
            g.repeatPhase = 0.0;
    }

    if (!freezeCapture) {
        const float amount = feedback * 0.01f;
        const auto at = static_cast<std::size_t>(writeIndex);
        history[0][at] = limitSample(history[0][at] + outLeft * amount);
        history[1][at] = limitSample(history[1][at] + outRight * amount);
    }
    left = outLeft;
    right = outRight;
}

}  // namespace orvane
