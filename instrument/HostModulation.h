#pragma once
// The host patch's own modulation arithmetic around the modules: the pitch of
// a note, the two LFO waveforms the engine adds to LFO Tuning's rate and start
// phase, and the sums that make the pitch the oscillators take and the cutoff
// the filters take. Runs per sample and voice, so it stays inline.

#include "modules/shared/DaxelBlock.h"

#include <cmath>
#include <limits>

namespace ov25::instrument {
// The pitch of a MIDI note in SE volts: 0.5 at note 69, 0.1 per octave.
inline float notePitch(int note) { return 0.5f + static_cast<float>(note - 69) / 120.0f; }

// An LFO waveform: a sine at the rate LFO Tuning gives (pitch volts), started
// at the phase it gives (pitch-value scale, -1/180 per degree) by each new note.
class HostLfo
{
public:
    // count samples; the phase restarts at sample `restart` (-1: none). An LFO
    // that is not heard (depth 0) keeps its phase running but writes nothing:
    // it adds nothing where it is used.
    void run(const float* rate, const float* phase, int restart, bool heard, float* out, int count,
             float sampleRate) noexcept
    {
        double& at = phase_;
        for (int i = 0; i < count; ++i) {
            if (i == restart) {
                const double start = -0.5 * static_cast<double>(phase[i]);
                at = std::isfinite(start) ? start - std::floor(start) : 0.0;
            }
            if (heard)
                out[i] = std::sin(kTwoPi * static_cast<float>(at));
            if (!(rate[i] == rate_)) {
                rate_ = rate[i];
                step_ = ov25::pitchToHz(rate[i]) / sampleRate;
            }
            // Below one cycle the floor is 0: only a wrap needs it.
            at += step_;
            if (!(at < 1.0))
                at -= std::floor(at);
        }
    }

private:
    static constexpr float kTwoPi = 6.283185307179586f;

    double phase_ = 0.0;
    // The rate last read and its phase step, so that a steady rate costs no
    // exponential per sample.
    float rate_ = std::numeric_limits<float>::quiet_NaN();
    double step_ = 0.0;
};

// The pitch the oscillators start from: the glided note, Motion's vibrato, the
// pitch LFO at its depth (lfo nullptr: not heard) and the global pitch.
inline void sumPitch(const float* pitch, const float* vibrato, const float* lfo, float depth, float globalPitch,
                     float* out, int count) noexcept
{
    if (lfo != nullptr)
        for (int i = 0; i < count; ++i)
            out[i] = pitch[i] + vibrato[i] + lfo[i] * depth + globalPitch;
    else
        for (int i = 0; i < count; ++i)
            out[i] = pitch[i] + vibrato[i] + globalPitch;
}

// Cutoff in pitch volts: the global filter's setting, the velocity's share, the
// cutoff LFO at its depth (lfo nullptr: not heard) and the envelope part (which
// the Analog Filter weighs with FILTER ENV AMOUNT).
inline void sumCutoff(float cutoff, float velocityCutoff, const float* lfo, float depth, const float* envelope,
                      float* out, int count) noexcept
{
    if (lfo != nullptr)
        for (int i = 0; i < count; ++i)
            out[i] = cutoff + velocityCutoff + lfo[i] * depth + envelope[i];
    else
        for (int i = 0; i < count; ++i)
            out[i] = cutoff + velocityCutoff + envelope[i];
}

}  // namespace ov25::instrument
