#pragma once

#include "dsp/effects/InsertEffect.h"
#include "dsp/effects/ModulatedDelay.h"
#include "dsp/primitives/LinearSmoother.h"

#include <cstdint>

namespace orvane {

struct ChorusFxParameters
{
    bool enabled = false;   // the effect passes audio untouched while false
    float rateHz = 0.35f;   // 0.01..8
    float depth = 5.0f;     // modulation depth in ms, 0..20
    float delayMs = 12.0f;  // 1..35
    float feedback = 0.1f;  // -0.8..0.8
    float mix = 0.25f;      // 0..1
};

// Two-line modulated-delay chorus with feedback. The right line's LFO runs a quarter
// period ahead of the left, which decorrelates the two sides.
class ChorusFx
{
public:
    using Parameters = ChorusFxParameters;

    // Allocates: lines of trunc(0.06 fs) + 8 samples (the longest delay, 35 + 20 ms,
    // fits 60 ms); smoothers of 30 ms; then reset.
    void prepare(double sampleRate);
    // Non-finite fields take the record defaults, finite ones are limited to their ranges.
    void setParameters(const Parameters& parameters) noexcept;
    void reset() noexcept;
    void processSample(float& left, float& right) noexcept;

    [[nodiscard]] const Parameters& getParameters() const noexcept { return parameters; }
    [[nodiscard]] double getSampleRate() const noexcept { return delay.getSampleRate(); }
    [[nodiscard]] std::int32_t getBufferLength() const noexcept { return delay.getLength(); }

private:
    void snapSmoothers() noexcept;

    Parameters parameters;
    // smoothers, 30 ms
    LinearSmoother rateSmoother;
    LinearSmoother depthSmoother;
    LinearSmoother delaySmoother;
    LinearSmoother feedbackSmoother;
    LinearSmoother mixSmoother;
    // lines, write position and LFO phase
    ModulatedDelay delay;
};

static_assert(InsertEffect<ChorusFx>);

}  // namespace orvane
