#pragma once
// The oscillator of the legacy voice engine: four plain (not band-limited)
// waveforms with hard sync and phase modulation. Pitch becomes a phase
// increment by Catmull-Rom interpolation in a 256-entry table of increments
// per semitone, which every instance shares through the host's named shared
// memory. Each combination of waveform and streaming inputs has its own
// routine, so inputs that hold still cost nothing per sample.

#include "platform/gmpi/MpBase2.h"

#include <array>
#include <cstdint>

namespace ov25 {
class OscillatorNaive : public gmpi::MpBase2
{
public:
    static constexpr int kTableSize = 256;
    static constexpr std::int32_t kTableBytes = kTableSize * static_cast<std::int32_t>(sizeof(double));
    static constexpr const char* kTableName = "SE:OscillatorNaive:Pitch";
    static constexpr int kWaveforms = 4;
    // Semitone positions at and above this read the top usable entry.
    static constexpr int kHighestSemitone = 252;

    OscillatorNaive();
    ~OscillatorNaive() override = default;

    std::int32_t open() override;
    void onSetPins() override;

    // T(m), the phase increment per sample m semitones above 440 x 2^-15 Hz
    // (m = -1..254), filled at entry m + 1.
    static void fillPitchTable(double* table, double sampleRate) noexcept;
    // Increment for a pitch in SE volts, from a table pointing at T(0).
    static double incrementFromPitch(const double* pitchTable, float pitch) noexcept;

    // Waveform policies: the output for a phase given as a 32-bit float.
    struct WaveShapeSine
    {
        static constexpr int index = 0;
    };
    struct WaveShapeSaw
    {
        static constexpr int index = 1;
    };
    struct WaveShapePulse
    {
        static constexpr int index = 2;
    };
    struct WaveShapeTriangle
    {
        static constexpr int index = 3;
    };
    // Pitch policies: fixed (increment from onSetPins) or per sample.
    struct OscPitchFixed
    {
        static constexpr bool changing = false;
    };
    struct OscPitchChanging
    {
        static constexpr bool changing = true;
    };
    // Input policies for the phase-modulation and sync pins.
    struct NotModulatedPinPolicy
    {
        static constexpr bool modulated = false;
    };
    struct ModulatedPinPolicy
    {
        static constexpr bool modulated = true;
    };

    template <typename WaveShape, typename OscPitch, typename PhaseModPolicy, typename SyncPolicy>
    void subProcess(int sampleFrames);

    using Routine = void (OscillatorNaive::*)(int);
    // Indexed by 8 x waveform + 4 x (pitch streams) + 2 x (phase modulation
    // streams) + (sync streams).
    static const std::array<Routine, 32> ProcessSelection;

protected:
    gmpi::AudioInPin pitch_;       // 0 SE volts, 0.5 = 440 Hz
    gmpi::AudioInPin pulseWidth_;  // 1 0..1
    gmpi::IntInPin waveform_;      // 2 0 sine, 1 saw, 2 pulse, 3 triangle
    gmpi::AudioInPin sync_;        // 3 restart when rising above 0
    gmpi::AudioInPin phaseMod_;    // 4 phase modulation
    gmpi::AudioOutPin output_;     // 5 -0.5..0.5

private:
    std::int32_t openSharedTable(const char* name, void** memory, float sampleRate, std::int32_t sizeBytes,
                                 std::int32_t* needsInitialise);
    void applyPhaseModulation(float value) noexcept;
    void applySync(float syncValue, float phaseModValue) noexcept;
    void endBlock() noexcept;

    double phase_ = 5.0;  // in cycles; only the fraction is heard
    double phaseIncrement = 0.0;
    const double* pitchTable = nullptr;  // points at T(0), so T(-1) lies just before it
    bool syncHigh = false;
    double previousPhaseMod = 0.0;
    // Used when the host offers no shared memory.
    std::array<double, kTableSize> ownTable_{};
};

}  // namespace ov25
