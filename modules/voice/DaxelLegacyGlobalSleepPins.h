#pragma once
// The local pin indices of the Legacy Global Sleep module: the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

namespace ov25 {
struct DaxelLegacyGlobalSleepPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Legacy Global Sleep";
    static constexpr int input = 0;     // audio in x5
    static constexpr int controlA = 5;  // float in
    static constexpr int controlB = 6;  // float in
    static constexpr int output = 7;    // audio out x5
    static constexpr int echoA = 12;    // float out: echoes controlA
};

}  // namespace ov25
