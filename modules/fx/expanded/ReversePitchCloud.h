#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "modules/fx/expanded/FxDelayLine.h"

namespace orvane {

// The two-voice reversed grain cloud of the Pitch algorithm's "Crystal Echo": each
// voice records its own mix of the input (and of the two voices' feedback), plays it
// back in overlapping reversed windows at its own pitch ratio, diffuses the grains
// through three all-pass lines and feeds the result back through a 10 kHz low-pass
// and a 10 Hz DC blocker.
//
// A grain's read position grows by (ratio + 1) frames per frame from the voice's
// DELAY, so it runs backwards through the recording at `ratio` times real time. Above
// a ratio of 1.02 the reads go through the shared band-limited pitch kernel, below it
// they interpolate linearly. Rings count delay 1 as the newest sample (FxDelayLine).
//
// Reads, of the Pitch row's controls: 0 SHIFT (voice A), 1 VOICES, 3 WINDOW (the
// grain window's shape), 6 FEEDBACK (voice A); of the "pitch" detail page: 0 SHIFT B,
// 1 DELAY A, 2 DELAY B, 3 FEEDBACK B, 4 BALANCE A/B, 5 CROSS FEED, 6 SMEAR,
// 9 REVERSE A, 10 REVERSE B. Only prepare allocates.
class ReversePitchCloud
{
public:
    static constexpr int kVoices = 2;
    static constexpr int kDiffuserStages = 3;

    // Sizes every ring for the rate (the only allocation), builds the pitch kernel
    // table if no one has yet, then resets. The owner passes a rate it has limited.
    void prepare(double sampleRate);
    // Rewinds every ring, clears the feedback paths, phases back at their start.
    void reset() noexcept;
    // Replaces the frame with the cloud's output.
    void process(float& left, float& right, std::span<const float, 16> controls, std::span<const float, 24> detail,
                 bool cubicReads) noexcept;

    // Recorded input of each voice, floor(6.1 x rate) + 32 samples.
    std::array<FxDelayLine, kVoices> voiceBuffers;
    // Three all-pass lines per voice (5.3, 11.7 and 19.1 ms; x 1.137 for voice B).
    std::array<std::array<FxDelayLine, kDiffuserStages>, kVoices> diffusers;
    std::array<double, kVoices> phases{0.07, 0.43};  // reverse-window phase, cycles
    std::array<double, kVoices> ratios{1.0, 1.0};    // playback pitch ratio
    std::array<float, kVoices> feedback{};
    std::array<float, kVoices> toneStates{};  // 10 kHz low-pass
    std::array<float, kVoices> dcStates{};    // 10 Hz low-pass, subtracted
    float sampleRate = 48000.0f;
    float toneCoefficient = 0.0f;
    float dcCoefficient = 0.0f;
    std::int32_t countdown = 0;  // frames until the ratios are recomputed

private:
    // One read `delay` frames back in a voice's ring.
    [[nodiscard]] float readVoice(int voice, double delay) const noexcept;
};

}  // namespace orvane
