#include "modules/voice/DaxelGlide.h"
#include "dsp/primitives/OnePole.h"
#include "modules/voice/DaxelGlidePins.h"
#include "modules/shared/HostValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/shared/DaxelBlock.h"
#include "modules/shared/HostSampleRate.h"

namespace ov25 {
namespace {
constexpr int kParamGlideMode = 81;
constexpr int kParamGlideTime = 82;

// A gate above this counts as held.
constexpr float kGateThreshold = 0.001f;
// Glide times at or below this (ms) do not glide.
constexpr float kShortestGlideMs = 0.1f;

}  // namespace

DaxelGlide::DaxelGlide()
{
    initializePin(DaxelGlidePins::pitchIn, pitchIn);
    initializePin(DaxelGlidePins::gateIn, gateIn);
    initializePin(DaxelGlidePins::moduleOnIn, moduleOnIn);
    initializePin(DaxelGlidePins::glideSwitchIn, glideSwitchIn);
    initializePin(DaxelGlidePins::pitchOut, pitchOut);
    initializePin(DaxelGlidePins::voiceIdIn, voiceIdIn);
    initializePin(DaxelGlidePins::glideModeIn, glideModeIn);
    initializePin(DaxelGlidePins::glideTimeIn, glideTimeIn);
}

void DaxelGlide::onSetPins()
{
    // A recycled voice never glides from the previous voice's pitch.
    if (voiceIdIn.getValue() != voiceId) {
        voiceId = voiceIdIn.getValue();
        hasPitch = false;
        gateHeld = false;
    }

    const float mode = glideModeIn.getValue();
    const float timeMs = glideTimeIn.getValue();
    const bool live = moduleOnIn.getValue() > 0.0f && glideSwitchIn.getValue() > 0.5f && std::isfinite(mode)
                      && mode > 0.5f && std::isfinite(timeMs) && timeMs > kShortestGlideMs;
    const bool streaming = live || pitchIn.isStreaming();
    pitchOut.setStreaming(streaming);
    setSubProcess(&DaxelGlide::run);
    setSleep(!streaming);
}

void DaxelGlide::run(int sampleFrames)
{
    const int mode = truncatedOrZero(glideModeIn.getValue());
    const float timeValue = glideTimeIn.getValue();
    const double timeMs = std::isfinite(timeValue) ? static_cast<double>(timeValue) : 0.0;
    const bool gliding = mode != 0 && glideSwitchIn.getValue() > 0.5f && timeMs > kShortestGlideMs;

    const float* pitch = pitchIn.getBuffer();
    const float* gate = gateIn.getBuffer();
    float* out = pitchOut.getBuffer();

    // Module off: the pitch passes unchanged and the glide memory follows it.
    if (!(moduleOnIn.getValue() > 0.0f)) {
        if (hasPitch && sampleFrames > 0)
            glidePitch = sanitisePitch(pitch[sampleFrames - 1]);
        gateHeld = false;
        std::memcpy(out, pitch, static_cast<std::size_t>(sampleFrames) * sizeof(float));
        return;
    }

    if (!gliding) {
        for (int n = 0; n < sampleFrames; ++n) {
            const float x = sanitisePitch(pitch[n]);
            gateHeld = gate[n] > kGateThreshold;
            glidePitch = x;
            hasPitch = true;
            out[n] = x;
        }
        return;
    }

    // T is the time constant in milliseconds.
    const double fs = static_cast<double>(saneSampleRate(getSampleRate()));
    const double c = orvane::onePoleTimeConstant(timeMs * 0.001, fs);
    for (int n = 0; n < sampleFrames; ++n) {
        const double x = sanitisePitch(pitch[n]);
        const bool g = gate[n] > kGateThreshold;
        // Mode 1 glides while a note is held over into the next one and after
        // the gate falls; a gate that has just risen starts at its own pitch.
        const bool held = g ? gateHeld : true;
        gateHeld = g;
        if (hasPitch && (mode != 1 || held)) {
            glidePitch += (x - glidePitch) * c;
        } else {
            hasPitch = true;
            glidePitch = x;
        }
        out[n] = static_cast<float>(glidePitch);
    }
}

}  // namespace ov25
