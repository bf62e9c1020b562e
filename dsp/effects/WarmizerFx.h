#pragma once

#include "dsp/effects/EffectModulation.h"
#include "dsp/effects/InsertEffect.h"
#include "dsp/primitives/LinearSmoother.h"

#include <array>
#include <cstdint>

namespace orvane {

struct WarmizerFxParameters
{
    float heat = 0.6f;       // 0..1: drive amount and wet share of the saturation
    float body = 0.5f;       // 0..1: low-band push into the shaper and detector emphasis
    float pressure = 0.35f;  // 0..1: compression amount and extra drive
    float toneHz = 7500.0f;  // 400..18000: tone low-pass cutoff
    bool cleanLow = false;   // keep the band below 180 Hz out of the shaper
    bool hardClip = false;   // use the asymmetric hard curve instead of the soft curve
};

// Saturation stage: a compressor-driven drive into a soft or an asymmetric hard curve
// (both anti-aliased by first-order antiderivatives), an optional clean low band, a
// DC blocker and a two-pole tone low-pass. Neutral settings (no heat, body or
// pressure, tone fully open) make it exactly transparent.
class WarmizerFx
{
public:
    using Parameters = WarmizerFxParameters;

    WarmizerFx() noexcept { prepare(48000.0); }

    // Allocates nothing; rate limited to [8000, 384000] Hz (non-finite gives 48000).
    void prepare(double sampleRate) noexcept;
    // Non-finite fields take the record defaults, finite ones are limited to their ranges.
    void setParameters(const Parameters& parameters) noexcept;
    void reset() noexcept;
    void processSample(float& left, float& right) noexcept;

    // Audio state only: channels, envelope, gain reduction, tone countdown.
    void clear() noexcept;
    // Clears once and stays marked until the next processed frame.
    void suspend() noexcept;
    // Offsets for heat, body, pressure (each [-1, 1]) and tone in octaves ([-4, 4]);
    // a non-finite offset becomes 0. The offsets glide with a 5 ms one-pole.
    void setModulation(float heatOffset, float bodyOffset, float pressureOffset, float toneOctaves) noexcept;

    [[nodiscard]] const Parameters& getParameters() const noexcept { return parameters; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] float getGainReductionDb() const noexcept { return gainReductionDb; }
    [[nodiscard]] bool isIdle() const noexcept { return idle; }
    [[nodiscard]] bool isSuspended() const noexcept { return suspended; }

private:
    struct Channel
    {
        float low = 0.0f;       // 180 Hz one-pole
        float tone1 = 0.0f;     // tone low-pass, first pole
        float tone2 = 0.0f;     // tone low-pass, second pole
        float dc = 0.0f;        // 10 Hz DC tracker
        double previous = 0.0;  // previous shaper argument
    };

    float processChannel(Channel& channel, float x, float heat, float body, float drive, float tone, float cleanLow,
                         float hardClip) const noexcept;
    void clearChannels() noexcept;
    void snapSmoothers() noexcept;

    // running state
    std::array<Channel, 2> channels{};
    EffectModulation modulation;
    // parameters and their 30 ms smoothers
    Parameters parameters;
    LinearSmoother heatSmoother;
    LinearSmoother bodySmoother;
    LinearSmoother pressureSmoother;
    LinearSmoother toneLog2Smoother;
    LinearSmoother cleanLowSmoother;
    LinearSmoother hardClipSmoother;
    // coefficients
    double sampleRate = 48000.0;
    float lowCoefficient = 0.0f;
    float toneCoefficient = 0.0f;
    float dcCoefficient = 0.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    // detector and flags
    float envelope = 0.0f;
    float gainReductionDb = 0.0f;
    std::int32_t toneCountdown = 0;
    bool suspended = false;
    bool idle = false;
};

static_assert(RackInsertEffect<WarmizerFx>);

}  // namespace orvane
