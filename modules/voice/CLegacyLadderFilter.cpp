/*
 * Drives the four-pole ladder low-pass: the input minus k times the last output passes through the
 * four stages in series, and setCoefficients gives every stage the same cutoff.
 */
#include "modules/voice/CLegacyLadderFilter.h"

namespace ov25 {
float CLegacyLadderFilter::doLadderLPF(float x) noexcept
{
    // The feedback uses the previous sample's output, which is a one-sample delay.
    float y = x - feedbackAmount * previousOutput;
    for (CLegacyFilterStage& stage : stages)
        y = stage.doFilterStage(y);
    previousOutput = y;
    return y;
}

void CLegacyLadderFilter::setCoefficients(float c, float k) noexcept
{
    for (CLegacyFilterStage& stage : stages)
        stage.calculateCoeffs(c);
    feedbackAmount = k;
}

void CLegacyLadderFilter::clearState() noexcept
{
    for (CLegacyFilterStage& stage : stages)
        stage.clearState();
    previousOutput = 0.0f;
}

}  // namespace ov25
