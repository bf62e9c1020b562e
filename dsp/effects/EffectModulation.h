#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace orvane {

// Coefficient of a one-pole follower with the given time constant in samples.
inline float onePoleCoefficient(double timeConstantSamples) noexcept
{
    return static_cast<float>(1.0 - std::exp(-1.0 / timeConstantSamples));
}

// The four modulation offsets of a rack effect. The owner sets targets, each limited
// to its own range (non-finite counts as 0); every sample the offsets follow them
// through a 5 ms one-pole and land exactly on them once within 1e-6, so an effect
// whose offsets are released can reach its idle path again.
class EffectModulation
{
public:
    static constexpr std::size_t kCount = 4;

    void prepare(double sampleRate) noexcept { coefficient = onePoleCoefficient(0.005 * sampleRate); }

    void reset() noexcept
    {
        targets.fill(0.0f);
        offsets.fill(0.0f);
    }

    void setTargets(const std::array<float, kCount>& values, const std::array<float, kCount>& ranges) noexcept
    {
        for (std::size_t i = 0; i < kCount; ++i)
            targets[i] = std::isfinite(values[i]) ? std::clamp(values[i], -ranges[i], ranges[i]) : 0.0f;
    }

    void advance() noexcept
    {
        for (std::size_t i = 0; i < kCount; ++i) {
            offsets[i] += (targets[i] - offsets[i]) * coefficient;
            if (std::fabs(targets[i] - offsets[i]) < kSnap)
                offsets[i] = targets[i];
        }
    }

    [[nodiscard]] float operator[](std::size_t i) const noexcept { return offsets[i]; }

private:
    static constexpr float kSnap = 1e-6f;

    std::array<float, kCount> targets{};
    std::array<float, kCount> offsets{};
    float coefficient = 0.0f;
};

}  // namespace orvane
