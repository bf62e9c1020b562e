#pragma once

#include "game/ArcadeSound.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace vesk::arcade {

// The game's synthesiser: short computed sound effects on 16 voices, through
// a chorus with saturation, a cross-fed stereo echo and a small room whose
// character comes from the sound set. One thread only; `prepare` is the only
// call that allocates.
class ArcadeSynth
{
public:
    static constexpr int voiceCount = 16;
    static constexpr std::uint32_t effectQueueSize = 32;

    ArcadeSynth();
    ~ArcadeSynth();
    ArcadeSynth(const ArcadeSynth&) = delete;
    ArcadeSynth& operator=(const ArcadeSynth&) = delete;

    // Limits the rate to 8000..192000 Hz (not a number: 48000), silences
    // everything and allocates the zeroed echo memory (about 2.5 MB), freeing
    // an earlier block; false when the memory cannot be had.
    bool prepare(double sampleRate);
    // Frees the echo memory; the synthesiser is then silent until prepared.
    void release();

    // The sound set by row, 0..9 (others wrap).
    void setSoundSet(int row);
    // Queues an effect to start with the next frame; false (dropped) when the
    // queue holds 32 or the kind has no sound.
    bool queueEffect(int kind);

    // One output frame, (left, right).
    std::pair<float, float> sampleStereo();

    // What voice `index` (0..15) plays, for meters and tests.
    struct VoiceState
    {
        std::int32_t kind;
        double age;
        bool active;
    };
    VoiceState voiceState(int index) const;

private:
    struct Voice
    {
        std::int32_t kind = 0;
        double age = 0.0;  // seconds since the voice started
        double phase = 0.0;
        double overtonePhase = 0.0;
        double pitchRatio = 1.0;
        float pan = 0.0f;  // -0.45 (left) .. 0.45
        bool active = false;
    };

    // One delay line in the echo memory; the length is a power of two.
    struct Line
    {
        float* samples = nullptr;
        std::uint32_t mask = 0;
    };

    void startEffect(int kind);
    float read(const Line& line, float delaySamples) const;
    void write(const Line& line, float value) const;

    // Settings
    double sampleRate = 48000.0;
    int soundSet = 0;
    float damping = 0.0f;  // one-pole lowpass at 3400 Hz in the echo

    // Voices and the queue of effects to start
    Voice voices[voiceCount];
    std::int32_t effectQueue[effectQueueSize] = {};
    std::uint32_t effectRead = 0;
    std::uint32_t effectWrite = 0;
    std::uint32_t voiceCounter = 0;  // effects started since `prepare`
    std::int32_t tail = 0;           // samples the echo still sounds after the last voice

    // Echo memory: lines A and B (echo), C and D (chorus), E and F (room)
    std::unique_ptr<float[]> memory;
    Line lineA, lineB, lineC, lineD, lineE, lineF;
    float lowpassLeft = 0.0f;
    float lowpassRight = 0.0f;
    std::uint32_t echoCounter = 0;
};

}  // namespace vesk::arcade
