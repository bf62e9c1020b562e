#pragma once

namespace ov25 {

// tanh with first-order antiderivative anti-aliasing: the output is the mean of
// tanh over the segment between the previous and the current input,
// (F(x) - F(x1)) / (x - x1) with F = ln cosh, which lowers the aliasing of the
// saturation without oversampling it further.
class TanhAdaa
{
public:
    // Back to the cleared state: the next tick has no previous input.
    void reset() noexcept;

    // One sample. Non-finite inputs count as 0; inputs are limited to +-40.
    double tick(double x) noexcept;

    double lastInput = 0.0;
    double lastIntegral = 0.0; // ln cosh of lastInput
    bool primed = false;       // a previous input exists
};

} // namespace ov25
