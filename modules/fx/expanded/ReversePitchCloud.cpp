/*
 * Runs the two-voice reversed grain cloud one frame at a time. process first refreshes the pitch
 * ratios on a 32-frame grid and writes each voice's cross-fed mix into its ring. Then, for each
 * voice, it sums windowed grains read through readVoice, diffuses them and filters the result into
 * the feedback that the next frame's write uses. prepare sizes the rings and must run first; until
 * it has, process leaves the frame unchanged. The phases, feedback and filter states carry over
 * from one frame to the next.
 */
#include "modules/fx/expanded/ReversePitchCloud.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/FxPitchKernel.h"

namespace orvane {

using fx_signal::limitSample;
using fx_signal::limitState;
using fx_signal::wrapPhase;

namespace {

// Indices into the 16 controls of the Pitch row.
enum PitchControl : int
{
    kShift = 0,
    kVoiceCount = 1,
    kWindow = 3,
    kFeedback = 6
};
// Indices into the 24 values of the pitch detail page.
enum PitchDetail : int
{
    kShiftB = 0,
    kDelayA = 1,
    kDelayB = 2,
    kFeedbackB = 3,
    kBalance = 4,
    kCrossFeed = 5,
    kSmear = 6,
    kReverseA = 9,
    kReverseB = 10,
};

constexpr double kRecordSeconds = 6.1;  // a 1 s grain read at four times real time, plus DELAY
constexpr double kDiffuserSeconds[3] = {0.0053, 0.0117, 0.0191};
constexpr double kVoiceScale[2] = {1.0, 1.137};
constexpr float kDiffusion = 0.57f;
constexpr float kFeedbackLimit = 8.0f;
constexpr double kStartPhases[2] = {0.07, 0.43};
constexpr std::int32_t kRatioInterval = 32;
constexpr float kSqrt2 = std::numbers::sqrt2_v<float>;

}  // namespace

void ReversePitchCloud::prepare(double rate)
{
    (void)FxPitchKernel::table();
    sampleRate = static_cast<float>(rate);
    for (int v = 0; v < kVoices; ++v) {
        const auto voice = static_cast<std::size_t>(v);
        // 6.1 s of history plus 32 samples: 292,800 + 32 = 292,832 samples at 48 kHz.
        voiceBuffers[voice].prepare(static_cast<std::int32_t>(std::floor(kRecordSeconds * rate)) + 32);
        for (std::size_t s = 0; s < kDiffuserStages; ++s)
            diffusers[voice][s].prepare(
                static_cast<std::int32_t>(std::floor(rate * kVoiceScale[voice] * kDiffuserSeconds[s])) + 32);
    }
    // One-pole coefficient for min(0.4 x rate, 10 kHz). That is 10 kHz at 48 kHz but 8.82 kHz at
    // 22.05 kHz, which keeps the pole below half the rate.
    toneCoefficient =
        static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * std::min(0.4 * rate, 10000.0) / rate));
    dcCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 10.0 / rate));
    reset();
}

void ReversePitchCloud::reset() noexcept
{
    for (auto& ring : voiceBuffers)
        ring.rewind();
    for (auto& voice : diffusers)
        for (auto& line : voice)
            line.rewind();
    phases = {kStartPhases[0], kStartPhases[1]};
    ratios = {1.0, 1.0};
    feedback = {};
    toneStates = {};
    dcStates = {};
    countdown = 0;
}

float ReversePitchCloud::readVoice(int voice, double delay) const noexcept
{
    const FxDelayLine& ring = voiceBuffers[static_cast<std::size_t>(voice)];
    const std::int32_t length = ring.length();
    if (length < 4 || !std::isfinite(delay))
        return 0.0f;
    // The delay is held within 1 .. length - 3, so the linear read's whole + 1 stays inside the
    // ring.
    const double d = std::clamp(delay, 1.0, static_cast<double>(length - 3));
    const double ratio = ratios[static_cast<std::size_t>(voice)];
    // Only ratios above 1.02 use the kernel, with the level chosen from the ratio. Ratios of 1.02
    // or less, which include every downward shift, read linearly.
    if (ratio > 1.02) {
        const FxPitchKernel::Table& table = FxPitchKernel::table();
        const int level = FxPitchKernel::levelForRatio(ratio);
        std::int32_t newest = 0;
        const FxPitchKernel::Phase& taps = FxPitchKernel::taps(table, level, d, newest);
        // All 16 samples recorded and side by side in the ring: one straight run.
        std::int32_t start = ring.writeIndex - newest;
        if (start < 0)
            start += length;
        if (newest - (FxPitchKernel::kTaps - 1) >= 1 && newest <= ring.filledCount
            && start + FxPitchKernel::kTaps <= length)
            return FxPitchKernel::apply(taps, ring.buffer.data() + start);
        // Otherwise, near the ring's wrap or the unrecorded part, each tap is read through
        // sampleAt one at a time.
        return FxPitchKernel::read(table, level, d, [&ring](std::int32_t j) noexcept { return ring.sampleAt(j); });
    }
    const auto whole = static_cast<std::int32_t>(d);
    const auto fraction = static_cast<float>(d - whole);
    const float a = ring.sampleAt(whole);
    return a + fraction * (ring.sampleAt(whole + 1) - a);
}

void ReversePitchCloud::process(float& left, float& right, std::span<const float, 16> controls,
                                std::span<const float, 24> detail, bool cubicReads) noexcept
{
    if (voiceBuffers[0].length() == 0)
        return;  // never prepared

    // Post-decrement: a countdown of 0 after reset refreshes the ratios on the first frame and
    // then on every 32nd. SHIFT 12 gives ratio 2 and -12 gives 0.5.
    if (countdown-- < 1) {
        ratios = {std::exp2(static_cast<double>(controls[kShift]) / 12.0),
                  std::exp2(static_cast<double>(detail[kShiftB]) / 12.0)};
        countdown = kRatioInterval - 1;
    }

    // Record: each voice takes its own side of the input and the feedback, cross-fed.
    const float x = detail[kCrossFeed] * 0.01f;
    const float fA = controls[kFeedback] * 0.01f;
    const float fB = detail[kFeedbackB] * 0.01f;
    // At CROSS FEED 0 each voice's feedback returns to its own ring. At 100 all of A's feedback
    // goes into B's ring and all of B's into A's.
    voiceBuffers[0].write(
        limitSample(0.85f * left + 0.15f * right + feedback[0] * fA * (1.0f - x) + feedback[1] * fB * x));
    voiceBuffers[1].write(
        limitSample(0.85f * right + 0.15f * left + feedback[1] * fB * (1.0f - x) + feedback[0] * fA * x));

    // cubicReads raises the grains per voice from two to four, spaced half or a quarter of a cycle
    // apart.
    const int grains = cubicReads ? 4 : 2;
    // WINDOW 15 maps to shape 0 and WINDOW 120 to shape 1.
    const float shape = (controls[kWindow] - 15.0f) / 105.0f;
    const double framesPerMs = static_cast<double>(sampleRate) / 1000.0;
    const float smear = detail[kSmear] * 0.01f;
    std::array<float, kVoices> out{};
    for (int v = 0; v < kVoices; ++v) {
        const auto voice = static_cast<std::size_t>(v);
        // REVERSE in ms sets the grain length, with a floor of 16 frames; at 48 kHz, 100 ms is
        // 4800 frames.
        const double window = std::max(static_cast<double>(detail[v == 0 ? kReverseA : kReverseB]) * framesPerMs, 16.0);
        const double base = static_cast<double>(detail[v == 0 ? kDelayA : kDelayB]) * framesPerMs + 10.0;
        // Take ratio 2 and a 4800-frame window: stride is 14,400. Each grain then sweeps from
        // DELAY + 10 frames back to 14,400 frames beyond that.
        const double stride = window * (ratios[voice] + 1.0);

        // Grains spread evenly over the window; the window goes from a sine arch
        // (shape 0) through its square (0.5) to its fourth power (1).
        float sum = 0.0f;
        float weights = 0.0f;
        for (int g = 0; g < grains; ++g) {
            const double p = wrapPhase(static_cast<double>(g) / grains + phases[voice]);
            const auto s = static_cast<float>(std::sin(std::numbers::pi * p));
            const float s2 = s * s;
            // Shape 0.25 gives s + 0.5 (s² - s), halfway between the arch and its square. At every
            // shape, w is 0 at p = 0 and 1 at p = 0.5.
            const float w = shape < 0.5f ? s + 2.0f * shape * (s2 - s) : s2 + (2.0f * shape - 1.0f) * (s2 * s2 - s2);
            sum += w * readVoice(v, stride * p + base);
            weights += w;
        }
        // Dividing by the summed weights keeps the level steady as the windows overlap; the 0.001
        // floor guards the division.
        const float grain = sum / std::max(weights, 0.001f);

        float y = grain;
        // Each stage is an all-pass with gain 0.57 whose delay is the whole line, length - 3
        // frames. That is floor(rate x time) + 29 frames.
        for (FxDelayLine& line : diffusers[voice]) {
            const float delayed = line.sampleAt(line.length() - 3);
            const float output = delayed - kDiffusion * y;
            line.write(y + kDiffusion * output);
            y = output;
        }
        // SMEAR 0 passes the raw grain and SMEAR 100 only the diffused one.
        const float result = grain + (y - grain) * smear;
        out[voice] = result;

        // The feedback is a band-pass: the tone low-pass minus its own 10 Hz low-pass. It is
        // clamped to ±8, zeroed when not finite, and reaches the rings on the next frame.
        toneStates[voice] = limitState(toneStates[voice] + toneCoefficient * (result - toneStates[voice]));
        dcStates[voice] = limitState(dcStates[voice] + dcCoefficient * (toneStates[voice] - dcStates[voice]));
        const float f = toneStates[voice] - dcStates[voice];
        feedback[voice] = std::isfinite(f) ? std::clamp(f, -kFeedbackLimit, kFeedbackLimit) : 0.0f;

        // Advancing by 1/window gives one reverse sweep every window frames.
        phases[voice] = wrapPhase(phases[voice] + 1.0 / window);
    }

    // With two voices and BALANCE 50, theta is π/4 and both gains are √2 x 0.707 = 1; BALANCE 0
    // leaves only voice A, on the left. With one voice, A goes out on the left scaled by √2 and
    // the right is 0.
    if (std::round(controls[kVoiceCount]) > 1.0f) {
        const float theta = detail[kBalance] * 0.01f * (std::numbers::pi_v<float> / 2.0f);
        left = kSqrt2 * std::cos(theta) * out[0];
        right = kSqrt2 * std::sin(theta) * out[1];
    } else {
        left = kSqrt2 * out[0];
        right = 0.0f;
    }
}

}  // namespace orvane
