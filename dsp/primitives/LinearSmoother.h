#pragma once

#include <cstdint>

namespace orvane {

// Linear ramp from the current value to a target over a fixed time. The last step of
// a ramp lands exactly on the target, whatever the rounding of the per-sample steps,
// so a settled smoother always delivers the target bit for bit.
class LinearSmoother
{
public:
    // Stores the rate (at least 1 Hz) and the ramp time (at least 0 s). A ramp in
    // progress keeps its remaining sample count; its step is re-spread over it.
    void prepare(double sampleRate, float seconds) noexcept;

    // step = (target - current) / remaining, or 0 when settled.
    void recalculateStep() noexcept;

    // Settles at once on value (a non-finite value settles on 0).
    void reset(float value) noexcept;

    // Starts a full-length ramp from the current value towards value, or jumps when
    // the ramp time is 0. Changes below 1e-6 are ignored so that an owner may set the
    // same target every block without restarting the ramp; non-finite values too.
    void setTarget(float value) noexcept;

    // One sample of the ramp; returns the new current value.
    float advance() noexcept
    {
        if (remaining <= 0)
            return current;
        current += step;
        --remaining;
        if (remaining == 0)
            current = target;
        return current;
    }

    [[nodiscard]] float getCurrent() const noexcept { return current; }
    [[nodiscard]] float getTarget() const noexcept { return target; }
    [[nodiscard]] float getStep() const noexcept { return step; }
    [[nodiscard]] std::int32_t getRemainingSamples() const noexcept { return remaining; }
    [[nodiscard]] bool isSmoothing() const noexcept { return remaining > 0; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }

private:
    // settings
    double sampleRate = 44100.0;
    float rampSeconds = 0.015f;
    // running state
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    std::int32_t remaining = 0;
};

}  // namespace orvane
