#pragma once

namespace ov25 {

// The game's keys, as the game window and the panel produce them. Keys 0..6
// become the run commands 4, 3, 1, 2, 5, 6 and 7; keys 7..9 steer the game
// screen and never reach the run.
enum class BlockfallKey : int
{
    rotateCw = 0,
    softDrop = 1,
    left = 2,
    right = 3,
    rotateCcw = 4,
    hardDrop = 5,
    hold = 6,
    enter = 7,    // a new game after game over, otherwise pause or resume
    restart = 8,  // a new game
    pause = 9,    // pause or resume
};

}  // namespace ov25
