#pragma once
// The local pin indices of the Analog Filter module (through the module's pin map): the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

#include "modules/shared/DaxelBlock.h"

namespace ov25 {
struct DaxelAnalogFilterPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Analog Filter";
    static constexpr int audioLeft = filterPin(0);         // audio in: left
    static constexpr int audioRight = filterPin(1);        // audio in: right
    static constexpr int detectA = filterPin(2);           // audio in: stereo detection, first channel
    static constexpr int detectB = filterPin(3);           // audio in: stereo detection, second channel
    static constexpr int cutoff = filterPin(4);            // audio in: cutoff, pitch volts
    static constexpr int resonanceA = filterPin(5);        // audio in: resonance
    static constexpr int processOn = filterPin(6);         // float in: processing on at 0.5 and above
    static constexpr int cutoffModulation = filterPin(7);  // audio in: cutoff modulation, three octaves per unit
    static constexpr int resonanceB = filterPin(8);        // audio in: resonance, second input
    static constexpr int outLeft = filterPin(9);           // audio out: left
    static constexpr int outRight = filterPin(10);         // audio out: right
    static constexpr int moduleOn = filterPin(11);  // float in: module on above 0; every value resets the voice state
    static constexpr int envelope = filterPin(12);  // audio in: envelope part of the cutoff
    static constexpr int highPassPitch = filterPin(13);    // audio in: high-pass cutoff, pitch volts
    static constexpr int response = filterPin(14);         // int in: state-variable response
    static constexpr int driveModulation = filterPin(15);  // audio in: drive modulation
};

}  // namespace ov25
