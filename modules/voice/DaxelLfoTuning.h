#pragma once
// Conditions the rate of one LFO of the voice patch, chosen by its slot: key
// follow of the note pitch, an optional tempo sync to a division of the beat,
// and the LFO's start phase.

#include "modules/shared/DaxelBlock.h"
#include "platform/gmpi/MpBase2.h"

namespace ov25 {
class DaxelLfoTuning final : public gmpi::MpBase2
{
public:
    DaxelLfoTuning();
    void onSetPins() override;
    void run(int sampleFrames);

private:
    // Pins (local indices through lfoPin).
    gmpi::AudioInPin rateIn;   // a pitch value; when synced, the division selector
    gmpi::AudioInPin pitchIn;  // note pitch
    gmpi::FloatInPin enableIn;
    gmpi::AudioOutPin rateOut;
    gmpi::AudioOutPin phaseOut;
    gmpi::IntInPin slotIn;
    gmpi::FloatInPin tempoIn;  // beats per minute
    DaxelParameterPins parameters;
};

}  // namespace ov25
