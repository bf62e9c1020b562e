#pragma once
// The game sound's constant tables: the effect kinds the synthesiser plays and
// the ten sound sets.

#include <array>
#include <cstdint>

namespace vesk::arcade {

// How an effect's pitch moves with its age t (seconds) and progress p.
enum class PitchLaw : std::int32_t
{
    blip,   // 1 + 0.09 e^(-85 t)
    rise,   // 2^(1.5 p)
    fall,   // 1 - 0.65 p
    steps,  // 1, 1.2, 1.5, 2 by quarters of the duration
};

struct EffectSpec
{
    bool defined;  // kinds 2, 4, 5 and 6 have no sound
    double durationSeconds;
    double frequencyFactor;  // times the sound set's root
    PitchLaw pitchLaw;
    double overtoneLevel;  // the detuned second partial: strong 0.25 / 9 per s, weak 0.09 / 28 per s
    double overtoneDecayPerSecond;
};

inline constexpr int effectKindCount = 14;

inline constexpr std::array<EffectSpec, effectKindCount> effectTable = {{
    {true, 0.1, 4.0, PitchLaw::blip, 0.09, 28.0},   // 0
    {true, 0.2, 2.0, PitchLaw::blip, 0.09, 28.0},   // 1
    {false, 0.0, 0.0, PitchLaw::blip, 0.0, 0.0},    // 2
    {true, 0.3, 1.0, PitchLaw::rise, 0.09, 28.0},   // 3
    {false, 0.0, 0.0, PitchLaw::blip, 0.0, 0.0},    // 4
    {false, 0.0, 0.0, PitchLaw::blip, 0.0, 0.0},    // 5
    {false, 0.0, 0.0, PitchLaw::blip, 0.0, 0.0},    // 6
    {true, 0.86, 2.0, PitchLaw::steps, 0.25, 9.0},  // 7
    {true, 0.9, 0.5, PitchLaw::fall, 0.09, 28.0},   // 8
    {true, 0.22, 4.0, PitchLaw::blip, 0.25, 9.0},   // 9
    {true, 0.33, 8.0, PitchLaw::blip, 0.25, 9.0},   // 10
    {true, 0.85, 2.0, PitchLaw::blip, 0.25, 9.0},   // 11
    {true, 0.48, 2.0, PitchLaw::blip, 0.25, 9.0},   // 12
    {true, 0.35, 4.0, PitchLaw::blip, 0.25, 9.0},   // 13
}};

// One sound set: its echo tempo, root and timbre, chorus, drive, echo, room
// and the five semitone steps the effects take their pitch from.
struct VectorBreakTheme
{
    float tempo;         // beats per minute; sets the echo time
    float root;          // Hz
    float brightness;    // level of partials 2 to 4
    float chorusLevel;   // same-side chorus tap
    float chorusCross;   // cross-side chorus tap
    float drive;         // saturation
    float echoBeats;     // left echo time in beats (right: a quarter beat more)
    float echoFeedback;  // cross-feedback
    float roomLevel;     // room return
    float roomSize;      // room delay times
    std::int32_t scale[5];
};

inline constexpr int soundSetCount = 10;

// Sound set n (1..10) is row n - 1.
inline constexpr std::array<VectorBreakTheme, soundSetCount> vectorBreakThemes = {{
    {96.0f, 130.8128f, 0.44f, 0.25f, 0.2f, 0.1f, 0.75f, 0.3f, 0.24f, 0.65f, {0, 3, 5, 7, 10}},
    {84.0f, 146.8324f, 0.28f, 0.15f, 0.65f, 0.06f, 1.5f, 0.36f, 0.4f, 0.95f, {0, 2, 5, 7, 9}},
    {112.0f, 110.0f, 0.67f, 0.08f, 0.12f, 0.42f, 0.5f, 0.24f, 0.16f, 0.36f, {0, 3, 5, 7, 10}},
    {90.0f, 174.6141f, 0.76f, 0.45f, 0.4f, 0.03f, 0.75f, 0.41f, 0.32f, 0.78f, {0, 2, 4, 7, 9}},
    {102.0f, 164.8138f, 0.85f, 0.2f, 0.72f, 0.08f, 1.25f, 0.38f, 0.43f, 0.9f, {0, 2, 3, 7, 9}},
    {120.0f, 130.8128f, 0.63f, 0.52f, 0.15f, 0.24f, 0.75f, 0.28f, 0.19f, 0.5f, {0, 2, 4, 7, 9}},
    {78.0f, 97.9989f, 0.3f, 0.33f, 0.6f, 0.14f, 1.5f, 0.48f, 0.42f, 0.98f, {0, 3, 5, 7, 10}},
    {108.0f, 138.5913f, 0.5f, 0.7f, 0.38f, 0.1f, 0.5f, 0.34f, 0.3f, 0.7f, {0, 2, 5, 7, 9}},
    {94.0f, 123.4708f, 0.57f, 0.14f, 0.8f, 0.18f, 1.25f, 0.43f, 0.49f, 1.0f, {0, 3, 5, 7, 10}},
    {126.0f, 146.8324f, 0.72f, 0.55f, 0.55f, 0.29f, 0.75f, 0.37f, 0.33f, 0.82f, {0, 2, 3, 7, 10}},
}};

}  // namespace vesk::arcade
