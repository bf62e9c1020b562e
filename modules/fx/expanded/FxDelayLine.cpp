/*
 * Holds the delay line's allocation and its general read paths, which check each sample through
 * sampleAt.
 */
#include "modules/fx/expanded/FxDelayLine.h"

#include <algorithm>

namespace orvane {

void FxDelayLine::prepare(int32_t length)
{
    buffer.assign(static_cast<size_t>(std::max<int32_t>(length, 0)), 0.0f);
    rewind();
}

// Both neighbours go through sampleAt, so a delay beyond filledCount reads 0 rather than old ring
// memory.
float FxDelayLine::linearAround(int32_t j, float f) const noexcept
{
    const float s0 = sampleAt(j);
    return s0 + f * (sampleAt(j + 1) - s0);
}

float FxDelayLine::cubicAround(int32_t i, float t) const noexcept
{
    const float p0 = sampleAt(i - 1);
    const float p1 = sampleAt(i);
    const float p2 = sampleAt(i + 1);
    const float p3 = sampleAt(i + 2);
    return p1
           + 0.5f * t * ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + t * (3.0f * (p1 - p2) + p3 - p0)));
}

}  // namespace orvane
