#pragma once
// The legacy four-pole ladder low-pass: four CLegacyFilterStage poles in series
// with global feedback of the previous output for resonance.

#include "modules/voice/CLegacyFilterStage.h"

#include <array>

namespace ov25 {
class CLegacyLadderFilter
{
public:
    float doLadderLPF(float x) noexcept;
    void setCoefficients(float c, float k) noexcept;
    void clearState() noexcept;

    std::array<CLegacyFilterStage, 4> stages{};
    float previousOutput = 0.0f;  // last ladder output
    float feedbackAmount = 0.0f;  // k
};

}  // namespace ov25
