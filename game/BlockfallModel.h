#pragma once

#include <cstdint>
#include <type_traits>

namespace ov25 {

// The whole state of one falling-block game as a plain value: no pointers, no
// heap memory, so the owner copies it in one piece to remember the state before
// an input. The rules are exact and deterministic: no clock, no platform call
// and no floating-point library function, and all randomness comes from `rng`,
// so anyone holding the seed, the difficulty and the input log rebuilds the
// same game frame by frame (the online scoreboard re-simulates it).
//
// Pieces are types 0..6 (I, O, T, S, Z, J, L), each a 16-bit mask over a 4 x 4
// box: bit (column + 4 * row) is an occupied cell, counted from the box's
// top-left corner. Row 0 of the well is the top; rows 0 and 1 lie above the 20
// rows the game screen shows, and rows above row 0 are open space.
struct BlockfallModel
{
    static constexpr int rows = 22;
    static constexpr int columns = 10;
    static constexpr int pieceTypes = 7;
    static constexpr int oPiece = 1;
    static constexpr int spawnX = 3;
    static constexpr int spawnY = 0;
    static constexpr int maxLockResets = 15;
    static constexpr double lockDelaySeconds = 0.5;
    static constexpr double maxStepSeconds = 0.1;

    std::uint32_t rng = 0;  // generator state; never 0 once a game has started
    std::int32_t bag[pieceTypes] = {0, 1, 2, 3, 4, 5, 6};
    std::int32_t bagIndex = pieceTypes;       // 7: the bag is used up
    double fallTime = 0.0;                    // seconds of gravity not yet spent on falling
    double lockTime = 0.0;                    // seconds the piece has rested on something
    std::int32_t lockResets = 0;              // lock-timer resets used by the current piece
    std::uint32_t board[rows][columns] = {};  // 0 empty, otherwise the type + 1 that left the cell
    std::int32_t current = 0;
    std::int32_t next = 0;
    std::int32_t held = -1;   // -1: nothing held
    std::int32_t x = spawnX;  // column and row of the piece's box corner
    std::int32_t y = spawnY;
    std::int32_t rotation = 0;  // clockwise quarter turns from the spawn orientation
    std::int32_t score = 0;
    std::int32_t lines = 0;
    std::int32_t difficulty = 0;  // 0 EASY, 1 NORMAL, 2 HARD
    bool over = false;
    bool paused = true;
    bool holdUsed = false;

    // The cells of a type at a rotation (taken AND 3); 0 for a type outside 0..6.
    static std::uint16_t mask(int type, int rotation) noexcept;

    // Whether the current piece fits with its box at (x, y) in that rotation.
    bool fits(int x, int y, int rotation) const noexcept;
    // The next type from the shuffled bag of seven.
    int take() noexcept;
    // Gravity and lock delay for one time step (limited to 0..0.1 s).
    void tick(double seconds) noexcept;
    bool move(int dx) noexcept;
    bool softDrop() noexcept;
    // +1 clockwise, -1 counter-clockwise, with wall kicks.
    bool rotate(int direction) noexcept;
    void hardDrop() noexcept;
    void hold() noexcept;
    // Locks the current piece, clears lines, scores and spawns the next piece.
    void settle() noexcept;

    // lines / 10 + 1: sets the score multiplier.
    int level() const noexcept { return lines / 10 + 1; }
    // Seconds per row of gravity at the current lines and difficulty.
    double gravityInterval() const noexcept;
    // The steps after a piece leaves play: the next piece enters at the top.
    void spawn() noexcept;

private:
    bool fitsAt(std::int64_t boxX, std::int64_t boxY, int turns) const noexcept;
    bool fitsBelow() const noexcept { return fitsAt(x, std::int64_t(y) + 1, rotation); }
    void resetLockTimer() noexcept;
    bool acting() const noexcept { return !over && !paused; }
};

static_assert(std::is_trivially_copyable_v<BlockfallModel>);

}  // namespace ov25
