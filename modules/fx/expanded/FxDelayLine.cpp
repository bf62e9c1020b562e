#include "modules/fx/expanded/FxDelayLine.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

void FxDelayLine::prepare(int32_t length)
{
    buffer.assign(static_cast<size_t>(std::max<int32_t>(length, 0)), 0.0f);
    rewind();
}

void FxDelayLine::write(float v) noexcept
{
    const int32_t n = length();
    if (n <= 0)
        return;
    // Subnormals are flushed with the non-finite values: a decaying tail would
    // otherwise circulate them through every feedback path.
    buffer[static_cast<size_t>(writeIndex)] = fx_signal::limitState(v);
    writeIndex = writeIndex + 1 == n ? 0 : writeIndex + 1;
    filledCount = std::min(filledCount + 1, n);
}

float FxDelayLine::sampleAt(int32_t k) const noexcept
{
    if (k < 1 || k > filledCount)
        return 0.0f;
    int32_t index = writeIndex - k;
    if (index < 0)
        index += length();
    return buffer[static_cast<size_t>(index)];
}

float FxDelayLine::readLinear(float x) const noexcept
{
    const int32_t n = length();
    if (!std::isfinite(x) || n == 0)
        return 0.0f;
    const float a = std::clamp(x, 1.0f, std::max(1.0f, static_cast<float>(n - 3)));
    const int32_t j = static_cast<int32_t>(a);
    const float f = a - static_cast<float>(j);
    const float s0 = sampleAt(j);
    return s0 + f * (sampleAt(j + 1) - s0);
}

float FxDelayLine::readCubic(float x) const noexcept
{
    const int32_t n = length();
    if (!std::isfinite(x) || n == 0)
        return 0.0f;
    const float a = std::clamp(x, 1.0f, std::max(1.0f, static_cast<float>(n - 4)));
    const int32_t i = static_cast<int32_t>(a);
    if (i < 2)
        return readLinear(a);
    const float t = a - static_cast<float>(i);
    const float p0 = sampleAt(i - 1);
    const float p1 = sampleAt(i);
    const float p2 = sampleAt(i + 1);
    const float p3 = sampleAt(i + 2);
    return p1 + 0.5f * t * ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + t * (3.0f * (p1 - p2) + p3 - p0)));
}

} // namespace orvane
