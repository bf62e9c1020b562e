/*
 * Mutes four audio channels with one float control and, when not muted, copies each input sample
 * to its output unless it is non-finite or at least 1000000 in magnitude, in which case it writes
 * 0. onSetPins sets each output's streaming and the module's sleep from the mute and the inputs,
 * and installs run as the sub-process that does the per-sample work.
 */
#include "modules/voice/DaxelLegacyFxGate.h"
#include "modules/voice/DaxelLegacyFxGatePins.h"

#include <algorithm>
#include <cmath>

namespace ov25 {
DaxelLegacyFxGate::DaxelLegacyFxGate()
{
    for (int c = 0; c < kChannels; ++c)
        initializePin(DaxelLegacyFxGatePins::input + c, inputs[static_cast<std::size_t>(c)]);
    initializePin(DaxelLegacyFxGatePins::mute, mute);
    for (int c = 0; c < kChannels; ++c)
        initializePin(DaxelLegacyFxGatePins::output + c, outputs[static_cast<std::size_t>(c)]);
}

void DaxelLegacyFxGate::onSetPins()
{
    // A NaN mute counts as muted for streaming, while run passes the signal for it.
    const bool open = mute.getValue() < 0.5f;
    bool anyStreaming = false;
    for (int c = 0; c < kChannels; ++c) {
        const bool streaming = open && inputs[static_cast<std::size_t>(c)].isStreaming();
        outputs[static_cast<std::size_t>(c)].setStreaming(streaming);
        anyStreaming = anyStreaming || streaming;
    }
    setSubProcess(&DaxelLegacyFxGate::run);
    // The module sleeps only when no output streams, that is when the mute is not below 0.5 or no
    // input streams.
    setSleep(!anyStreaming);
}

void DaxelLegacyFxGate::run(int sampleFrames)
{
    const bool muted = mute.getValue() > 0.5f;
    for (int c = 0; c < kChannels; ++c) {
        float* out = outputs[static_cast<std::size_t>(c)].getBuffer();
        if (muted) {
            std::fill(out, out + sampleFrames, 0.0f);
            continue;
        }
        const float* in = inputs[static_cast<std::size_t>(c)].getBuffer();
        // A sample of 2000000 or infinity is written as 0, while -999999 passes unchanged.
        for (int i = 0; i < sampleFrames; ++i)
            out[i] = (std::isfinite(in[i]) && std::fabs(in[i]) < 1000000.0f) ? in[i] : 0.0f;
    }
}

}  // namespace ov25
