#pragma once
// The local pin indices of the Analog Bank module (through the module's pin map): the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

#include "modules/shared/DaxelBlock.h"

namespace ov25 {
struct DaxelAnalogBankPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Analog Bank";
    static constexpr int pitchIn = bankPin(0);         // audio in x4: pitch of oscillators 1-4
    static constexpr int waveformIn = bankPin(4);      // int in x4: waveform of oscillators 1-4
    static constexpr int unusedAudio8 = bankPin(8);    // audio in: registered, not read
    static constexpr int voiceActiveIn = bankPin(9);   // float in: voice active above 0
    static constexpr int unusedAudio10 = bankPin(10);  // audio in: registered, not read
    static constexpr int unusedAudio11 = bankPin(11);  // audio in: registered, not read
    static constexpr int unusedFloat12 = bankPin(12);  // float in: registered, not read
    static constexpr int oscOut = bankPin(13);         // audio out x8: oscillator 1 left, 1 right, 2 left, ...
    static constexpr int modulationOut = bankPin(21);  // audio out: modulationIn plus the voice offset
    static constexpr int passOut22 = bankPin(22);      // audio out: copy of passIn33
    static constexpr int passOut23 = bankPin(23);      // audio out: copy of passIn36
    static constexpr int passOut24 = bankPin(24);      // audio out: copy of passIn37
    static constexpr int moduleOnIn = bankPin(25);     // float in: module on above 0.5
    static constexpr int voiceIndexIn = bankPin(26);   // int in: voice index, seeds phases and vintage detune
    static constexpr int passOut27 = bankPin(27);      // audio out: copy of passIn41
    static constexpr int levelIn = bankPin(30);        // audio in x4: level of oscillators 1-4
    static constexpr int modulationIn = bankPin(34);   // audio in: modulation signal for modulationOut
    static constexpr int passIn33 = bankPin(35);       // audio in: passed to passOut22
    static constexpr int panIn = bankPin(36);          // audio in: voice pan
    static constexpr int fmDepthIn = bankPin(37);      // audio in: FM depth added to FM AMOUNT
    static constexpr int passIn36 = bankPin(38);       // audio in: passed to passOut23
    static constexpr int passIn37 = bankPin(39);       // audio in: passed to passOut24
    static constexpr int stackEnableIn = bankPin(40);  // audio in: stack enable above 0.5
    static constexpr int commonLevelIn = bankPin(41);  // audio in: common level of the four oscillators
    static constexpr int pitchOffsetIn = bankPin(42);  // audio in: pitch offset added to all four pitches
    static constexpr int passIn41 = bankPin(43);       // audio in: passed to passOut27
};

}  // namespace ov25
