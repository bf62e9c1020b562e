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

using enum ExpandedFxTapField::Control;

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

// The tap sum read straight from a history row in which every frame from the
// current one to two past the farthest tap has been written: the same linear and
// Catmull-Rom interpolation as ExpandedFx::readPosition, term for term, so the result
// is identical.
float settledTapSum(const float* row, std::int32_t length, std::int32_t writeIndex, const float* gains,
                    const fx_signal::DelayPosition* positions, int count, bool cubic) noexcept
{
    // The sample j frames back.
    const auto at = [&](std::int32_t j) noexcept {
        std::int32_t index = writeIndex - j;
        if (index < 0)
            index += length;
        return row[index];
    };
    float sum = 0.0f;
    for (int t = 0; t < count; ++t) {
        const std::int32_t i = positions[t].index;
        const float f = positions[t].fraction;
        // x(i - 1) .. x(i + 2) lie at base + 1 down to base - 2; away from the row's
        // wrap point they are contiguous.
        const std::int32_t base = writeIndex - i;
        const bool contiguous = base >= 2 && base + 1 < length;
        const float* x = contiguous ? row + base : row;
        float value;
        if (cubic && i >= 1) {
            const float p0 = contiguous ? x[1] : at(i - 1);
            const float p1 = contiguous ? x[0] : at(i);
            const float p2 = contiguous ? x[-1] : at(i + 1);
            const float p3 = contiguous ? x[-2] : at(i + 2);
            value =
                p1
                + 0.5f * f
                      * (p2 - p0 + f * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + f * (3.0f * (p1 - p2) + p3 - p0)));
        } else {
            const float a = contiguous ? x[0] : at(i);
            const float b = contiguous ? x[-1] : at(i + 1);
            value = a + f * (b - a);
        }
        sum += gains[t] * value;
    }
    return sum;
}

}  // namespace

float ExpandedFx::tapFieldInputGain(float level) noexcept
{
    ExpandedFxTapField& s = tapFieldState;
    // The swell time follows SWELL at the layout's pace: a quarter of SWELL is the
    // time constant of the rise.
    if (s.tapLayoutCountdown < 1) {
        const float swellMs = controls[kSwell];
        s.swellCoefficient =
            swellMs < 0.01f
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
        s.farthestTap = 0;
        for (std::size_t c = 0; c < 2; ++c) {
            const double scale = 1.0 / std::max(sums[c], 0.001);
            for (std::size_t t = 0; t < static_cast<std::size_t>(n); ++t) {
                s.tapGain[c][t] = static_cast<float>(static_cast<double>(s.tapGain[c][t]) * scale);
                const double delay = s.tapDelay[c][t];
                if (std::isfinite(delay)) {
                    s.tapPosition[c][t] = delayPosition(delay);
                    s.farthestTap = std::max(s.farthestTap, s.tapPosition[c][t].index);
                } else {
                    // A delay that is not a number reads nothing.
                    s.tapGain[c][t] = 0.0f;
                    s.tapPosition[c][t] = {};
                }
            }
        }
    }

    const float feedback = controls[kFeedback] * 0.01f;
    const float diffusion = controls[kDiffusion] * 0.01f;
    const float tone = controls[kTone];
    const auto w = static_cast<std::size_t>(writeIndex);
    const std::int32_t length = historyLength();
    // Once every frame around every tap has been written, the taps are read without
    // the per-sample checks of readPosition.
    const bool settled = s.farthestTap + 2 < filledCount;
    float wet[2] = {0.0f, 0.0f};
    for (std::size_t c = 0; c < 2; ++c) {
        const int historyRow = static_cast<int>(c);
        const auto& gains = s.tapGain[c];
        const auto& positions = s.tapPosition[c];
        float sum = 0.0f;
        if (settled) {
            sum = settledTapSum(history[c].data(), length, writeIndex, gains.data(), positions.data(), s.tapCount,
                                parameters.cubicReads);
        } else {
            for (std::size_t t = 0; t < static_cast<std::size_t>(s.tapCount); ++t)
                sum += gains[t] * readPosition(historyRow, positions[t]);
        }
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
