#include "modules/voice/CLegacyFilterStage.h"

#include <cmath>

namespace ov25 {
void CLegacyFilterStage::calculateCoeffs(float c) noexcept
{
    g = static_cast<float>(static_cast<double>(c) / 10.0 * 1.16 - 1.0);
    K = static_cast<float>(static_cast<double>(g + 1.0f) / 1.3);
    a0 = 1.0f;
    a1 = 0.3f;
    a2 = 0.0f;
    b1 = g;
    b2 = 0.0f;
}

float CLegacyFilterStage::doFilterStage(float x) noexcept
{
    float y = a0 * x + a1 * x1 + a2 * x2 - b1 * y1 - b2 * y2;
    // Flushed here as well as by the processor mode, for hosts that leave
    // subnormals on.
    if (std::fabs(y) < 1.175494351e-38f)
        y = 0.0f;
    y2 = y1;
    y1 = y;
    x2 = x1;
    x1 = x;
    return K * y;
}

}  // namespace ov25
