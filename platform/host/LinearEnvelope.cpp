/*
 * Steps the envelope one sample at a time. Attack rises toward the peak, decay moves toward the
 * sustain share of the peak from above or below, and release falls by the step that release()
 * fixed. Idle and sustain leave the level as it is.
 */
#include "platform/host/LinearEnvelope.h"

#include <algorithm>

namespace gmpi_host
{
bool LinearEnvelope::advance(const Times& times, float peak) noexcept
{
    switch (stage_)
    {
    case Stage::Idle:
    case Stage::Sustain:
        break;
    case Stage::Attack:
        // A voice taken over from a louder note is already past the peak.
        if (level_ < peak)
            level_ = std::min(level_ + times.attackStep * peak, peak);
        if (level_ >= peak)
            stage_ = Stage::Decay;
        break;
    case Stage::Decay: {
        const float sustain = peak * times.sustain;
        const float step = std::max(times.decayStep * peak, 1e-9f);
        // With peak 1, sustain 0.5 and decay step 0.1, a level of 0.55 lies within one step of
        // 0.5, so it snaps there and the envelope holds.
        if (level_ > sustain + step)
            level_ -= step;
        else if (level_ < sustain - step)
            level_ += step;
        else
        {
            level_ = sustain;
            stage_ = Stage::Sustain;
        }
        break;
    }
    case Stage::Release:
        // The step was fixed at release(), so the fall stays linear from the level the envelope
        // had then.
        level_ -= releaseStep_;
        if (level_ <= 0.0f)
        {
            level_ = 0.0f;
            stage_ = Stage::Idle;
            return true;
        }
        break;
    }
    return false;
}

} // namespace gmpi_host
