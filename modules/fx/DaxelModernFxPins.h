#pragma once
// The local pin indices of the Modern FX module (through the module's pin map): the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

#include "modules/shared/DaxelBlock.h"

namespace ov25 {
struct DaxelModernFxPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Modern FX";
    static constexpr int inLeft = fxPin(0);               // audio in: left
    static constexpr int inRight = fxPin(1);              // audio in: right
    static constexpr int inUnused2 = fxPin(2);            // audio in: registered, not read
    static constexpr int inUnused3 = fxPin(3);            // audio in: registered, not read
    static constexpr int enable = fxPin(4);               // float in: ENHANCED; every value resets the chain
    static constexpr int tempo = fxPin(5);                // float in: tempo, beats per minute
    static constexpr int outLeft = fxPin(6);              // audio out: left
    static constexpr int outRight = fxPin(7);             // audio out: right
    static constexpr int chorusModulation = fxPin(8);     // audio in: chorus mix modulation
    static constexpr int dimensionModulation = fxPin(9);  // audio in: dimension mix modulation
    static constexpr int resetId = fxPin(10);             // int in
    static constexpr int delayModulationA = fxPin(11);    // audio in
    static constexpr int reverbModulationA = fxPin(12);   // audio in
    static constexpr int delayModulationB = fxPin(13);    // audio in
    static constexpr int reverbModulationB = fxPin(14);   // audio in
    static constexpr int midiIn = fxPin(15);              // MIDI in: notes and controllers
    static constexpr int unused16 = fxPin(16);            // float in: registered, not read
    static constexpr int midiChannel = fxPin(17);         // int in: MIDI channel, -1 all
};

}  // namespace ov25
