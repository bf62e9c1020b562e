#pragma once
// The local pin indices of the Stereo Branch module: the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

namespace ov25 {
struct DaxelStereoBranchPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Stereo Branch";
    static constexpr int firstLeft = 0;    // audio in: first pair, left
    static constexpr int firstRight = 1;   // audio in: first pair, right
    static constexpr int secondLeft = 2;   // audio in: second pair, left
    static constexpr int secondRight = 3;  // audio in: second pair, right
    static constexpr int levelA = 4;       // audio in
    static constexpr int levelB = 5;       // audio in
    static constexpr int pan = 6;          // audio in
    static constexpr int mode = 7;         // float in: which pair plays
    static constexpr int outLeft = 8;      // audio out: left
    static constexpr int outRight = 9;     // audio out: right
};

}  // namespace ov25
