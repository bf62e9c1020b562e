#pragma once
// Passes a control signal while its gate is on and holds 0.1 (1 V) otherwise.

#include "platform/gmpi/MpBase2.h"

namespace ov25 {
class DaxelEnvelopeGate final : public gmpi::MpBase2
{
public:
    DaxelEnvelopeGate();
    void onSetPins() override;
    void run(int sampleFrames);

private:
    gmpi::AudioInPin signal;
    gmpi::FloatInPin gate;
    gmpi::AudioOutPin output;
};

}  // namespace ov25
