#pragma once
// The local pin indices of the Output module: the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

namespace ov25 {
struct DaxelOutputPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Output";
    static constexpr int inLeft = 0;    // audio in: left
    static constexpr int inRight = 1;   // audio in: right
    static constexpr int enhanced = 2;  // float in: ENHANCED; every value starts the crossfade
    static constexpr int warmth = 3;    // float in: WARMTH
    static constexpr int width = 4;     // float in: STEREO WIDTH
    static constexpr int trimDb = 5;    // float in: OUTPUT TRIM, dB
    static constexpr int outLeft = 6;   // audio out: left
    static constexpr int outRight = 7;  // audio out: right
    static constexpr int preset = 8;    // int in: preset number
    static constexpr int muted = 9;     // int out
};

}  // namespace ov25
