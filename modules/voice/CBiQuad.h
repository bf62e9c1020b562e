#pragma once
// Storage of a second-order section of the legacy ladder: the last two inputs
// and outputs and the coefficients of y = a0 x + a1 x1 + a2 x2 - b1 y1 - b2 y2.
// The stage that derives from it does the processing.

namespace ov25 {
class CBiQuad
{
public:
    virtual ~CBiQuad() = default;

    float x1 = 0.0f, x2 = 0.0f;  // last two inputs
    float y1 = 0.0f, y2 = 0.0f;  // last two outputs
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, b1 = 0.0f, b2 = 0.0f;
};

}  // namespace ov25
