#pragma once

#include "game/BlockfallModel.h"

#include <cstdint>
#include <vector>

namespace ov25 {

// One game with its seed, its frame counter (60 frames a second) and the log
// of every accepted input, from which anyone with the seed and the difficulty
// replays the game exactly.
//
// The log is a sequence of 3-byte records: the command, then the argument as
// unsigned 16-bit little-endian. Commands: 0 advance by the argument's number
// of frames (1..600); 1 move left, 2 move right, 3 soft drop, 4 rotate
// clockwise, 5 rotate counter-clockwise, 6 hard drop, 7 hold (argument 0).
//
// The owner reads every field, may set `model.paused`, and may tick the model
// directly when it clears `logValid`.
class BlockfallRun
{
public:
    enum Command : unsigned char
    {
        advance = 0,
        moveLeft = 1,
        moveRight = 2,
        softDrop = 3,
        rotateCw = 4,
        rotateCcw = 5,
        hardDrop = 6,
        hold = 7,
    };

    static constexpr std::size_t recordBytes = 3;
    static constexpr std::size_t maxLogBytes = 393216;  // 131,072 records
    static constexpr std::uint32_t maxFrames = 216000;  // one hour
    static constexpr unsigned maxAdvance = 600;         // frames in one record
    static constexpr double frameSeconds = 1.0 / 60.0;

    BlockfallRun(unsigned seed, int difficulty);
    BlockfallRun(const BlockfallRun&) = default;
    BlockfallRun& operator=(const BlockfallRun&) = default;

    // Starts a new recorded game in place. A negative difficulty keeps the
    // model's; others are limited to 2. Seeds 0 and 1 both play seed 1.
    void start(unsigned seed, int difficulty);

    // Applies the command and records it when accepted. An advance that ends
    // the game part way records the frames that ran and is accepted.
    bool command(unsigned char command, unsigned short argument);
    // Applies the command without recording; a replay calls it per record.
    // An advance is refused unless all its frames run.
    bool apply(unsigned char command, unsigned short argument);

    BlockfallModel model;
    std::uint32_t seed = 1;
    std::uint32_t frames = 0;
    bool logValid = true;
    bool recording = true;
    std::vector<std::uint8_t> log;

private:
    // Runs the command; `advanced` receives the frames an advance ran.
    bool run(unsigned char command, unsigned short argument, unsigned& advanced);
    void record(unsigned char command, unsigned argument);
};

}  // namespace ov25
