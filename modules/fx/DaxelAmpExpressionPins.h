#pragma once
// The local pin indices of the Amp Expression module: the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

namespace ov25 {
struct DaxelAmpExpressionPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Amp Expression";
    static constexpr int a = 0;       // audio in
    static constexpr int b = 1;       // audio in
    static constexpr int c = 2;       // audio in
    static constexpr int d = 3;       // audio in
    static constexpr int mode = 4;    // float in: how a, b, c and d combine
    static constexpr int output = 5;  // audio out
};

}  // namespace ov25
