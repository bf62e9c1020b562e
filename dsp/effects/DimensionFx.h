#pragma once

#include "dsp/effects/InsertEffect.h"
#include "dsp/effects/ModulatedDelay.h"
#include "dsp/primitives/LinearSmoother.h"

#include <cstdint>

namespace orvane {

struct DimensionFxParameters
{
    bool enabled = false;   // the effect passes audio untouched while false
    float rateHz = 0.28f;   // 0.03..2
    float depth = 2.2f;     // modulation depth in ms, 0..6
    float delayMs = 14.0f;  // 6..30
    float width = 0.85f;    // 0..1: side spread 0.35..1.65
    float mix = 0.35f;      // 0..1
};

// Feedback-free stereo widener: four taps on the two delay lines, modulated a quarter
// period apart, summed crosswise into mid and side; width scales the side.
class DimensionFx
{
public:
    using Parameters = DimensionFxParameters;

    // Allocates: lines of trunc(0.05 fs) + 8 samples (the longest delay, 30 + 6 ms,
    // fits 50 ms); smoothers of 40 ms; then reset.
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
    // smoothers, 40 ms
    LinearSmoother rateSmoother;
    LinearSmoother depthSmoother;
    LinearSmoother delaySmoother;
    LinearSmoother widthSmoother;
    LinearSmoother mixSmoother;
    // lines, write position and LFO phase
    ModulatedDelay delay;
};

static_assert(InsertEffect<DimensionFx>);

}  // namespace orvane
