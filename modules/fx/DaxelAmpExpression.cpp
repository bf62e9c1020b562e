/*
 * Copies input a to the output when mode is below 0.5, and otherwise writes b (1 + c) + d sample
 * by sample. onSetPins marks the output streaming and keeps the module awake while any of the four
 * inputs streams, letting it sleep when none does.
 */
#include "modules/fx/DaxelAmpExpression.h"
#include "modules/fx/DaxelAmpExpressionPins.h"

#include "modules/shared/FloatingPointMode.h"

#include <cmath>
#include <cstring>

namespace ov25 {
DaxelAmpExpression::DaxelAmpExpression()
{
    initializePin(DaxelAmpExpressionPins::a, a);
    initializePin(DaxelAmpExpressionPins::b, b);
    initializePin(DaxelAmpExpressionPins::c, c);
    initializePin(DaxelAmpExpressionPins::d, d);
    initializePin(DaxelAmpExpressionPins::mode, mode);
    initializePin(DaxelAmpExpressionPins::output, output);
}

void DaxelAmpExpression::onSetPins()
{
    const bool streaming = a.isStreaming() || b.isStreaming() || c.isStreaming() || d.isStreaming();
    output.setStreaming(streaming);
    setSubProcess<DaxelAmpExpression>(&DaxelAmpExpression::run);
    setSleep(!streaming);
}

void DaxelAmpExpression::run(int sampleFrames)
{
    ScopedFlushDenormals noDenormals;

    float* out = output.getBuffer();
    // A mode of 0 takes the plain copy and a mode of 1 the multiply-add. For example, b = 0.5, c =
    // 0.2 and d = 0.1 give 0.5 x 0.2 + 0.6 = 0.7.
    if (mode.getValue() < 0.5f) {
        std::memcpy(out, a.getBuffer(), static_cast<std::size_t>(sampleFrames) * sizeof(float));
        return;
    }
    const float* inB = b.getBuffer();
    const float* inC = c.getBuffer();
    const float* inD = d.getBuffer();
    // b (1 + c) + d as b + d + b c: one rounding for the product and its sum.
    for (int i = 0; i < sampleFrames; ++i)
        out[i] = std::fma(inB[i], inC[i], inB[i] + inD[i]);
}

}  // namespace ov25
