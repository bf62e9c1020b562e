#pragma once
// One pole of the legacy ladder: y = x + 0.3 x1 - g y1, scaled by K so that
// the gain at 0 Hz is 1 (H(1) = K 1.3 / (1 + g)). The zero at -0.3 and the
// 1.16 factor of the pole shape the classic four-pole response.

#include "modules/voice/CBiQuad.h"

namespace ov25 {
class CLegacyFilterStage : public CBiQuad
{
public:
    // c is the normalised cutoff, 0..10 (10 = a fifth of the sample rate).
    void calculateCoeffs(float c) noexcept;
    float doFilterStage(float x) noexcept;
    void clearState() noexcept { x1 = x2 = y1 = y2 = 0.0f; }

    float g = 0.0f;  // pole coefficient
    float K = 0.0f;  // output gain
};

}  // namespace ov25
