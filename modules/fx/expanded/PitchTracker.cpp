#include "modules/fx/expanded/PitchTracker.h"

#include <algorithm>
#include <cmath>

namespace orvane {

void PitchTracker::prepare(double sampleRate) noexcept
{
    pitchDecimation = std::max(1, static_cast<std::int32_t>(std::trunc(sampleRate / 6000.0)));
    decimatedRate = static_cast<float>(sampleRate) / static_cast<float>(pitchDecimation);
    reset();
}

void PitchTracker::reset() noexcept
{
    pitchBuffer = {};
    pitchWriteIndex = 0;
    pitchCount = 0;
    skipCount = 0;
    note = kRestingNote;
}

void PitchTracker::push(float x) noexcept
{
    if (skipCount > 0) {
        --skipCount;
        return;
    }
    skipCount = pitchDecimation - 1;

    pitchBuffer[static_cast<std::size_t>(pitchWriteIndex)] = std::isfinite(x) ? x : 0.0f;
    pitchWriteIndex = (pitchWriteIndex + 1) % kRingLength;
    ++pitchCount;
    if (pitchCount < kRingLength || (pitchCount - kRingLength) % kHop != 0)
        return;
    analyse();
    if (pitchCount >= kRingLength + kHop)
        pitchCount -= kHop;
}

double PitchTracker::correlation(int lag) const noexcept
{
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    const int newest = pitchWriteIndex - 1 + kRingLength;
    for (int n = 0; n < kWindow; ++n) {
        const double a = pitchBuffer[static_cast<std::size_t>((newest - n) % kRingLength)];
        const double b = pitchBuffer[static_cast<std::size_t>((newest - n - lag) % kRingLength)];
        ab += a * b;
        aa += a * a;
        bb += b * b;
    }
    return ab / std::sqrt(std::max(aa * bb, 1e-16));
}

void PitchTracker::analyse() noexcept
{
    const float m = decimatedRate;
    const int maxLag = std::min(static_cast<int>(std::trunc(m / 40.0f)), kMaximumLag);
    if (maxLag < 3)
        return;
    // r(P - 1), r(P), r(P + 1) for P = L - 1. The first lag correlated is 2, so that a
    // period of 3 must rise above a real r(2): a tone far below the range correlates
    // highly at every short lag and would otherwise pass as a period of 3.
    double before = correlation(2);
    double candidate = correlation(3);
    for (int lag = 4; lag <= maxLag; ++lag) {
        const double after = correlation(lag);
        if (candidate > 0.85 && candidate > before && candidate >= after) {
            const int period = lag - 1;
            note = 69.0f + 12.0f * std::log2(m / (440.0f * static_cast<float>(period)));
            return;
        }
        before = candidate;
        candidate = after;
    }
}

}  // namespace orvane
