/*
 * Gates five audio channels together and echoes control A on a float output. The channels pass
 * unchanged unless both controls are at 0.5 or more, and then every output is zeroed. onSetPins
 * updates the echo, sets each output's streaming from the gate and its input, and installs run as
 * the sub-process. run then copies or zeroes each whole channel per block.
 */
#include "modules/voice/DaxelLegacyGlobalSleep.h"
#include "modules/voice/DaxelLegacyGlobalSleepPins.h"

#include <algorithm>
#include <cstring>

namespace ov25 {
DaxelLegacyGlobalSleep::DaxelLegacyGlobalSleep()
{
    for (int c = 0; c < kChannels; ++c)
        initializePin(DaxelLegacyGlobalSleepPins::input + c, inputs[static_cast<std::size_t>(c)]);
    initializePin(DaxelLegacyGlobalSleepPins::controlA, controlA);
    initializePin(DaxelLegacyGlobalSleepPins::controlB, controlB);
    for (int c = 0; c < kChannels; ++c)
        initializePin(DaxelLegacyGlobalSleepPins::output + c, outputs[static_cast<std::size_t>(c)]);
    initializePin(DaxelLegacyGlobalSleepPins::echoA, echoA);
}

bool DaxelLegacyGlobalSleep::isOpen() const noexcept
{
    // A NaN control fails its comparison and counts as on, so control A being NaN with control B
    // at 1 closes the gate.
    return controlB.getValue() < 0.5f || controlA.getValue() < 0.5f;
}

void DaxelLegacyGlobalSleep::onSetPins()
{
    if (controlA.getValue() != echoA.getValue())
        echoA.setValue(controlA.getValue());

    const bool open = isOpen();
    bool anyStreaming = false;
    for (int c = 0; c < kChannels; ++c) {
        const bool streaming = open && inputs[static_cast<std::size_t>(c)].isStreaming();
        outputs[static_cast<std::size_t>(c)].setStreaming(streaming);
        anyStreaming = anyStreaming || streaming;
    }
    setSubProcess(&DaxelLegacyGlobalSleep::run);
    // Sleeps when the gate is closed or when no input streams.
    setSleep(!anyStreaming);
}

void DaxelLegacyGlobalSleep::run(int sampleFrames)
{
    const bool open = isOpen();
    const auto frames = static_cast<std::size_t>(sampleFrames);
    for (int c = 0; c < kChannels; ++c) {
        float* out = outputs[static_cast<std::size_t>(c)].getBuffer();
        if (open)
            std::memcpy(out, inputs[static_cast<std::size_t>(c)].getBuffer(), frames * sizeof(float));
        else
            std::fill(out, out + sampleFrames, 0.0f);
    }
}

}  // namespace ov25
