/*
 * Routes one of a voice's two stereo pairs to the output, chosen by the mode pin being above 0.5.
 * onSetPins streams the outputs only while the chosen pair streams, and lets the module sleep
 * otherwise. run copies the first pair unchanged, or scales the second by level A times level B
 * times kBranchGain and pans it: once per block when no control pin streams, else sample by
 * sample.
 */
#include "modules/voice/DaxelStereoBranch.h"
#include "modules/voice/DaxelStereoBranchPins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov25 {
namespace {
constexpr double kBranchGain = 56.5685424949238;  // 40 x sqrt(2)

// A negative or NaN level counts as 0.
double level(float value) noexcept { return value > 0.0f ? static_cast<double>(value) : 0.0; }

struct PanGains
{
    double left;
    double right;
};

// Position = twice the pan input, limited to [-1, 1]; a NaN pan is the centre.
PanGains panGains(float panValue) noexcept
{
    // The squares of the two gains always sum to 2, which keeps the power constant. At the centre
    // both gains are 1. Pan 0.25 gives p = 0.5, so left is sqrt(0.5) ≈ 0.707 and right is
    // sqrt(1.5) ≈ 1.225. Pan at or beyond ±0.5 puts everything on one side at sqrt(2).
    double p = std::isnan(panValue) ? 0.0 : std::clamp(2.0 * static_cast<double>(panValue), -1.0, 1.0);
    return {std::sqrt(1.0 - p), std::sqrt(1.0 + p)};
}
}  // namespace

DaxelStereoBranch::DaxelStereoBranch()
{
    initializePin(DaxelStereoBranchPins::firstLeft, firstLeft);
    initializePin(DaxelStereoBranchPins::firstRight, firstRight);
    initializePin(DaxelStereoBranchPins::secondLeft, secondLeft);
    initializePin(DaxelStereoBranchPins::secondRight, secondRight);
    initializePin(DaxelStereoBranchPins::levelA, levelA);
    initializePin(DaxelStereoBranchPins::levelB, levelB);
    initializePin(DaxelStereoBranchPins::pan, pan);
    initializePin(DaxelStereoBranchPins::mode, mode);
    initializePin(DaxelStereoBranchPins::outLeft, outLeft);
    initializePin(DaxelStereoBranchPins::outRight, outRight);
}

void DaxelStereoBranch::onSetPins()
{
    // This uses the same threshold as run, so streaming follows the pair that run actually
    // outputs.
    const bool second = mode.getValue() > 0.5f;
    const bool streaming = second ? (secondLeft.isStreaming() || secondRight.isStreaming())
                                  : (firstLeft.isStreaming() || firstRight.isStreaming());
    outLeft.setStreaming(streaming);
    outRight.setStreaming(streaming);
    setSubProcess(&DaxelStereoBranch::run);
    setSleep(!streaming);
}

void DaxelStereoBranch::run(int sampleFrames)
{
    float* left = outLeft.getBuffer();
    float* right = outRight.getBuffer();
    const auto frames = static_cast<std::size_t>(sampleFrames);

    // The test is written as not-greater-than, so a NaN mode selects the first pair here, just as
    // it does in onSetPins.
    if (!(mode.getValue() > 0.5f)) {
        std::memcpy(left, firstLeft.getBuffer(), frames * sizeof(float));
        std::memcpy(right, firstRight.getBuffer(), frames * sizeof(float));
        return;
    }

    const float* inLeft = secondLeft.getBuffer();
    const float* inRight = secondRight.getBuffer();
    const float* a = levelA.getBuffer();
    const float* b = levelB.getBuffer();
    const float* position = pan.getBuffer();

    if (!levelA.isStreaming() && !levelB.isStreaming() && !pan.isStreaming()) {
        // Static levels and pan: gains from the first sample of the stretch.
        const double gain = level(a[0]) * kBranchGain * level(b[0]);
        const PanGains g = panGains(position[0]);
        for (int i = 0; i < sampleFrames; ++i) {
            left[i] = static_cast<float>(gain * inLeft[i] * g.left);
            right[i] = static_cast<float>(gain * inRight[i] * g.right);
        }
        return;
    }

    // A streaming pin can change on every sample, so both gains are recomputed per frame.
    for (int i = 0; i < sampleFrames; ++i) {
        const double gain = level(a[i]) * kBranchGain * level(b[i]);
        const PanGains g = panGains(position[i]);
        left[i] = static_cast<float>(gain * inLeft[i] * g.left);
        right[i] = static_cast<float>(gain * inRight[i] * g.right);
    }
}

}  // namespace ov25
