#pragma once

#include "dsp/effects/EffectModulation.h"
#include "dsp/effects/InsertEffect.h"
#include "dsp/primitives/LinearSmoother.h"

#include <array>
#include <cstdint>

namespace orvane {

struct PhaseReactorFxParameters
{
    bool enabled = false;        // the effect passes audio untouched while false
    float amount = 0.5f;         // 0..1: depth of the all-pass colouring
    float frequencyHz = 600.0f;  // 40..8000: centre of the section frequencies
    float drive = 0.3f;          // 0..1: shaper gain and share of the shaped signal
    float feedback = 0.15f;      // 0..1: feedback around the section chain
    bool cleanLow = false;       // keep the band below 180 Hz out of the processing
    std::int32_t shape = 0;      // 0 soft, 1 hard clip, 2 sine
    bool sixteenStages = false;  // sixteen sections instead of eight
};

// A fed-back chain of first-order all-pass sections in normalised lattice form, spread
// from 0.7 to 1.825 times one frequency, into a drive and a waveshaper with three
// blendable curves anti-aliased by first-order antiderivatives.
class PhaseReactorFx
{
public:
    using Parameters = PhaseReactorFxParameters;

    struct Channel
    {
        std::array<float, 16> stage{};
        float low = 0.0f;            // 180 Hz one-pole
        float feedback = 0.0f;       // fed-back chain output
        double previousAngle = 0.0;  // previous shaper argument
    };

    // Allocates nothing; rate limited to [8000, 384000] Hz (non-finite gives 48000).
    void prepare(double sampleRate) noexcept;
    // Non-finite fields take the record defaults, finite ones are limited to their ranges.
    void setParameters(const Parameters& parameters) noexcept;
    void reset() noexcept;
    void processSample(float& left, float& right) noexcept;

    // Audio state only: channels and the coefficient countdown.
    void clearAudioState() noexcept;
    // Clears once and stays marked until the next processed frame.
    void suspend() noexcept;
    // Offsets for amount ([-1, 1]), frequency in octaves ([-4, 4]), drive and feedback
    // ([-1, 1]); a non-finite offset becomes 0. The offsets glide with a 5 ms one-pole.
    void setModulation(float amountOffset, float frequencyOctaves, float driveOffset, float feedbackOffset) noexcept;
    // All sixteen section coefficients for the amount and log2 of the centre frequency.
    void updateCoefficients(float amount, float log2Frequency) noexcept;

    // Curve 0: x / sqrt(1 + x^2); 1: clip to [-1, 1]; any other: sin x.
    [[nodiscard]] static double shape(double x, int curve) noexcept;
    [[nodiscard]] static double antiderivative(double x, int curve) noexcept;
    // Blend of two neighbouring curves (0-1 below a shape of 1, 1-2 from 1 on), each
    // averaged over [previousX, x] through its antiderivative.
    [[nodiscard]] static double antialiasedShape(double x, double previousX, float shape) noexcept;

    [[nodiscard]] const Parameters& getParameters() const noexcept { return parameters; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] bool isIdle() const noexcept { return idle; }
    [[nodiscard]] bool isSuspended() const noexcept { return suspended; }
    [[nodiscard]] const Channel& getChannel(std::size_t index) const noexcept { return channels[index]; }
    [[nodiscard]] float getStageCoefficient(std::size_t k) const noexcept { return stageCoefficient[k]; }
    [[nodiscard]] float getStageNorm(std::size_t k) const noexcept { return stageNorm[k]; }

private:
    float processChannel(Channel& channel, float x, float d, float b, float c, float s, float k) const noexcept;
    void snapSmoothers() noexcept;

    std::array<Channel, 2> channels{};
    std::array<float, 16> stageCoefficient{};
    std::array<float, 16> stageNorm{};
    EffectModulation modulation;
    Parameters parameters;
    // 30 ms each
    LinearSmoother amountSmoother;
    LinearSmoother frequencyLog2Smoother;
    LinearSmoother driveSmoother;
    LinearSmoother feedbackSmoother;
    LinearSmoother cleanLowSmoother;
    LinearSmoother shapeSmoother;
    LinearSmoother sixteenStagesSmoother;
    double sampleRate = 48000.0;
    float lowCoefficient = 0.0f;
    std::int32_t coefficientCountdown = 0;
    bool suspended = false;
    bool idle = false;
    bool sixteenActive = false;
};

static_assert(RackInsertEffect<PhaseReactorFx>);

}  // namespace orvane
