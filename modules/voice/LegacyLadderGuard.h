#pragma once
// The filter of the legacy voice engine: the four-pole CLegacyLadderFilter with
// cutoff and resonance read once per processing call, a mute switch, a clean
// ladder for every new voice and a reset when the output runs away.

#include "modules/voice/CLegacyLadderFilter.h"
#include "platform/gmpi/MpBase2.h"

#include <cstdint>

namespace ov25 {
class LegacyLadderGuard final : public gmpi::MpBase2
{
public:
    LegacyLadderGuard();
    void onSetPins() override;
    void run(int sampleFrames);

    // Normalised cutoff c (0..10) and feedback k for the first samples of the
    // cutoff and resonance inputs of a call, at the host rate fs.
    struct Settings
    {
        float cutoff;
        float feedback;
    };
    static Settings settingsFor(float cutoffVolts, float resonance, float sampleRate) noexcept;

private:
    bool muted() const noexcept;

    gmpi::AudioInPin signal_;       // 0
    gmpi::AudioInPin cutoff_;       // 1 pitch volts, 0.5 = 440 Hz
    gmpi::AudioInPin resonance_;    // 2 0..1
    gmpi::FloatInPin unusedFloat_;  // 3 wired by the host patch, not read
    gmpi::IntInPin unusedInt_;      // 4 wired by the host patch, not read
    gmpi::BoolInPin unusedBool_;    // 5 wired by the host patch, not read
    gmpi::AudioOutPin output_;      // 6
    gmpi::FloatInPin moduleOn_;     // 7 on above 0
    gmpi::IntInPin voiceId_;        // 8
    gmpi::FloatInPin muteLevel_;    // 9
    gmpi::BoolInPin muteSwitch_;    // 10 muted when set and the level is above 0.5

    CLegacyLadderFilter ladder_;
    std::int32_t lastVoiceId_ = 0;
    bool initialised_ = false;
};

}  // namespace ov25
