#pragma once
// The per-voice modulation hub: a slow LFO with fade-in, a smoothed random walk,
// the mod wheel and aftertouch, sent through four routes to an X/Y blend of four
// corners and six destination streams, scaled by a motion amount the wheel and
// aftertouch can raise; plus an enable ramp, an output trim and the mod-wheel
// performance signals taken from MIDI.

#include <array>
#include <cstdint>

#include "modules/shared/DaxelBlock.h"
#include "modules/voice/PerformanceCore.h"
#include "platform/gmpi/MidiConverter.h"
#include "platform/gmpi/MpBase2.h"

namespace ov25 {
class DaxelMotion final : public gmpi::MpBase2
{
public:
    static constexpr int kRoutes = 4;
    static constexpr int kDestinationOutputs = 6;  // destinations 2..7

    // Generator state after construction and after a note reset.
    static constexpr std::uint32_t kResetRandomState = 0x0C36EE07u;
    static constexpr double kResetRandomPrevious = 0.5233867168426514;
    static constexpr double kResetRandomNext = -0.9045736789703369;

    DaxelMotion();
    void onSetPins() override;
    void onMidiMessage(int pin, const unsigned char* midiMessage, int size) override;
    void run(int sampleFrames);

private:
    void fromMidi(const unsigned char* bytes, int size) noexcept;
    void resetGenerators() noexcept;
    void updateRateCoefficients(double sampleRateHz) noexcept;

    // Pins (local indices through motionPin).
    std::array<gmpi::AudioOutPin, 4> blendOut;  // corners (0,0), (1,0), (0,1), (1,1)
    std::array<gmpi::AudioOutPin, kDestinationOutputs> destinationOut;
    gmpi::AudioOutPin enableOut;
    gmpi::AudioOutPin trimOut;
    gmpi::AudioOutPin vibratoOut;
    gmpi::AudioOutPin saturationOut;
    gmpi::MidiInPin midiIn;
    gmpi::AudioInPin wheelIn;
    gmpi::AudioInPin aftertouchIn;
    gmpi::FloatInPin tempoIn;
    gmpi::FloatInPin engineOnIn;
    DaxelParameterPins parameters;

    // Motion generators (restarted by a note when free run is off).
    double lfoPhase = 0.0;
    double randomPhase = 0.0;
    double randomPrevious = kResetRandomPrevious;
    double randomNext = kResetRandomNext;
    double elapsed = 0.0;
    std::uint32_t randomState = kResetRandomState;

    // Smoothed values, never reset.
    std::array<double, 2> blendPosition{0.5, 0.5};
    double enableRamp = 0.0;
    double smoothedAmount = 60.0;

    // Coefficients of the current host rate.
    double cachedRate = 0.0;
    double rampCoefficient = 0.0;  // 12 ms one-pole

    // The corner weights and the position and depth they were computed for.
    std::array<float, 4> blendWeights{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<double, 3> blendWeightsFor{0.5, 0.5, 0.0};

    // The trim gain and what it was computed for.
    float trimGain = 1.0f;
    double trimRamp = 0.0;
    double trimGainDb = 0.0;

    vesk::performance::Core performance;
    gmpi::midi_2_0::MidiConverter1 midiConverter;
};

}  // namespace ov25
