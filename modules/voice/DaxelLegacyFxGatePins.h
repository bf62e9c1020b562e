#pragma once
// The local pin indices of the Legacy FX Gate module: the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

namespace ov25 {
struct DaxelLegacyFxGatePins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Legacy FX Gate";
    static constexpr int input = 0;   // audio in x4
    static constexpr int mute = 4;    // float in
    static constexpr int output = 5;  // audio out x4
};

}  // namespace ov25
