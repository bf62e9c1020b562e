#pragma once
// The local pin indices of the Legacy Carrier module: the naive oscillator's
// pins and the mute switch the carrier adds. The one place its pins are
// numbered, read by the module's registration and by every host patch that
// wires it.

#include "modules/voice/OscillatorNaivePins.h"

namespace ov25 {
struct LegacyCarrierGuardPins : OscillatorNaivePins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Legacy Carrier";
    static constexpr int mute = 6;  // float in: muted above 0.5
};

}  // namespace ov25
