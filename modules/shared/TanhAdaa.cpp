/*
 * Puts the tanh shaper back into its unprimed state, so the next tick uses plain tanh.
 */
#include "modules/shared/TanhAdaa.h"

namespace ov25 {

void TanhAdaa::reset() noexcept
{
    lastInput = 0.0;
    lastIntegral = 0.0;
    primed = false;
}

}  // namespace ov25
