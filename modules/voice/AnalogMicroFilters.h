#pragma once
// The per-voice Micro Filters module: the AnalogMicroCore on a pair of filter
// inputs with six audio-rate controls, or, with processing switched off, a
// pair of bypass inputs delayed by the core's 12 samples of latency so that
// switching does not shift the voice in time.

#include "modules/voice/AnalogMicroCore.h"
#include "platform/gmpi/MpBase2.h"

#include <array>

namespace ov25 {
class AnalogMicroFilters final : public gmpi::MpBase2
{
public:
    static constexpr int kBypassDelay = 12;

    AnalogMicroFilters();
    void onSetPins() override;
    void run(int sampleFrames);

private:
    void clearBypass() noexcept;

    // Pins, by local index.
    gmpi::AudioInPin bypassLeft_;   // 0
    gmpi::AudioInPin bypassRight_;  // 1
    gmpi::AudioInPin inLeft_;       // 2
    gmpi::AudioInPin inRight_;      // 3
    gmpi::AudioInPin cutoff1_;      // 4 SE pitch volts
    gmpi::AudioInPin amount1_;      // 5 resonance amount 0..1
    gmpi::AudioInPin cutoff2_;      // 6
    gmpi::AudioInPin amount2_;      // 7
    gmpi::AudioInPin cutoff3_;      // 8
    gmpi::AudioInPin amount3_;      // 9
    gmpi::FloatInPin processOn_;    // 10 below 0.5 the bypass path runs
    gmpi::FloatInPin moduleOn_;     // 11 on above 0
    gmpi::AudioOutPin outLeft_;     // 12
    gmpi::AudioOutPin outRight_;    // 13
    gmpi::IntInPin voiceId_;        // 14 a change clears the voice

    AnalogMicroCore core_;
    std::array<std::array<float, kBypassDelay>, 2> bypassRing_{};
    int bypassIndex_ = 0;
    bool prepared_ = false;
    bool moduleOnFlag_ = false;
    int storedVoiceId_ = 0;
};

}  // namespace ov25
