#pragma once

#include "dsp/effects/EffectModulation.h"
#include "dsp/effects/InsertEffect.h"
#include "dsp/primitives/LinearSmoother.h"

#include <array>
#include <cstdint>

namespace orvane {

struct MlizerFxParameters
{
    float amount = 0.65f;         // 0..1: share of the resonator and ring mix
    float frequencyHz = 1100.0f;  // 80..5000: resonator base and carrier frequency
    float transient = 0.5f;       // 0..1: how strongly attacks raise the level into the shaper
    float drive = 0.5f;           // 0..1: shaper gain and share of the shaped signal
    bool cleanLow = false;        // keep the band below 180 Hz out of the processing
    bool eightModes = false;      // eight resonators instead of four
};

// Transient-emphasised soft-clip drive whose smoothed output excites a bank of damped
// complex resonators at inharmonic ratios of one frequency, mixed with a ring
// modulation by two sine carriers at that frequency.
class MlizerFx
{
public:
    using Parameters = MlizerFxParameters;

    static constexpr std::array<double, 8> kRatios{1.0, 1.414213562, 1.932, 2.618, 3.743, 4.311, 5.273, 6.791};

    struct Channel
    {
        std::array<double, 8> resonatorReal{};
        std::array<double, 8> resonatorImag{};
        float low = 0.0f;       // 180 Hz one-pole
        float smoothed = 0.0f;  // one-pole smoothed shaper output
        double previous = 0.0;  // previous shaper argument
    };

    // Allocates nothing; rate limited to [8000, 384000] Hz (non-finite gives 48000).
    void prepare(double sampleRate) noexcept;
    // Non-finite fields take the record defaults, finite ones are limited to their ranges.
    void setParameters(const Parameters& parameters) noexcept;
    void reset() noexcept;
    void processSample(float& left, float& right) noexcept;

    // Audio state only: channels, envelopes, carrier phases, coefficient countdown.
    void clear() noexcept;
    // Clears once and stays marked until the next processed frame.
    void suspend() noexcept;
    // Offsets for amount ([-1, 1]), frequency in octaves ([-4, 4]), transient and drive
    // ([-1, 1]); a non-finite offset becomes 0. The offsets glide with a 5 ms one-pole.
    void setModulation(float amountOffset, float frequencyOctaves, float transientOffset, float driveOffset) noexcept;
    // Resonator rotations and radii for frequencyHz, eight resonators when eight > 0.
    void updateCoefficients(float frequencyHz, float eight) noexcept;

    [[nodiscard]] const Parameters& getParameters() const noexcept { return parameters; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] bool isIdle() const noexcept { return idle; }
    [[nodiscard]] bool isSuspended() const noexcept { return suspended; }
    [[nodiscard]] const Channel& getChannel(std::size_t index) const noexcept { return channels[index]; }
    [[nodiscard]] double getModeCos(std::size_t k) const noexcept { return modeCos[k]; }
    [[nodiscard]] double getModeSin(std::size_t k) const noexcept { return modeSin[k]; }
    [[nodiscard]] double getModeRadius(std::size_t k) const noexcept { return modeRadius[k]; }
    [[nodiscard]] double getCarrierPhase1() const noexcept { return carrierPhase1; }

private:
    float processChannel(Channel& channel, float x, float a, float d, float c, float e, float gain,
                         float carrier) const noexcept;
    void snapSmoothers() noexcept;

    std::array<Channel, 2> channels{};
    std::array<double, 8> modeCos{};
    std::array<double, 8> modeSin{};
    std::array<double, 8> modeRadius{};
    EffectModulation modulation;
    Parameters parameters;
    // 30 ms each
    LinearSmoother amountSmoother;
    LinearSmoother frequencyLog2Smoother;
    LinearSmoother transientSmoother;
    LinearSmoother driveSmoother;
    LinearSmoother cleanLowSmoother;
    LinearSmoother eightModesSmoother;
    double sampleRate = 48000.0;
    double carrierPhase1 = 0.0;
    double carrierPhase2 = 0.0;
    float lowCoefficient = 0.0f;
    float smoothingCoefficient = 0.0f;
    float fastCoefficient = 0.0f;
    float slowCoefficient = 0.0f;
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    std::int32_t coefficientCountdown = 0;
    bool suspended = false;
    bool idle = false;
    bool eightActive = false;
};

static_assert(RackInsertEffect<MlizerFx>);

}  // namespace orvane
