#pragma once
// The local pin indices of the Glide module (through the module's pin map): the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

#include "modules/shared/DaxelBlock.h"

namespace ov25 {
struct DaxelGlidePins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Glide";
    static constexpr int pitchIn = glidePin(0);        // audio in: note pitch, SE volts
    static constexpr int gateIn = glidePin(1);         // audio in: gate, held above 0.5
    static constexpr int moduleOnIn = glidePin(2);     // float in: module on
    static constexpr int glideSwitchIn = glidePin(3);  // float in: glide switch
    static constexpr int pitchOut = glidePin(4);       // audio out: glided pitch
    static constexpr int voiceIdIn = glidePin(5);      // int in: voice id, keeps the voice's glide memory
    static constexpr int glideModeIn = glidePin(kDaxelPinBase + 81);  // float in: block parameter 81 "GLIDE MODE"
    static constexpr int glideTimeIn = glidePin(kDaxelPinBase + 82);  // float in: block parameter 82 "GLIDE TIME", ms
};

}  // namespace ov25
