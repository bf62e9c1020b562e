#pragma once
// The host patches' amplitude and filter envelope: linear attack to the peak,
// linear decay to the sustain level, held, linear release to silence. A start
// runs from the level the envelope is at, so a voice taken over does not jump.

#include <algorithm>

namespace gmpi_host {
class LinearEnvelope
{
public:
    enum class Stage
    {
        Idle,
        Attack,
        Decay,
        Sustain,
        Release
    };

    // Per-sample steps for a peak of 1; a peak p scales both steps and the
    // sustain level by p.
    struct Times
    {
        float attackStep = 1.0f;      // rise per sample
        float decayStep = 1.0f;       // fall per sample from the peak to the sustain level
        float sustain = 1.0f;         // sustain level, a share of the peak
        float releaseSamples = 1.0f;  // samples from the level at release to silence
    };

    void start() noexcept { stage_ = Stage::Attack; }
    // Falls from the present level to silence in releaseSamples (at once for one or fewer).
    void release(float releaseSamples) noexcept
    {
        stage_ = Stage::Release;
        releaseStep_ = releaseSamples > 1.0f ? level_ / releaseSamples : level_;
    }
    void clear() noexcept { *this = {}; }

    // One sample; true on the sample the release reaches silence.
    bool advance(const Times& times, float peak = 1.0f) noexcept;

    float level() const noexcept { return level_; }
    Stage stage() const noexcept { return stage_; }

private:
    Stage stage_ = Stage::Idle;
    float level_ = 0.0f;
    float releaseStep_ = 0.0f;
};

// Runs once per sample and voice, so it stays inline.
inline bool LinearEnvelope::advance(const Times& times, float peak) noexcept
{
    switch (stage_) {
    case Stage::Idle:
    case Stage::Sustain: break;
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
        if (level_ > sustain + step)
            level_ -= step;
        else if (level_ < sustain - step)
            level_ += step;
        else {
            level_ = sustain;
            stage_ = Stage::Sustain;
        }
        break;
    }
    case Stage::Release:
        level_ -= releaseStep_;
        if (level_ <= 0.0f) {
            level_ = 0.0f;
            stage_ = Stage::Idle;
            return true;
        }
        break;
    }
    return false;
}

}  // namespace gmpi_host
