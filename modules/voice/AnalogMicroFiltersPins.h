#pragma once
// The local pin indices of the Micro Filters module: the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

namespace ov25 {
struct AnalogMicroFiltersPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel Micro Filters";
    static constexpr int bypassLeft = 0;   // audio in: bypass path, left
    static constexpr int bypassRight = 1;  // audio in: bypass path, right
    static constexpr int inLeft = 2;       // audio in: left
    static constexpr int inRight = 3;      // audio in: right
    static constexpr int cutoff1 = 4;      // audio in: four-pole low-pass cutoff
    static constexpr int amount1 = 5;      // audio in: four-pole low-pass amount
    static constexpr int cutoff2 = 6;      // audio in: two-pole low-pass cutoff
    static constexpr int amount2 = 7;      // audio in: two-pole low-pass amount
    static constexpr int cutoff3 = 8;      // audio in: high-pass cutoff
    static constexpr int amount3 = 9;      // audio in: high-pass amount
    static constexpr int processOn = 10;   // float in: below 0.5 the bypass path runs
    static constexpr int moduleOn = 11;    // float in: on above 0
    static constexpr int outLeft = 12;     // audio out: left
    static constexpr int outRight = 13;    // audio out: right
    static constexpr int voiceId = 14;     // int in: a change clears the voice
};

}  // namespace ov25
