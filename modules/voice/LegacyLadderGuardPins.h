#pragma once
// The local pin indices of the Legacy Ladder module: the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

namespace ov25 {
struct LegacyLadderGuardPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Legacy Ladder";
    static constexpr int signal = 0;       // audio in
    static constexpr int cutoff = 1;       // audio in: pitch volts, 0.5 = 440 Hz
    static constexpr int resonance = 2;    // audio in: 0..1
    static constexpr int unusedFloat = 3;  // float in: wired by the host patch, not read
    static constexpr int unusedInt = 4;    // int in: wired by the host patch, not read
    static constexpr int unusedBool = 5;   // bool in: wired by the host patch, not read
    static constexpr int output = 6;       // audio out
    static constexpr int moduleOn = 7;     // float in: on above 0
    static constexpr int voiceId = 8;      // int in
    static constexpr int muteLevel = 9;    // float in
    static constexpr int muteSwitch = 10;  // bool in: muted when set and the level is above 0.5
};

}  // namespace ov25
