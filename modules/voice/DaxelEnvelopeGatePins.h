#pragma once
// The local pin indices of the Envelope Gate module: the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

namespace ov25 {
struct DaxelEnvelopeGatePins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Envelope Gate";
    static constexpr int signal = 0;  // audio in
    static constexpr int gate = 1;    // float in: passes the signal when on
    static constexpr int output = 2;  // audio out
};

}  // namespace ov25
