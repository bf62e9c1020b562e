#pragma once
// The local pin indices of the Panel module's audio side: the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

#include "modules/shared/PanelModuleId.h"

namespace ov25 {
struct DaxelMidiTapPins
{
    // The ID the module is registered under in the bundle: the panel's.
    static constexpr const wchar_t* kModuleId = kPanelModuleId;
    static constexpr int midiIn = 0;        // MIDI in
    static constexpr int learnWord = 1;     // int out: the MIDI-learn word
    static constexpr int levelLeft = 2;     // audio in: left
    static constexpr int levelRight = 3;    // audio in: right
    static constexpr int peakLeftOut = 4;   // float out: left peak
    static constexpr int peakRightOut = 5;  // float out: right peak
    static constexpr int relayAIn = 6;      // int in
    static constexpr int relayAOut = 7;     // int out: relayAIn passed on
    static constexpr int relayBIn = 8;      // int in
    static constexpr int relayBOut = 9;     // int out: relayBIn passed on
};

}  // namespace ov25
