#pragma once
// The last stage of the instrument's stereo signal. With the enhanced engine on:
// stereo width, an 8 Hz DC blocker, an anti-aliased tanh warmth, an output trim
// and a soft limiter above 0.95. In every mode: a 20 ms mute and 5 ms fade-in
// after a non-finite or runaway sample, and a 10 ms crossfade from the last
// output on a change of preset. Adds no latency.

#include "modules/shared/TanhAdaa.h"
#include "platform/gmpi/MpBase2.h"

#include <array>
#include <cstdint>

namespace ov25 {
class DaxelOutput final : public gmpi::MpBase2
{
public:
    DaxelOutput();
    void onSetPins() override;
    using gmpi::MpBase2::process;
    void process(int sampleCount);

private:
    void clearDcBlockers() noexcept;
    void clearSaturators() noexcept;
    // Sends the muted flag when it changes, at this block position.
    void publishMuted(bool muted, int blockPosition);
    // Moves a channel from the output held at the preset change to the live signal.
    template <typename T>
    void crossfade(T& left, T& right, float sampleRate) noexcept;

    // Pins
    gmpi::AudioInPin inLeft, inRight;
    gmpi::FloatInPin enhanced, warmth, width, trimDb;
    gmpi::AudioOutPin outLeft, outRight;
    gmpi::IntInPin preset;
    gmpi::IntOutPin muted;

    // Full path
    std::array<double, 2> dcInput{};
    std::array<double, 2> dcOutput{};
    float smoothedWarmth = 0.0f;
    float smoothedWidth = 1.0f;
    float smoothedTrim = 1.0f;  // linear gain
    std::array<TanhAdaa, 2> saturators{};
    bool smoothingPrimed = false;
    bool prepared = false;

    // Fault mute and fade-in
    std::int32_t muteCount = 0;
    std::int32_t muteLength = 960;
    float fadeGain = 1.0f;
    float fadeStep = 1.0f / 240.0f;

    // Preset crossfade and level
    std::int32_t lastPreset = 0;
    std::int32_t crossfadeRemaining = 0;
    std::array<float, 2> lastOutput{};
    std::array<float, 2> frozenOutput{};
    float peakLevel = 0.0f;
};

}  // namespace ov25
