// TapField (type 31): a cloud of up to 64 taps per channel read out of the slot's
// input history, summed, toned by a one-pole low-pass, diffused, fed back into the
// history without its DC, ducked under the input and narrowed by a mid/side width.
// Modes: 0 "Free Spacing" (taps on a power curve of the span), 1 "Rhythmic Grid"
// (the same taps snapped to sixteenths of LENGTH).
//
// Its pre-stage in the slot's input stage swells the input in after each silence
// and chops it with a sine: the only input the slot scales before it is stored.

#include <algorithm>
#include <cmath>

#include "dsp/primitives/OnePole.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/ExpandedFxTapField.h"

namespace orvane {

using fx_signal::limitSample;

namespace {

enum TapFieldControl {
    kLength = 0,
    kFeedback,
    kTone,
    kDiffusion,
    kSpread,
    kDuck,
    kTaps,
    kSpacing,
    kTaper,
    kPredelay,
    kSwell,
    kChopDepth,
    kChopRate,
    kWidth,
};

// The golden angle in radians: tap pans that never settle into a pattern.
constexpr double kGoldenAngle = 2.3999631;

// Input below this level (-80 dBFS) counts as silence for the swell.
constexpr float kSilenceLevel = 1e-4f;
constexpr double kSilenceSeconds = 0.02;

// The feedback path leaves out everything below 8 Hz, so DC never builds up.
constexpr float kFeedbackDcHz = 8.0f;

// TAPS rounded half away from zero, limited while still a float, then converted.
int tapCountOf(float taps) noexcept
{
    if (!(taps >= 1.0f))
        return 1;  // also NaN
    return static_cast<int>(std::round(std::min(taps, static_cast<float>(ExpandedFxTapField::kMaxTaps))));
}

}  // namespace

float ExpandedFx::tapFieldInputGain(float level) noexcept
{
    ExpandedFxTapField& s = tapFieldState;
    // The swell time follows SWELL at the layout's pace: a quarter of SWELL is the
    // time constant of the rise.
    if (s.tapLayoutCountdown < 1) {
        const float swellMs = controls[kSwell];
        s.swellCoefficient = swellMs < 0.01f
            ? 1.0f
            : static_cast<float>(onePoleTimeConstant(static_cast<double>(swellMs) * 0.25 / 1000.0, sampleRate));
    }
    const auto window = static_cast<std::int32_t>(std::trunc(kSilenceSeconds * sampleRate));
    if (level < kSilenceLevel)
        s.silenceCount = std::min(window, s.silenceCount) + 1;
    else
        s.silenceCount = 0;
    // After 20 ms of silence the next sound swells in from nothing again.
    if (s.silenceCount < window)
        s.swellEnvelope += (1.0f - s.swellEnvelope) * s.swellCoefficient;
    else
        s.swellEnvelope = 0.0f;
    const float chop = 1.0f - 0.005f * controls[kChopDepth] * (lfo(lfoPhase, 0) + 1.0f);
    return s.swellEnvelope * chop;
}

void ExpandedFx::tapField(float& left, float& right) noexcept
{
    ExpandedFxTapField& s = tapFieldState;
    const double fs = sampleRate;

    if (s.tapLayoutCountdown-- < 1) {
        s.tapLayoutCountdown = 63;
        const int n = tapCountOf(controls[kTaps]);
        s.tapCount = n;
        const double framesPerMs = fs / 1000.0;
        const double exponent = std::exp2(static_cast<double>(controls[kSpacing]) * 0.02);
        const double lengthMs = controls[kLength];
        const double predelayMs = controls[kPredelay];
        const double spread = 0.005 * static_cast<double>(controls[kSpread]);
        const double taper = -0.035 * static_cast<double>(controls[kTaper]);
        const double width = static_cast<double>(controls[kWidth]) * 0.01;
        double sums[2] = {0.0, 0.0};
        for (int i = 0; i < n; ++i) {
            const auto t = static_cast<std::size_t>(i);
            const double b = n < 2 ? 1.0 : static_cast<double>(i) / static_cast<double>(n - 1);
            double position = std::pow(b, exponent);
            if (parameters.mode == 1)
                position = std::round(16.0 * position) / 16.0;  // a sixteenth of the span
            const double ms = position * lengthMs;
            s.tapDelay[0][t] = static_cast<float>((ms * (1.0 - spread) + predelayMs) * framesPerMs);
            s.tapDelay[1][t] = static_cast<float>((ms * (1.0 + spread) + predelayMs) * framesPerMs);

            const double level = std::exp((b - 0.5) * taper);
            const double pan = std::sin(kGoldenAngle * static_cast<double>(i)) * width;
            const double gains[2] = {level * (1.0 - 0.6 * pan), level * (1.0 + 0.6 * pan)};
            for (std::size_t c = 0; c < 2; ++c) {
                s.tapGain[c][t] = static_cast<float>(gains[c]);
                sums[c] += gains[c];
            }
        }
        for (std::size_t c = 0; c < 2; ++c) {
            const double scale = 1.0 / std::max(sums[c], 0.001);
            for (std::size_t t = 0; t < static_cast<std::size_t>(n); ++t) {
                s.tapGain[c][t] = static_cast<float>(static_cast<double>(s.tapGain[c][t]) * scale);
                // A delay that is not a number reads nothing (an index below -1 reads 0).
                const double delay = s.tapDelay[c][t];
                s.tapPosition[c][t] = std::isfinite(delay) ? delayPosition(delay) : DelayPosition{-2, 0.0f};
            }
        }
    }

    const float feedback = controls[kFeedback] * 0.01f;
    const float diffusion = controls[kDiffusion] * 0.01f;
    const float tone = controls[kTone];
    const auto w = static_cast<std::size_t>(writeIndex);
    float wet[2] = {0.0f, 0.0f};
    for (std::size_t c = 0; c < 2; ++c) {
        const int historyRow = static_cast<int>(c);
        const auto& gains = s.tapGain[c];
        const auto& positions = s.tapPosition[c];
        float sum = 0.0f;
        for (std::size_t t = 0; t < static_cast<std::size_t>(s.tapCount); ++t)
            sum += gains[t] * readPosition(historyRow, positions[t]);
        const float toned = lowpass(sum, tone, channelFilters[c][0]);
        wet[c] = diffuseEcho(historyRow, toned, diffusion);

        // Feedback without its DC: the wet signal less its 8 Hz low-pass.
        const float dc = lowpass(wet[c], kFeedbackDcHz, channelFilters[c][2]);
        float& stored = history[c][w];
        stored = limitSample(stored + feedback * (wet[c] - dc));
    }

    const float duck = 1.0f / (1.0f + 0.2f * inputEnvelope * controls[kDuck]);
    const float mid = (wet[0] + wet[1]) / 2.0f;
    const float side = controls[kWidth] * 0.01f * (wet[0] - wet[1]) / 2.0f;
    left = duck * (mid + side);
    right = duck * (mid - side);

    lfoPhase = fx_signal::wrapPhase(lfoPhase + static_cast<double>(controls[kChopRate]) / fs);
}

}  // namespace orvane
