#pragma once
// The host patches' amplitude and filter envelope: linear attack to the peak,
// linear decay to the sustain level, held, linear release to silence. A start
// runs from the level the envelope is at, so a voice taken over does not jump.

namespace gmpi_host
{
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
        float attackStep = 1.0f;     // rise per sample
        float decayStep = 1.0f;      // fall per sample from the peak to the sustain level
        float sustain = 1.0f;        // sustain level, a share of the peak
        float releaseSamples = 1.0f; // samples from the level at release to silence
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

} // namespace gmpi_host
