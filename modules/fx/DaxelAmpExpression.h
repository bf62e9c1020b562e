#pragma once
// Copies one audio input, or forms the multiply-add b (1 + c) + d of three others.

#include "platform/gmpi/MpBase2.h"

namespace ov25 {
class DaxelAmpExpression final : public gmpi::MpBase2
{
public:
    DaxelAmpExpression();
    void onSetPins() override;
    void run(int sampleFrames);

private:
    gmpi::AudioInPin a, b, c, d;
    gmpi::FloatInPin mode;
    gmpi::AudioOutPin output;
};

}  // namespace ov25
