#pragma once
// The local pin indices of the Motion module (through the module's pin map): the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

#include "modules/shared/DaxelBlock.h"

namespace ov25 {
struct DaxelMotionPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Motion";
    static constexpr int blendOut = motionPin(0);         // audio out x4: X/Y blend corners (0,0), (1,0), (0,1), (1,1)
    static constexpr int destinationOut = motionPin(4);   // audio out x6: destinations 2..7 (below)
    static constexpr int cutoffOut = destinationOut + 0;  // audio out: cutoff modulation
    static constexpr int resonanceOut = destinationOut + 1;     // audio out: resonance modulation
    static constexpr int panOut = destinationOut + 2;           // audio out: voice pan
    static constexpr int fmDepthOut = destinationOut + 3;       // audio out: FM depth
    static constexpr int chorusMixOut = destinationOut + 4;     // audio out: chorus mix modulation
    static constexpr int dimensionMixOut = destinationOut + 5;  // audio out: dimension mix modulation
    static constexpr int enableOut = motionPin(10);             // audio out: enable ramp
    static constexpr int trimOut = motionPin(11);               // audio out: output trim
    static constexpr int vibratoOut = motionPin(12);            // audio out: vibrato, pitch volts
    static constexpr int saturationOut = motionPin(13);         // audio out: drive modulation
    static constexpr int midiIn = motionPin(20);                // MIDI in
    static constexpr int wheelIn = motionPin(21);               // audio in: mod wheel 0..1
    static constexpr int aftertouchIn = motionPin(22);          // audio in: aftertouch 0..1
    static constexpr int tempoIn = motionPin(23);               // float in: tempo, beats per minute
    static constexpr int engineOnIn = motionPin(24);            // float in: ENHANCED engine on
};

}  // namespace ov25
