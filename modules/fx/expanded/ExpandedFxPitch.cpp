// Pitch (type 16): windowed multi-head pitch shifting of the slot's input history.
// Modes: 0 "Pitch Shift" (up to four voices at 1..4 x SHIFT), 1 "Chromatic Harmony"
// (the same voices, the unshifted one included), 2 "Diatonic Harmony" (voices STEPS
// scale degrees apart above the tracked input note), 3 "Octaver" (-12, -24, +12, +24
// from left to right), 4 "Micro Detune" and 5 "Doubler" (two slightly detuned,
// toned and fed-back voices, the doubler with a short doubling tap), 6 "Crystal Echo"
// (the reverse pitch cloud, up to two more pitched voices, a plate reverb, width).
//
// The shifter (pitch) reads each voice through two heads half a window apart, or
// four a quarter apart with cubic reads on, under sin^2 windows that sum to a
// constant; each head's delay sweeps the window at the rate that shifts by the
// voice's interval. Shifting up reads through the band-limited pitch kernel.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxPitch.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/FxPitchKernel.h"
#include "modules/fx/expanded/HarmonyScale.h"

namespace orvane {

using fx_signal::applyWidth;
using fx_signal::limitSample;
using fx_signal::limitState;
using fx_signal::wrapPhase;

namespace {

enum PitchControl : int
{
    kShift = 0,
    kVoices = 1,
    kDetune = 2,
    kWindow = 3,
    kRoot = 4,
    kScale = 5,
    kFeedback = 6
};
enum PitchDetail : int
{
    kBalance = 4,
    kReverb = 7,
    kReverbDecay = 8,
    kWidth = 11,
    kDetuneOffsetA = 12,
    kDetuneOffsetB = 13,
    kTone = 14,
    kMotionDepth = 15,
    kMotionRate = 16,
    kMicroDelayA = 17,
    kMicroDelayB = 18,
    kLowCut = 19,
};

constexpr int kModeShift = 0;
constexpr int kModeDiatonic = 2;
constexpr int kModeOctaver = 3;
constexpr int kModeDetune = 4;
constexpr int kModeDoubler = 5;
constexpr int kModeCrystal = 6;

constexpr double kStaggeredPhases[4] = {0.07, 0.37, 0.61, 0.83};
constexpr float kOctaves[4] = {-12.0f, -24.0f, 12.0f, 24.0f};
// The crystal echo's reverb: the plate shape of the spatial reverb network.
constexpr int kCrystalReverbMode = 2;
constexpr int kSpaceSize = 1;
constexpr int kSpacePredelay = 5;

constexpr float kPiF = std::numbers::pi_v<float>;
constexpr float kSqrt2 = std::numbers::sqrt2_v<float>;

// A read whose delay sweeps a window of u frames moves at 1 - ratio frames per frame:
// the head's phase in the window steps by that over u.
double voicePhaseStep(float semitones, float windowMs, double sampleRate) noexcept
{
    return (1.0 - std::exp2(static_cast<double>(semitones) / 12.0))
           / (static_cast<double>(windowMs) * sampleRate / 1000.0);
}

}  // namespace

void ExpandedFxPitch::prepare(double sampleRate)
{
    (void)FxPitchKernel::table();
    tracker.prepare(sampleRate);
    reverseCloud.prepare(sampleRate);
    const ExpandedFxParameters space = expandedFxDefaults(static_cast<int>(FxType::Space));
    std::copy_n(space.controls.begin(), spaceDefaultControls.size(), spaceDefaultControls.begin());
    std::copy_n(space.detail.begin(), spaceDefaultDetail.size(), spaceDefaultDetail.begin());
    spaceDefaultControls[kSpaceSize] = 65.0f;
    spaceDefaultControls[kSpacePredelay] = 0.0f;
}

void ExpandedFxPitch::reset(bool staggeredVoices) noexcept
{
    for (std::size_t v = 0; v < voicePhases.size(); ++v)
        voicePhases[v] = staggeredVoices ? kStaggeredPhases[v] : 0.0;
    tracker.reset();
    reverseCloud.reset();
    toneCoefficient = 0.0f;
    lowCutCoefficient = 0.0f;
    toneLowpass = {};
    lowCutState = {};
}

// ---- the shifter and its helpers ---------------------------------------------------

float ExpandedFx::pitch(int rowIndex, int voice, float semitones, float windowMs, float delayMs) const noexcept
{
    const double ratio = std::exp2(static_cast<double>(semitones) / 12.0);
    const double phase = pitchState.voicePhases[static_cast<std::size_t>(voice)];
    const auto rate = static_cast<float>(sampleRate);
    const double window = std::max(windowMs * rate / 1000.0f, 32.0f);
    const double extra = delayMs * rate / 1000.0f;

    // Reading faster than real time folds everything above 0.45 / ratio of the rate:
    // such reads go through a kernel whose pass band stops below it.
    const bool kernel = ratio > 1.02;
    const int level = kernel ? FxPitchKernel::levelForRatio(ratio) : 0;
    const FxPitchKernel::Table& table = FxPitchKernel::table();
    const auto head = [&](double position) noexcept -> float {
        if (!kernel)
            return read(rowIndex, position);
        const std::int32_t length = historyLength();
        if (!std::isfinite(position) || length < 3)
            return 0.0f;
        const double clamped = std::min(position, static_cast<double>(length - 3));
        std::int32_t newest = 0;
        const FxPitchKernel::Phase& taps = FxPitchKernel::taps(table, level, clamped, newest);
        // All 16 samples written and side by side in the row: one straight run.
        std::int32_t start = writeIndex - newest;
        if (start < 0)
            start += length;
        if (newest - (FxPitchKernel::kTaps - 1) >= 0 && newest < filledCount && start + FxPitchKernel::kTaps <= length)
            return FxPitchKernel::apply(taps, history[static_cast<std::size_t>(rowIndex)].data() + start);
        return FxPitchKernel::read(table, level, clamped,
                                   [this, rowIndex](std::int32_t j) noexcept { return readInteger(rowIndex, j); });
    };

    if (parameters.cubicReads) {
        // Four heads a quarter window apart: their sin^2 windows sum to 2.
        float sum = 0.0f;
        for (int h = 0; h < 4; ++h) {
            const double a = wrapPhase(phase + h / 4.0);
            const float w = std::sin(kPiF * static_cast<float>(a));
            sum += w * w * head(a * window + 12.0 + extra);
        }
        return 0.5f * sum;
    }
    // Two heads half a window apart: their sin^2 windows sum to 1. The kernel reaches
    // 8 frames newer than its position, so its heads sit further back.
    const double a1 = phase;
    const double a2 = wrapPhase(phase + 0.5);
    const double offset = kernel ? 12.0 : 4.0;
    const float w1 = std::sin(kPiF * static_cast<float>(a1));
    const float w2 = std::sin(kPiF * static_cast<float>(a2));
    return w1 * w1 * head(a1 * window + offset + extra) + w2 * w2 * head(a2 * window + offset + extra);
}

void ExpandedFx::advancePitchVoice(int voice, float semitones, float windowMs) noexcept
{
    double& phase = pitchState.voicePhases[static_cast<std::size_t>(voice)];
    const double next = phase + voicePhaseStep(semitones, windowMs, sampleRate);
    phase = std::isfinite(next) ? wrapPhase(next) : 0.0;
}

void ExpandedFx::trackPitch(float x) noexcept { pitchState.tracker.push(x); }

float ExpandedFx::harmonyInterval(int voice) const noexcept
{
    return HarmonyScale::interval(pitchState.tracker.trackedNote(), controls[kShift], controls[kRoot], controls[kScale],
                                  voice);
}

// ---- the algorithm ------------------------------------------------------------------

void ExpandedFx::harmony(float& left, float& right) noexcept
{
    ExpandedFxPitch& state = pitchState;
    const int mode = parameters.mode;
    const float windowMs = controls[kWindow];

    if (mode == kModeDetune || mode == kModeDoubler) {
        const float detune = controls[kDetune];
        const float tone = detail[kTone];
        const float lowCut = detail[kLowCut];
        const float balance = detail[kBalance];
        const float width = detail[kWidth];
        const float motionDepth = detail[kMotionDepth];
        const std::array<float, 2> offsets{detail[kDetuneOffsetA], detail[kDetuneOffsetB]};
        const std::array<float, 2> microDelays{detail[kMicroDelayA], detail[kMicroDelayB]};

        // Nothing to detune, delay, tone or balance: the frame passes exactly.
        if (mode == kModeDetune && detune < 1e-5f
            && microDelays[0] + microDelays[1] + motionDepth + std::fabs(offsets[0]) + std::fabs(offsets[1]) < 1e-5f
            && tone >= 13999.0f && lowCut <= 20.001f && std::fabs(balance - 50.0f) < 1e-4f && width >= 99.999f)
            return;

        if (sampleCounter % 32 == 0) {
            const double fs = sampleRate;
            state.toneCoefficient = static_cast<float>(
                1.0 - std::exp(-2.0 * std::numbers::pi * std::min(0.45 * fs, static_cast<double>(tone)) / fs));
            state.lowCutCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * lowCut / fs));
        }

        // Voice A plays on the left, B on the right; each swings on its own LFO.
        static constexpr double kMotionRates[2] = {1.0, 0.731};
        static constexpr double kMotionOffsets[2] = {0.0, 1.937};
        static constexpr float kDetuneSigns[2] = {-1.0f, 1.0f};
        const std::array<float, 2> dry{left, right};
        std::array<float, 2> out{};
        for (int v = 0; v < 2; ++v) {
            const auto i = static_cast<std::size_t>(v);
            const auto motion = static_cast<float>(
                std::sin(2.0 * std::numbers::pi * secondLfoPhase * kMotionRates[i] + kMotionOffsets[i]));
            const float s = (kDetuneSigns[i] * detune + offsets[i] + motionDepth * motion) * 0.01f;
            const float m = microDelays[i];

            float y = dry[i];
            if (std::fabs(s) >= 1e-4f) {
                y = pitch(v, v, s, windowMs, m);
                if (mode == kModeDetune && m < 1e-4f)  // a detune from nothing fades in from the dry sound
                    y = dry[i] + (y - dry[i]) * std::min(std::fabs(s) / 0.02f, 1.0f);
            } else if (m >= 1e-4f) {
                y = read(v, static_cast<double>(m) * sampleRate / 1000.0);
            }
            advancePitchVoice(v, s, windowMs);
            if (mode == kModeDoubler) {
                const float tapMs = v == 0 ? m + 18.0f : m + 27.0f - 9.0f;
                y = 0.75f * y + 0.25f * read(v, static_cast<double>(tapMs) * sampleRate / 1000.0);
            }

            auto& lowpass = state.toneLowpass[i];
            lowpass[0] = limitState(lowpass[0] + state.toneCoefficient * (y - lowpass[0]));
            lowpass[1] = limitState(lowpass[1] + state.toneCoefficient * (lowpass[0] - lowpass[1]));
            const float z = tone >= 19999.0f ? y : lowpass[1];
            state.lowCutState[i] =
                limitState(state.lowCutState[i] + state.lowCutCoefficient * (z - state.lowCutState[i]));
            out[i] = z - state.lowCutState[i];

            float& stored = history[i][static_cast<std::size_t>(writeIndex)];
            stored = limitSample(stored + out[i] * controls[kFeedback] * 0.01f);
        }

        const float theta = balance * 0.01f * (kPiF / 2.0f);
        left = out[0] * kSqrt2 * std::cos(theta);
        right = out[1] * kSqrt2 * std::sin(theta);
        applyWidth(left, right, width);
        secondLfoPhase = wrapPhase(secondLfoPhase + static_cast<double>(detail[kMotionRate]) / sampleRate);
        return;
    }

    if (mode == kModeCrystal) {
        state.reverseCloud.process(left, right, controls, detail, parameters.cubicReads);
        const float voices = std::round(controls[kVoices]);
        for (int v = 2; v < 4 && voices > static_cast<float>(v); ++v) {
            const float s = static_cast<float>(v + 1) * controls[kShift];
            left += 0.25f * pitch(0, v, s, windowMs, 0.0f);
            right += 0.25f * pitch(1, v, s, windowMs, 0.0f);
            advancePitchVoice(v, s, windowMs);
        }

        // The reverb borrows Space's second network, idle while Pitch runs.
        state.spaceDefaultControls[0] = detail[kReverbDecay];
        float wetLeft = left;
        float wetRight = right;
        spaceState.reverbs[1].process(wetLeft, wetRight, state.spaceDefaultControls, kCrystalReverbMode,
                                      parameters.cubicReads, state.spaceDefaultDetail);
        const float theta = detail[kReverb] * 0.01f * (kPiF / 2.0f);
        const float dryGain = std::cos(theta);
        const float wetGain = std::sin(theta);
        left = left * dryGain + wetLeft * wetGain;
        right = right * dryGain + wetRight * wetGain;
        applyWidth(left, right, detail[kWidth]);
        return;
    }

    // Modes 0..3: up to four voices panned evenly from left to right.
    const int n = static_cast<int>(std::clamp(std::round(controls[kVoices]), 1.0f, 4.0f));
    if (mode == kModeDiatonic)
        trackPitch((left + right) / 2.0f);
    float sumLeft = 0.0f;
    float sumRight = 0.0f;
    for (int i = 0; i < n; ++i) {
        float s = controls[kShift] * static_cast<float>(i + 1);
        if (mode == kModeDiatonic)
            s = harmonyInterval(i);
        else if (mode == kModeOctaver)
            s = kOctaves[i];

        float e = left;
        float f = right;
        if (mode != kModeShift || std::fabs(s) >= 1e-4f) {
            e = pitch(0, i, s, windowMs, 0.0f);
            f = pitch(1, i, s, windowMs, 0.0f);
        }
        advancePitchVoice(i, s, windowMs);
        const float pan = n == 1 ? 0.0f : 2.0f * static_cast<float>(i) / static_cast<float>(n - 1) - 1.0f;
        sumLeft += (1.0f - 0.5f * pan) * e / static_cast<float>(n);
        sumRight += (1.0f + 0.5f * pan) * f / static_cast<float>(n);
    }
    left = sumLeft;
    right = sumRight;
}

}  // namespace orvane
