#pragma once
// Selects one of a voice's two stereo signals: the first pair unchanged, or the
// second pair scaled by two level inputs and a fixed gain of 40 x sqrt(2) and
// panned with a constant-power law.

#include "platform/gmpi/MpBase2.h"

namespace ov25 {
class DaxelStereoBranch final : public gmpi::MpBase2
{
public:
    DaxelStereoBranch();
    void onSetPins() override;
    void run(int sampleFrames);

private:
    gmpi::AudioInPin firstLeft, firstRight, secondLeft, secondRight;
    gmpi::AudioInPin levelA, levelB, pan;
    gmpi::FloatInPin mode;
    gmpi::AudioOutPin outLeft, outRight;
};

}  // namespace ov25
