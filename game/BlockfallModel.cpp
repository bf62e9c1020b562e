/*
 * Holds the rules of the falling-block game: piece shapes, a shuffled bag of seven, gravity with
 * lock delay, moves with wall kicks, hold, locking, line clears and scoring. The rotation masks
 * are built once at compile time from spawn masks, and `fitsAt` is the single collision test that
 * every move, drop, rotation and spawn goes through. Randomness comes only from a 32-bit xorshift
 * of `rng`, turned into slots with fixed float arithmetic, so a replay from the same seed and
 * inputs draws the same pieces. `settle` is the step that ends each piece: it writes the cells,
 * clears rows, scores and calls `spawn`.
 */
#include "game/BlockfallModel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>

namespace ov25 {

namespace {

using MaskTable = std::array<std::array<std::uint16_t, 4>, BlockfallModel::pieceTypes>;

// One clockwise quarter turn inside the 3 x 3 box at the top-left of the
// 4 x 4 box: cell (c, r) moves to (2 - r, c).
constexpr std::uint16_t turnOnce(std::uint16_t mask)
{
    // Example: bit 0, cell (0, 0), becomes cell (2, 0), bit 2; bit 2, cell (2, 0), becomes cell
    // (2, 2), bit 10. The fourth column and row are ignored.
    std::uint16_t turned = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (mask & (1u << (c + 4 * r)))
                turned = static_cast<std::uint16_t>(turned | (1u << ((2 - r) + 4 * c)));
    return turned;
}

// Two turns: (c, r) to (2 - c, 2 - r).
constexpr std::uint16_t turnTwice(std::uint16_t mask)
{
    // Example: bit 0, cell (0, 0), lands on cell (2, 2), bit 10, the same place two `turnOnce`
    // calls would put it.
    std::uint16_t turned = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (mask & (1u << (c + 4 * r)))
                turned = static_cast<std::uint16_t>(turned | (1u << ((2 - c) + 4 * (2 - r))));
    return turned;
}

// The I piece turns in the whole 4 x 4 box and the O piece not at all; the
// other five follow from their spawn mask by the turn rule.
constexpr MaskTable makeMasks()
{
    MaskTable table{};
    table[0] = {0x00F0, 0x4444, 0x0F00, 0x2222};
    table[1] = {0x0066, 0x0066, 0x0066, 0x0066};
    constexpr std::uint16_t spawnMasks[] = {0x0072, 0x0036, 0x0063, 0x0071, 0x0074};
    // Types 2..6 take their spawn mask at index type - 2; rotation 3 is a single turn applied to
    // the half turn, which equals three single turns.
    for (int type = 2; type < BlockfallModel::pieceTypes; ++type) {
        const std::uint16_t spawn = spawnMasks[type - 2];
        const std::uint16_t half = turnTwice(spawn);
        table[static_cast<std::size_t>(type)] = {spawn, turnOnce(spawn), half, turnOnce(half)};
    }
    return table;
}

// Evaluated at compile time, so `mask` only reads a table.
constexpr MaskTable masks = makeMasks();

// Marsaglia's 32-bit xorshift with shifts 13, 17, 5.
constexpr std::uint32_t xorshift(std::uint32_t s)
{
    // A nonzero state never becomes 0, and a state of 0 stays 0.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A slot 0..n-1 from the top 24 bits of the state, in single precision exactly
// as every replaying party computes it.
int draw(std::uint32_t state, int n)
{
    // Example: k = 8388608 (half of 2^24) gives v = 0, w = 0.49999991 * n, so n = 7 yields
    // 3.4999994 and slot 3. Because scale is just under one half, (v + 1) * scale stays below 1
    // and the slot below n.
    const std::uint32_t k = state >> 8;
    const float v = static_cast<float>(2.0 * (static_cast<double>(k) / 16777216.0) - 1.0);
    const float scale = std::bit_cast<float>(0x3EFFFFFDu);  // 0.49999991
    const float w = ((v + 1.0f) * scale) * static_cast<float>(n);
    return static_cast<int>(w);
}

std::int32_t saturatingAdd(std::int32_t value, std::int64_t amount)
{
    // Widening to 64 bits first means the sum itself cannot overflow for any 32-bit value and the
    // amounts callers pass; only the result is clamped.
    const std::int64_t sum = static_cast<std::int64_t>(value) + amount;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

constexpr int kickCount = 9;
// Offsets are tried in this order and the first that fits wins, so sideways shifts are preferred
// over lifting the piece (negative y moves it up).
constexpr int kicks[kickCount][2] = {{0, 0}, {-1, 0}, {1, 0}, {-2, 0}, {2, 0}, {0, -1}, {-1, -1}, {1, -1}, {0, -2}};
// Indexed by the number of rows cleared at once, before the level multiplier.
constexpr std::int64_t lineScores[5] = {0, 100, 300, 500, 800};

}  // namespace

std::uint16_t BlockfallModel::mask(int type, int turns) noexcept
{
    if (type < 0 || type >= pieceTypes)
        return 0;
    // AND 3 maps -1 to 3 and 4 to 0, so any turn count picks one of the four masks.
    return masks[static_cast<std::size_t>(type)][static_cast<std::size_t>(turns & 3)];
}

bool BlockfallModel::fitsAt(std::int64_t boxX, std::int64_t boxY, int turns) const noexcept
{
    const std::uint16_t cells = mask(current, turns);
    if (cells == 0)
        return false;
    for (int bit = 0; bit < 16; ++bit) {
        if (!(cells & (1u << bit)))
            continue;
        const std::int64_t column = boxX + (bit & 3);
        const std::int64_t row = boxY + (bit >> 2);
        // Cells above the well (row < 0) count as free; only the sides and the floor reject, and
        // the board is read only for rows 0 and below the floor.
        if (column < 0 || column >= columns || row >= rows)
            return false;
        if (row >= 0 && board[row][column] != 0)
            return false;
    }
    return true;
}

bool BlockfallModel::fits(int boxX, int boxY, int turns) const noexcept { return fitsAt(boxX, boxY, turns); }

int BlockfallModel::take() noexcept
{
    // A negative index is treated as a used-up bag, so it refills instead of reading outside
    // `bag`.
    if (bagIndex >= pieceTypes || bagIndex < 0) {
        for (int i = 0; i < pieceTypes; ++i)
            bag[i] = i;
        std::uint32_t state = rng;
        // Fisher-Yates from the top: each slot i swaps with a draw from 0..i, using one generator
        // step per slot, six steps per bag.
        for (int i = pieceTypes - 1; i >= 1; --i) {
            state = xorshift(state);
            // The clamp keeps j inside 0..i even if a draw came out at i + 1.
            const int j = std::clamp(draw(state, i + 1), 0, i);
            std::swap(bag[i], bag[j]);
        }
        // The state is written back only after the shuffle, so each bag continues the same
        // sequence.
        rng = state;
        bagIndex = 0;
    }
    return bag[bagIndex++];
}

double BlockfallModel::gravityInterval() const noexcept
{
    // Example: 35 lines gives 3 steps, 0.8 * 0.82^3 = 0.441 s; NORMAL divides by 1.25, giving
    // 0.353 s. The 0.045 floor applies from 150 lines, where 0.8 * 0.82^15 is about 0.041.
    const int steps = std::min(lines / 10, 15);
    double interval = 0.8;
    for (int i = 0; i < steps; ++i)
        interval *= 0.82;
    interval = std::max(interval, 0.045);
    if (difficulty <= 0)
        return interval / 1.0;
    return interval / (difficulty == 1 ? 1.25 : 1.5);
}

void BlockfallModel::tick(double seconds) noexcept
{
    if (!acting())
        return;
    // Not a number counts as no time: it would otherwise stop pieces locking.
    const double dt = seconds == seconds ? std::clamp(seconds, 0.0, maxStepSeconds) : 0.0;
    fallTime += dt;
    const double interval = gravityInterval();
    // Several rows can fall in one tick when the interval is short; hitting something stops the
    // loop with the leftover time kept in `fallTime`.
    while (fallTime >= interval) {
        fallTime -= interval;
        if (!fitsBelow())
            break;
        ++y;
    }
    // The lock timer runs only while the piece rests; any step where it could fall again sets it
    // back to zero.
    if (fitsBelow()) {
        lockTime = 0.0;
    } else {
        lockTime += dt;
        if (lockTime >= lockDelaySeconds)
            settle();
    }
}

void BlockfallModel::resetLockTimer() noexcept
{
    // After 15 resets, moving or rotating no longer delays locking, so a resting piece cannot be
    // kept alive forever.
    if (lockResets < maxLockResets) {
        lockTime = 0.0;
        ++lockResets;
    }
}

bool BlockfallModel::move(int dx) noexcept
{
    // The sum is taken in 64 bits so an extreme dx cannot overflow before the fit test rejects it.
    if (!acting() || !fitsAt(std::int64_t(x) + dx, y, rotation))
        return false;
    x += dx;  // fits, so the sum is a column near the well
    resetLockTimer();
    return true;
}

bool BlockfallModel::softDrop() noexcept
{
    if (!acting() || !fitsBelow())
        return false;
    ++y;
    // One point per row dropped by hand; the gravity clock restarts so the piece does not also
    // fall at once.
    score = saturatingAdd(score, 1);
    fallTime = 0.0;
    return true;
}

bool BlockfallModel::rotate(int direction) noexcept
{
    if (!acting() || current == oPiece)
        return false;
    // Example: rotation 0 with direction -1 gives (0 + 3) & 3 = 3, a counter-clockwise turn.
    const int turned = ((rotation & 3) + (direction & 3)) & 3;
    for (const auto& kick : kicks) {
        if (fitsAt(std::int64_t(x) + kick[0], std::int64_t(y) + kick[1], turned)) {
            x += kick[0];
            y += kick[1];
            rotation = turned;
            resetLockTimer();
            return true;
        }
    }
    return false;
}

void BlockfallModel::hardDrop() noexcept
{
    if (!acting())
        return;
    std::int64_t dropped = 0;
    while (fitsBelow()) {
        ++y;
        ++dropped;
    }
    // Two points per row the piece fell, then it locks at once without lock delay.
    score = saturatingAdd(score, 2 * dropped);
    settle();
}

void BlockfallModel::spawn() noexcept
{
    current = next;
    next = take();
    rotation = 0;
    x = spawnX;
    y = spawnY;
    holdUsed = false;
    fallTime = 0.0;
    lockTime = 0.0;
    lockResets = 0;
    // A blocked spawn ends the game, with the new piece and the next piece already taken.
    if (!fitsAt(spawnX, spawnY, 0))
        over = true;
}

void BlockfallModel::hold() noexcept
{
    if (!acting() || holdUsed)
        return;
    // The first hold stores the piece and brings in the next one; later holds swap the held and
    // current pieces at the spawn place.
    if (held < 0) {
        held = current;
        spawn();
    } else {
        std::swap(current, held);
        rotation = 0;
        x = spawnX;
        y = spawnY;
        fallTime = 0.0;
        lockTime = 0.0;
        if (!fitsAt(spawnX, spawnY, 0))
            over = true;
    }
    // Set after `spawn`, which clears it, so hold stays unavailable until the following piece.
    holdUsed = true;
}

void BlockfallModel::settle() noexcept
{
    // Every cell is checked before any is written, so a piece that cannot lock
    // leaves the board as it was. Since a piece always fits, this happens
    // exactly when a cell lies above row 0.
    const std::uint16_t cells = mask(current, rotation);
    bool placeable = cells != 0;
    for (int bit = 0; bit < 16 && placeable; ++bit) {
        if (!(cells & (1u << bit)))
            continue;
        const std::int64_t column = std::int64_t(x) + (bit & 3);
        const std::int64_t row = std::int64_t(y) + (bit >> 2);
        placeable = row >= 0 && row < rows && column >= 0 && column < columns;
    }
    if (!placeable) {
        over = true;
        return;
    }
    for (int bit = 0; bit < 16; ++bit)
        if (cells & (1u << bit))
            board[y + (bit >> 2)][x + (bit & 3)] = static_cast<std::uint32_t>(current + 1);

    int removed = 0;
    // After a row is removed the index stays put, because the row shifted down into it must be
    // checked too.
    for (int row = rows - 1; row >= 0;) {
        const bool full =
            std::all_of(std::begin(board[row]), std::end(board[row]), [](std::uint32_t cell) { return cell != 0; });
        if (!full) {
            --row;
            continue;
        }
        for (int above = row; above > 0; --above)
            std::copy(std::begin(board[above - 1]), std::end(board[above - 1]), std::begin(board[above]));
        std::fill(std::begin(board[0]), std::end(board[0]), 0u);
        ++removed;
    }

    // The multiplier uses the lines before this clear. Example: 4 rows at 25 lines scores 800 *
    // (25 / 10 + 1) = 2400.
    score = saturatingAdd(score, lineScores[std::min(removed, 4)] * (std::int64_t(lines) / 10 + 1));
    lines = saturatingAdd(lines, removed);
    spawn();
}

}  // namespace ov25
