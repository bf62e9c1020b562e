/*
 * Cleans up and protects the instrument's final stereo signal. onSetPins works out the mute and
 * fade lengths once from the host sample rate. On a preset or ENHANCED change it ends any fault
 * mute and arms a crossfade that starts from the last output frame, then installs process. process
 * works one sample at a time: it decays the peak follower, runs the fault gate (hold, then
 * fade-in), and then takes either the plain path (crossfade only) or the full path. The full path
 * applies width, the DC blocker, warmth, trim, the crossfade, a runaway check and the limiter.
 * Warmth, width and trim glide toward their targets, and the glide starts from the first block's
 * targets.
 */
#include "modules/fx/DaxelOutput.h"
#include "dsp/primitives/OnePole.h"
#include "modules/fx/DaxelOutputPins.h"

#include "modules/shared/HostSampleRate.h"
#include "modules/shared/HostValues.h"
#include "modules/shared/FloatingPointMode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ov25 {
namespace {
// The control defaults of ENHANCED, WARMTH, STEREO WIDTH and OUTPUT TRIM: what a
// non-finite value on their pins stands for, so that a bad value can never make
// the smoothed settings, and with them the output, non-finite for good.
constexpr float kEnhancedDefault = 1.0f;
constexpr float kWarmthDefault = 0.3f;
constexpr float kWidthDefault = 1.0f;
constexpr float kTrimDefaultDb = -2.5f;

// 16 is about +24 dB over full scale.
constexpr float kFaultLevel = 16.0f;  // a sample beyond this is a runaway
constexpr float kSilentPeak = 1e-5f;  // at or below: no crossfade needed
// At 48 kHz the peak halves in about 693 samples (about 14 ms), so peakLevel reflects only recent
// output.
constexpr float kPeakDecay = 0.999f;  // per sample
// At 48 kHz these give 960 mute samples, 240 fade samples and 480 crossfade samples, which match
// the header's initial values.
constexpr double kMuteSeconds = 0.02;
constexpr double kFadeSeconds = 0.005;
constexpr double kCrossfadeSeconds = 0.01;
constexpr double kSmoothingSeconds = 0.012;
// At 48 kHz the pole is exp(-2π·8/48000), about 0.99895.
constexpr double kDcCornerHz = 8.0;
constexpr double kPi = 3.14159265358979323846;

// Soft limiter: above 0.95 the excess e is bent onto 0.05 e / (e + 0.05), so a
// peak approaches 1.0 without reaching it.
constexpr double kLimiterKnee = 0.95;
// Example: a peak of 1.2 has an excess of 0.25 and becomes 0.95 + 0.05·0.25/0.30 ≈ 0.9917, so both
// channels are scaled by about 0.826.
constexpr double kLimiterHeadroom = 0.05;

// True for NaN, for infinity, or for a magnitude above 16.
bool isFault(double sample) noexcept { return !std::isfinite(sample) || std::fabs(sample) > kFaultLevel; }

// Keeps a decaying double state out of the subnormal range.
double flushTiny(double value) noexcept { return std::fabs(value) < DBL_MIN ? 0.0 : value; }
}  // namespace

// Binds each pin member to its index in DaxelOutputPins.
DaxelOutput::DaxelOutput()
{
    initializePin(DaxelOutputPins::inLeft, inLeft);
    initializePin(DaxelOutputPins::inRight, inRight);
    initializePin(DaxelOutputPins::enhanced, enhanced);
    initializePin(DaxelOutputPins::warmth, warmth);
    initializePin(DaxelOutputPins::width, width);
    initializePin(DaxelOutputPins::trimDb, trimDb);
    initializePin(DaxelOutputPins::outLeft, outLeft);
    initializePin(DaxelOutputPins::outRight, outRight);
    initializePin(DaxelOutputPins::preset, preset);
    initializePin(DaxelOutputPins::muted, muted);
}

// Zeroes the previous input and output of both channels' high-pass, so the next sample starts with
// no DC memory.
void DaxelOutput::clearDcBlockers() noexcept
{
    dcInput = {};
    dcOutput = {};
}

void DaxelOutput::clearSaturators() noexcept
{
    for (TanhAdaa& saturator : saturators)
        saturator.reset();
}

// Only a change of value sends an event, so calling this every sample costs nothing while the
// state holds.
void DaxelOutput::publishMuted(bool nowMuted, int blockPosition)
{
    const int value = nowMuted ? 1 : 0;
    if (muted.getValue() != value)
        muted.setValue(value, blockPosition);
}

// The weight x rises linearly from 0 to 1 as crossfadeRemaining counts down. With length 480: at
// 480 the output is all frozen frame, at 240 it is half and half, and at 1 it is almost all live.
// After that the count reaches 0 and the function returns at once.
template <typename T>
void DaxelOutput::crossfade(T& left, T& right, float sampleRate) noexcept
{
    if (crossfadeRemaining < 1)
        return;
    const T length = static_cast<T>(kCrossfadeSeconds) * static_cast<T>(sampleRate);
    const T x = std::clamp(T(1) - static_cast<T>(crossfadeRemaining) / length, T(0), T(1));
    left = static_cast<T>(frozenOutput[0]) * (T(1) - x) + left * x;
    right = static_cast<T>(frozenOutput[1]) * (T(1) - x) + right * x;
    --crossfadeRemaining;
}

void DaxelOutput::onSetPins()
{
    ScopedFlushDenormals noDenormals;

    // Runs only on the first call, so a later change of sample rate does not resize the mute or
    // the fade.
    if (!prepared) {
        const double fs = saneSampleRate(getSampleRate());
        muteLength = std::max(1, static_cast<std::int32_t>(std::ceil(kMuteSeconds * fs)));
        // 1/(0.005·48000) = 1/240 per sample. The max with 1.0 keeps the step at 1 or below at
        // very low rates.
        fadeStep = static_cast<float>(1.0 / std::max(kFadeSeconds * fs, 1.0));
        muteCount = 0;
        fadeGain = 1.0f;
        prepared = true;
    }

    // lastPreset starts at 0, so a nonzero preset on the first call counts as a change. peakLevel
    // is still 0 then, so no crossfade is armed.
    const bool presetChanged = preset.getValue() != lastPreset;
    const bool enhancedChanged = enhanced.isUpdated();

    // A preset or engine change ends a fault mute at once, without a fade-in.
    if (presetChanged || enhancedChanged) {
        muteCount = 0;
        fadeGain = 1.0f;
        publishMuted(false, -1);
        clearSaturators();
    }

    // Before the first process call there is no earlier output to fade from, so an ENHANCED update
    // alone arms nothing.
    if (presetChanged || (enhancedChanged && smoothingPrimed)) {
        lastPreset = preset.getValue();
        const double fs = saneSampleRate(getSampleRate());
        // 480 samples at 48 kHz. The count is 0 when the recent peak is at or below 1e-5.
        crossfadeRemaining =
            peakLevel > kSilentPeak ? std::max(1, static_cast<std::int32_t>(kCrossfadeSeconds * fs)) : 0;
        frozenOutput = lastOutput;
    }

    outLeft.setStreaming(true);
    outRight.setStreaming(true);
    // From here on process runs the blocks.
    setSubProcess<DaxelOutput>(&DaxelOutput::process);
}

void DaxelOutput::process(int sampleCount)
{
    ScopedFlushDenormals noDenormals;

    const float fs = saneSampleRate(getSampleRate());
    // The coefficient for the 12 ms glide of warmth, width and trim, recomputed each block from
    // the current rate.
    const float a = static_cast<float>(orvane::onePoleTimeConstant(kSmoothingSeconds, fs));
    const double pole = std::exp(-2.0 * kPi * kDcCornerHz / fs);
    const float warmthTarget = std::clamp(finiteOr(warmth.getValue(), kWarmthDefault), 0.0f, 1.0f);
    const float widthTarget = std::clamp(finiteOr(width.getValue(), kWidthDefault), 0.0f, 2.0f);
    // The trim is clamped to [-18, +6] dB before it becomes a linear gain. The default -2.5 dB
    // gives about 0.750, -18 dB about 0.126 and +6 dB about 1.995.
    const float trimTarget = static_cast<float>(
        std::pow(10.0, std::clamp(finiteOr(trimDb.getValue(), kTrimDefaultDb), -18.0f, 6.0f) / 20.0));
    // The first block starts exactly at the targets rather than gliding from the member initial
    // values.
    if (!smoothingPrimed) {
        smoothedWarmth = warmthTarget;
        smoothedWidth = widthTarget;
        smoothedTrim = trimTarget;
        smoothingPrimed = true;
    }
    // A NaN ENHANCED value falls back to 1, which selects the full path.
    const bool fullPath = finiteOr(enhanced.getValue(), kEnhancedDefault) >= 0.5f;

    const float* left = inLeft.getBuffer();
    const float* right = inRight.getBuffer();
    float* leftOut = outLeft.getBuffer();
    float* rightOut = outRight.getBuffer();
    const int position = getBlockPosition();

    for (int i = 0; i < sampleCount; ++i) {
        peakLevel *= kPeakDecay;

        // Fault mute and fade-in.
        const bool fault = isFault(left[i]) || isFault(right[i]);
        float gain;
        if (fault) {
            // fadeGain is 1 only while running normally, so the filter and saturator state is
            // cleared on the first faulty sample. Later faults within the mute only restart the
            // hold.
            if (fadeGain == 1.0f) {
                clearDcBlockers();
                clearSaturators();
                crossfadeRemaining = 0;
            }
            muteCount = 0;
            fadeGain = 0.0f;
            gain = 0.0f;
        } else if (fadeGain < 1.0f && muteCount < muteLength) {
            ++muteCount;
            gain = 0.0f;
        } else if (fadeGain < 1.0f) {
            fadeGain = std::min(fadeGain + fadeStep, 1.0f);
            gain = fadeGain;
        } else {
            gain = fadeGain;
        }
        // Reported as muted through the hold and the whole fade-in, until the gain is back at 1.
        publishMuted(gain < 1.0f || fault, position + i);

        // Silent samples skip the smoothers, so warmth, width and trim stay where they were for
        // the length of the mute.
        if (gain == 0.0f) {
            lastOutput = {};
            leftOut[i] = 0.0f;
            rightOut[i] = 0.0f;
            continue;
        }

        smoothedWarmth += (warmthTarget - smoothedWarmth) * a;
        smoothedWidth += (widthTarget - smoothedWidth) * a;
        smoothedTrim += (trimTarget - smoothedTrim) * a;

        // The plain path applies only the crossfade and the gate gain. Clearing the DC blockers
        // every sample means a switch to the full path starts them from zero.
        if (!fullPath) {
            float l = left[i];
            float r = right[i];
            crossfade(l, r, fs);
            leftOut[i] = gain * l;
            rightOut[i] = gain * r;
            lastOutput = {leftOut[i], rightOut[i]};
            clearDcBlockers();
            peakLevel = std::max({peakLevel, std::fabs(leftOut[i]), std::fabs(rightOut[i])});
            continue;
        }

        const double w = smoothedWarmth;
        const double s = smoothedWidth;
        const double g = smoothedTrim;

        const double l = left[i];
        const double r = right[i];
        const double mid = (l + r) / 2.0;
        // Width s scales only the side. s = 0 makes the signal mono; with l = 1, r = 0 and s = 2
        // the channels become 1.5 and -0.5.
        const double side = (l - r) / 2.0 * s;
        std::array<double, 2> channel{mid + side, mid - side};

        // Drive runs from 1 (no warmth) to 4 (full warmth).
        const double drive = 1.0 + 3.0 * w;
        for (std::size_t c = 0; c < 2; ++c) {
            double x = channel[c];
            if (!std::isfinite(x)) {
                x = 0.0;
                dcInput[c] = 0.0;
                dcOutput[c] = 0.0;
            }
            // A first-order DC blocker: y = x − previous x + pole·previous y.
            const double y = x - dcInput[c] + pole * dcOutput[c];
            dcInput[c] = x;
            dcOutput[c] = flushTiny(y);
            const double t = saturators[c].tick(drive * y);
            // Dry y and saturated t are blended by w. At w = 1 the output is t/2.2 times the trim;
            // at the default 0.3 it is 0.7·y + t·0.3/1.36.
            channel[c] = (y * (1.0 - w) + t * w / (1.0 + 1.2 * w)) * g;
        }

        crossfade(channel[0], channel[1], fs);

        // A runaway after processing mutes exactly as an input fault does, but clears the state
        // unconditionally, and this sample is zeroed.
        if (isFault(channel[0]) || isFault(channel[1])) {
            muteCount = 0;
            fadeGain = 0.0f;
            publishMuted(true, position + i);
            clearDcBlockers();
            clearSaturators();
            crossfadeRemaining = 0;
            channel = {0.0, 0.0};
        }

        // The limiter gain comes from the louder channel and is applied to both, so the ratio
        // between the channels is kept.
        const double peak = std::max(std::fabs(channel[0]), std::fabs(channel[1]));
        if (peak > kLimiterKnee) {
            const double excess = peak - kLimiterKnee;
            const double scale = (kLimiterKnee + kLimiterHeadroom * excess / (excess + kLimiterHeadroom)) / peak;
            channel[0] *= scale;
            channel[1] *= scale;
        }

        // The gate gain is applied after the limiter, so a fade-in scales the already limited
        // signal.
        leftOut[i] = static_cast<float>(gain * channel[0]);
        rightOut[i] = static_cast<float>(gain * channel[1]);
        lastOutput = {leftOut[i], rightOut[i]};
        peakLevel = std::max({peakLevel, std::fabs(leftOut[i]), std::fabs(rightOut[i])});
    }
}

}  // namespace ov25
