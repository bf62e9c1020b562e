#pragma once
// The per-voice oscillator bank: four band-limited oscillators at four times the
// host rate, each with its own pitch, waveform and level, a detuned and panned
// unison stack of up to four voices, slow random drift, a fixed per-voice
// "vintage" detune, FM of one oscillator by another and ring modulation of one
// pair. Each oscillator's left and right signal is decimated (12 samples of
// latency), DC-blocked and optionally narrowed below 100 Hz in the side signal.

#include <array>
#include <cstdint>

#include "modules/shared/DaxelBlock.h"
#include "modules/voice/DecimatorLanes.h"
#include "modules/voice/VoiceTick.h"
#include "platform/gmpi/MpBase2.h"

namespace ov25 {
class DaxelAnalogBank final : public gmpi::MpBase2
{
public:
    static constexpr int kOscillators = 4;
    static constexpr int kStackVoices = 4;

    DaxelAnalogBank();
    void onSetPins() override;
    void run(int sampleFrames);

private:
    void reset();
    bool sounding() const noexcept;
    void updateRateCoefficients(double sampleRateHz) noexcept;
    double drawUniform() noexcept;
    void rebuildStackTables(double panCentre, bool gainCompensated) noexcept;
    void writeSilence(int sampleFrames) noexcept;
    // The sounding block, compiled for the baseline and again for processors
    // with fused multiply-add (see InstructionSet.h); both give the same bits.
    template <bool Fused>
    [[gnu::always_inline]] inline void render(int sampleFrames) noexcept;
    void renderBaseline(int sampleFrames) noexcept;
    void renderWithFma(int sampleFrames) noexcept;

    // Pins (local indices through bankPin).
    std::array<gmpi::AudioInPin, kOscillators> pitchIn_;
    std::array<gmpi::IntInPin, kOscillators> waveformIn_;
    gmpi::AudioInPin unusedAudio8_, unusedAudio10_, unusedAudio11_;
    gmpi::FloatInPin voiceActiveIn_;
    gmpi::FloatInPin unusedFloat12_;
    std::array<gmpi::AudioOutPin, 2 * kOscillators> oscOut_;  // 1 L, 1 R, 2 L, ...
    gmpi::AudioOutPin modulationOut_;                         // input 32 plus the voice offset
    gmpi::AudioOutPin passOut22_, passOut23_, passOut24_, passOut27_;
    gmpi::FloatInPin moduleOnIn_;
    gmpi::IntInPin voiceIndexIn_;
    std::array<gmpi::AudioInPin, kOscillators> levelIn_;
    gmpi::AudioInPin modulationIn_;
    gmpi::AudioInPin passIn33_, passIn36_, passIn37_, passIn41_;
    gmpi::AudioInPin panIn_;
    gmpi::AudioInPin fmDepthIn_;
    gmpi::AudioInPin stackEnableIn_;
    gmpi::AudioInPin commonLevelIn_;
    gmpi::AudioInPin pitchOffsetIn_;
    DaxelParameterPins params_;

    // Smoothed parameters, one per k of the block (seven are used), starting at
    // the block defaults and never reset.
    std::array<double, kDaxelParameterCount> smoothed_{};

    // Coefficients of the current host rate.
    double cachedRateHz_ = -1.0;
    double c8_ = 0.0;    // 8 ms one-pole smoothing
    double c700_ = 0.0;  // 0.7 s drift glide
    double c100_ = 0.0;  // 100 Hz side low-cut

    // Oscillators and their outputs.
    BankOscillators osc_;
    // Lanes 0..3 the oscillators' left signals, 4..7 their right signals.
    DecimatorLanes<4, 95, 2 * kOscillators> decimators_;
    // DC blockers, lanes as the decimators': previous input and output.
    alignas(32) std::array<double, 2 * kOscillators> dcInput_{};
    alignas(32) std::array<double, 2 * kOscillators> dcOutput_{};
    double dcR_ = 0.0;

    // Drift.
    alignas(32) std::array<double, kOscillators> drift_{};
    std::array<double, kOscillators> driftTarget_{};
    std::uint32_t random_ = 0;
    std::int32_t driftReload_ = 0;

    // Vintage detune per oscillator, in cents at VINTAGE 100.
    std::array<double, kOscillators> vintageCents_{};

    // Unison stack.
    int stackCount_ = 1;
    double stackLevel_ = 0.0;
    bool mono_ = true;

    // Tables made from the stack settings, with what they were made for.
    std::array<double, kStackVoices> stackRatio_{};
    std::array<double, kStackVoices> stackLeft_{};
    std::array<double, kStackVoices> stackRight_{};
    double ratioDetune_ = 0.0;
    int ratioCount_ = -1;
    double gainSpread_ = 0.0;
    double gainPanCentre_ = 0.0;
    int gainCount_ = -1;
    bool gainCompensated_ = false;
    double crossfadeLevel_ = -1.0;
    double mainGain_ = 1.0;
    double stackGain_ = 0.0;

    std::array<double, kOscillators> sideLowCut_{};

    // Values worked out from inputs that mostly hold still, with what they
    // were worked out for: each oscillator's frequency from its pitch in
    // octaves, and the main voice's pan gains.
    alignas(32) std::array<double, kOscillators> octavesSeen_{0.0, 0.0, 0.0, 0.0};
    alignas(32) std::array<double, kOscillators> frequencySeen_{440.0, 440.0, 440.0, 440.0};
    double panSeen_ = 0.0;
    double panLeft_ = 1.0;
    double panRight_ = 1.0;

    bool prepared_ = false;
    bool useFma_ = false;
    bool voiceActive_ = false;
};

}  // namespace ov25
