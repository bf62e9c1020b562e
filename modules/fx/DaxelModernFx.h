#pragma once
// The Modern FX module: after the voice sum, a polyphony gain compensation
// (1/sqrt of the number of sounding notes, counted from the MIDI it receives),
// then the effect chain run by the Modern FX pipeline, 64 samples late.

#include "modules/fx/ModernFxPipeline.h"
#include "modules/fx/PolyCompensation.h"
#include "modules/shared/DaxelBlock.h"
#include "platform/gmpi/MidiConverter.h"
#include "platform/gmpi/MpBase2.h"

#include <cstdint>
#include <memory>

namespace ov25 {
class DaxelModernFx final : public gmpi::MpBase2
{
public:
    DaxelModernFx();
    ~DaxelModernFx() override;

    void onSetPins() override;
    void onMidiMessage(int pin, const unsigned char* midiMessage, int size) override;
    void run(int sampleFrames);

private:
    void fromMidi(const unsigned char* bytes, int size);
    void clearCompensation() noexcept;

    // Fixed pins (pin ids 0..17; local indices through fxPin).
    gmpi::AudioInPin inLeft, inRight, inUnused2, inUnused3;
    gmpi::FloatInPin enable;
    gmpi::FloatInPin tempo;
    gmpi::AudioOutPin outLeft, outRight;
    gmpi::AudioInPin chorusModulation, dimensionModulation;
    gmpi::IntInPin resetId;
    gmpi::AudioInPin delayModulationA, reverbModulationA, delayModulationB, reverbModulationB;
    gmpi::MidiInPin midiIn;
    gmpi::FloatInPin unused16;
    gmpi::IntInPin midiChannel;
    DaxelParameterPins parameters;

    std::unique_ptr<ModernFxPipeline> pipeline;
    bool prepared = false;
    bool preparationTried = false;
    std::int32_t lastResetId = 0;
    PolyCompensation polyCompensation;
    float gain = 1.0f;
    float gainCoefficient = 0.0069f;
    bool compensationActive = false;
    std::int32_t channelFilter = -1;
    gmpi::midi_2_0::MidiConverter1 midiConverter;
};

}  // namespace ov25
