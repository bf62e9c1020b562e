#pragma once
// The legacy oscillator as the host patch uses it: a mute input above 0.5
// silences it and lets it sleep until the next pin event.

#include "modules/voice/OscillatorNaive.h"

namespace ov25 {
class LegacyCarrierGuard final : public OscillatorNaive
{
public:
    LegacyCarrierGuard();
    void onSetPins() override;
    void silence(int sampleFrames);

private:
    gmpi::FloatInPin mute_;  // 6 muted above 0.5
};

}  // namespace ov25
