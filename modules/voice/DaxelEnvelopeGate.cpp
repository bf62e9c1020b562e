/*
 * Copies its input signal to the output while the gate pin is above 0.5, and otherwise fills the
 * output with 0.1. The output streams, and the module stays awake, only while the gate is open and
 * the input is streaming.
 */
#include "modules/voice/DaxelEnvelopeGate.h"
#include "modules/voice/DaxelEnvelopeGatePins.h"

#include <algorithm>
#include <cstring>

namespace ov25 {
namespace {
constexpr float kClosedLevel = 0.1f;  // 1 V
}

DaxelEnvelopeGate::DaxelEnvelopeGate()
{
    initializePin(DaxelEnvelopeGatePins::signal, signal);
    initializePin(DaxelEnvelopeGatePins::gate, gate);
    initializePin(DaxelEnvelopeGatePins::output, output);
}

void DaxelEnvelopeGate::onSetPins()
{
    const bool streaming = gate.getValue() > 0.5f && signal.isStreaming();
    output.setStreaming(streaming);
    setSubProcess(&DaxelEnvelopeGate::run);
    setSleep(!streaming);
}

void DaxelEnvelopeGate::run(int sampleFrames)
{
    float* out = output.getBuffer();
    // The gate is read once per block, so a change applies to the whole block.
    if (gate.getValue() > 0.5f)
        std::memcpy(out, signal.getBuffer(), static_cast<std::size_t>(sampleFrames) * sizeof(float));
    else
        std::fill(out, out + sampleFrames, kClosedLevel);
}

}  // namespace ov25
