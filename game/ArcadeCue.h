#pragma once

#include <array>
#include <cstdint>

namespace vesk::arcade {

// The game events that make a sound. Only these values are played; any other
// is dropped.
enum class Cue : std::int32_t
{
    soundOn = 0,
    gameOver = 4,
    pieceMoved = 6,
    pieceRotated = 7,
    pieceLocked = 8,
    hardDropLanded = 9,
    linesCleared = 10,
    fourLinesCleared = 11,
    levelUp = 12,
    gameStart = 13,
    pieceHeld = 19,
};

// Cue values are below this; it sizes the cooldown counters.
inline constexpr int cueValueCount = 22;

// What a cue plays and how long it then stays quiet (output samples at
// 48 kHz); a cue arriving while its own cooldown runs is dropped.
struct CueSpec
{
    Cue cue;
    std::int32_t effectKind;
    std::int32_t cooldownSamples;
};

inline constexpr std::array<CueSpec, 11> cueTable = {{
    {Cue::soundOn, 13, 1400},
    {Cue::gameOver, 8, 500},
    {Cue::pieceMoved, 0, 2200},
    {Cue::pieceRotated, 13, 500},
    {Cue::pieceLocked, 1, 500},
    {Cue::hardDropLanded, 9, 500},
    {Cue::linesCleared, 10, 500},
    {Cue::fourLinesCleared, 11, 500},
    {Cue::levelUp, 7, 500},
    {Cue::gameStart, 3, 500},
    {Cue::pieceHeld, 12, 500},
}};

// The row of a cue value, or nullptr when the value is not a cue.
constexpr const CueSpec* cueSpec(std::int32_t value)
{
    for (const CueSpec& spec : cueTable)
        if (static_cast<std::int32_t>(spec.cue) == value)
            return &spec;
    return nullptr;
}

}  // namespace vesk::arcade
