#pragma once
// The local pin indices of the LFO Tuning module (through the module's pin map): the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

#include "modules/shared/DaxelBlock.h"

namespace ov25 {
struct DaxelLfoTuningPins
{
    // The ID the module is registered under in the bundle.
    static constexpr const wchar_t* kModuleId = L"Vesk Orvane2Daxel LFO Tuning";
    static constexpr int rateIn = lfoPin(0);    // audio in: rate as a pitch value; when synced, the division selector
    static constexpr int pitchIn = lfoPin(1);   // audio in: note pitch
    static constexpr int enableIn = lfoPin(2);  // float in: enable
    static constexpr int rateOut = lfoPin(3);   // audio out: rate, pitch value
    static constexpr int phaseOut = lfoPin(4);  // audio out: start phase, -1/180 per degree
    static constexpr int slotIn = lfoPin(5);    // int in: LFO slot
    static constexpr int tempoIn = lfoPin(6);   // float in: tempo, beats per minute
};

}  // namespace ov25
