#pragma once
// Portamento of the voice pitch: a one-pole glide, on every pitch change or only
// between held (legato) notes.

#include <cstdint>

#include "platform/gmpi/MpBase2.h"

namespace ov25 {
class DaxelGlide final : public gmpi::MpBase2
{
public:
    DaxelGlide();
    void onSetPins() override;
    void run(int sampleFrames);

private:
    gmpi::AudioInPin pitchIn;
    gmpi::AudioInPin gateIn;
    gmpi::FloatInPin moduleOnIn;
    gmpi::FloatInPin glideSwitchIn;
    gmpi::AudioOutPin pitchOut;
    gmpi::IntInPin voiceIdIn;
    gmpi::FloatInPin glideModeIn;  // block parameter 81 "GLIDE MODE"
    gmpi::FloatInPin glideTimeIn;  // block parameter 82 "GLIDE TIME", ms

    double glidePitch = 0.5;
    bool hasPitch = false;
    bool gateHeld = false;
    std::int32_t voiceId = 0;
};

}  // namespace ov25
