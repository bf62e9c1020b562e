#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

// State of the slot's Resonance (type 30): four tuned resonant delay voices, each
// a circular line with a damped (and in "Dispersed" all-passed) feedback loop. The
// processing is ExpandedFx::resonance in ExpandedFxResonance.cpp.
struct ExpandedFxResonance
{
    // Its controls, in the slot's controls[], and its modes.
    enum Control
    {
        kTime = 0,
        kResonance,
        kDecay,
        kRoot,
        kVoice2,
        kVoice3,
        kVoice4,
        kRhythm,
        kFeedback,
        kDampingHz,
        kWidth,
        kDiffusion,
        kVoice1Level,
        kVoice2Level,
        kVoice3Level,
        kVoice4Level,
    };
    enum Mode
    {
        kHarmonic = 0,
        kHollow,
        kDispersed
    };

    static constexpr int kVoices = 4;

    // One voice's loop memory; samples count only once written since the last reset.
    struct Line
    {
        std::vector<float> ring;
        std::int32_t writePosition = 0;
        std::int32_t filledCount = 0;
    };

    std::array<Line, kVoices> lines{};  // each floor(0.14 x rate) + 32 frames

    // ---- voice parameters, recomputed every 32 frames ----
    std::array<float, kVoices> loopDelay{};   // frames, phase-compensated for the loop filters
    std::array<float, kVoices> feedback{};    // loop gain for a 60 dB decay in DECAY
    std::array<float, kVoices> entryScale{};  // sqrt(1 - feedback^2): the entry's share
    std::array<float, kVoices> voiceGain{};   // linear VOICE level
    float dampCoefficient = 0.0f;
    float normalisation = 0.0f;  // scale of the history feedback
    std::int32_t countdown = 0;

    // ---- running state ----
    std::array<float, kVoices> damping{};
    std::array<std::array<float, 4>, kVoices> allpass{};  // [voice][section], "Dispersed"

    // Sizes the four lines for the rate: a voice two octaves under ROOT 24 (8.2 Hz)
    // needs 0.12 s.
    void prepare(double sampleRate);
    // Every state cleared and the lines emptied (their memory is not read until
    // written again); the first frame recomputes the voice parameters.
    void reset() noexcept;
};

}  // namespace orvane
