#pragma once

#include <array>

namespace orvane {

// The Vector Phase of the expanded slot (type 39): per channel eight first-order
// all-passes in a feedback loop, their break frequencies spread in four pairs around
// a centre; mode "Inverse Phase" inverts the output (not the feedback).
class VectorPhase
{
public:
    static constexpr int kStages = 8;

    // Rate non-finite: 48000, then 8000..384000; clears the states.
    void prepare(double sampleRate) noexcept;
    // Stage states and previous outputs to 0.
    void reset() noexcept;

    // Frequency Hz (non-finite: 800), spread % (non-finite: 0), feedback % (non-finite:
    // 0; at most 99 % of the loop gain), and the output's polarity.
    void set(float frequencyHz, float spreadPercent, float feedbackPercent, bool invert) noexcept;

    void process(float& left, float& right) noexcept;

    [[nodiscard]] const std::array<double, kStages>& coefficients() const noexcept { return coefficients_; }

private:
    double rate_ = 48000.0;
    double feedback_ = 0.0;
    double sign_ = 1.0;
    std::array<double, kStages> coefficients_{};
    std::array<std::array<double, kStages>, 2> states_{};
    std::array<double, 2> previous_{};
};

}  // namespace orvane
