#include "modules/fx/expanded/VectorEqualizer.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Q of a band from its resonance % (non-finite: 50): the shelves' law runs
// 0.4 .. 2.14, the bell's and the pass filters' 0.1 .. 19.
float bandQ(float resonancePercent, bool shelf) noexcept
{
    const double r = std::isfinite(resonancePercent) ? std::clamp(resonancePercent / 100.0, 0.0, 1.0) : 0.5;
    return static_cast<float>(shelf ? 0.4 + 1.741592653589793 * r * r * r : 0.1 + 18.9 * r * r * r * r);
}

// A type selector to the nearest whole number, halves away from zero, as a float
// (non-finite: 0) so that no conversion sees a value out of range.
float nearestType(float value) noexcept
{
    return std::isfinite(value) ? std::round(std::clamp(value, -8.0f, 8.0f)) : 0.0f;
}

}  // namespace

void VectorEqualizer::prepare(double sampleRate) noexcept
{
    rate_ = sampleRate;
    valid_ = false;
    reset();
}

void VectorEqualizer::reset() noexcept
{
    low_.reset();
    high_.reset();
}

void VectorEqualizer::set(const std::array<float, kControlCount>& controls) noexcept
{
    if (valid_ && std::equal(last_.begin(), last_.end(), controls.begin()))
        return;
    std::copy_n(controls.begin(), last_.size(), last_.begin());
    valid_ = true;

    const float lowType = nearestType(controls[6]);
    const int lowResponse = static_cast<int>(std::clamp(lowType, 0.0f, 2.0f));  // low shelf, bell, high-pass
    low_.set(rate_, lowResponse, controls[0], controls[1], bandQ(controls[2], lowType < 1.0f));

    const float highType = nearestType(controls[7]);
    const int highResponse = highType < 1.0f    ? ParametricSection::kHighShelf
                             : highType == 1.0f ? ParametricSection::kPeaking
                                                : ParametricSection::kLowPass;
    high_.set(rate_, highResponse, controls[3], controls[4], bandQ(controls[5], highType < 1.0f));
}

void VectorEqualizer::process(float& left, float& right) noexcept
{
    left = high_.process(low_.process(left, 0), 0);
    right = high_.process(low_.process(right, 1), 1);
    // From a limited input no design comes near this (24 dB on a Q 19 peak is about
    // 300 times the input), but designs switched every 16 frames at extreme settings
    // can pump the float states up to where they overflow, and there an oscillation
    // can hold itself: clear the bands and start from silence.
    constexpr float kRunaway = 1e6f;
    if (!(std::fabs(left) < kRunaway && std::fabs(right) < kRunaway)) {
        reset();
        left = right = 0.0f;
    }
}

}  // namespace orvane
