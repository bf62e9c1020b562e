// The game's rules: piece masks, the piece generator, gravity, lock delay,
// moves, kicks, drops, hold, line clears and scoring.

#include "game/BlockfallModel.h"
#include "game/BlockfallRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using ov25::BlockfallModel;

namespace {

// A game in play on an empty well with the given piece at the spawn place.
BlockfallModel playing(int type)
{
    BlockfallModel model;
    model.rng = 1;
    model.paused = false;
    model.current = type;
    model.next = 2;
    return model;
}

void fillRow(BlockfallModel& model, int row, int gapColumn = -1)
{
    for (int column = 0; column < BlockfallModel::columns; ++column)
        model.board[row][column] = column == gapColumn ? 0u : 8u;
}

// Rests the piece on whatever is below it, without settling.
void dropToRest(BlockfallModel& model)
{
    while (model.fits(model.x, model.y + 1, model.rotation))
        ++model.y;
}

bool sameBoard(const BlockfallModel& a, const BlockfallModel& b)
{
    return std::memcmp(a.board, b.board, sizeof a.board) == 0;
}

}  // namespace

TEST(BlockfallRules, MasksFollowTheTurnRule)
{
    // Every rotation of every piece, as the rules give them.
    constexpr std::uint16_t expected[7][4] = {
        {0x00F0, 0x4444, 0x0F00, 0x2222}, {0x0066, 0x0066, 0x0066, 0x0066}, {0x0072, 0x0262, 0x0270, 0x0232},
        {0x0036, 0x0462, 0x0360, 0x0231}, {0x0063, 0x0264, 0x0630, 0x0132}, {0x0071, 0x0226, 0x0470, 0x0322},
        {0x0074, 0x0622, 0x0170, 0x0223},
    };
    for (int type = 0; type < 7; ++type)
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(testing::Message() << "type " << type << " rotation " << r);
            EXPECT_EQ(BlockfallModel::mask(type, r), expected[type][r]);
            // Rotations wrap by AND 3, negative ones too.
            EXPECT_EQ(BlockfallModel::mask(type, r - 4), expected[type][r]);
        }
    EXPECT_EQ(BlockfallModel::mask(-1, 0), 0);
    EXPECT_EQ(BlockfallModel::mask(7, 0), 0);
}

TEST(BlockfallRules, PieceSequencesOfKnownSeeds)
{
    // Worked out by hand from the xorshift steps and the single-precision draw.
    struct Case
    {
        std::uint32_t seed;
        std::array<int, 21> pieces;
    };
    const Case cases[] = {
        {1u, {2, 4, 1, 5, 3, 6, 0, 3, 5, 6, 4, 2, 0, 1, 2, 1, 6, 3, 5, 0, 4}},
        {2u, {3, 4, 2, 1, 5, 6, 0, 2, 3, 0, 4, 5, 1, 6, 1, 5, 3, 2, 6, 4, 0}},
        {0xFFFFFFFFu, {6, 4, 1, 3, 2, 5, 0, 5, 4, 6, 1, 3, 0, 2, 5, 1, 2, 0, 6, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        BlockfallModel model;
        model.rng = c.seed;
        std::array<int, 21> pieces{};
        for (int& piece : pieces)
            piece = model.take();
        EXPECT_EQ(pieces, c.pieces);

        // A run shows the same pieces: the first as the falling one, the
        // second as the next.
        const ov25::BlockfallRun run(c.seed, 0);
        EXPECT_EQ(run.model.current, c.pieces[0]);
        EXPECT_EQ(run.model.next, c.pieces[1]);
    }
}

TEST(BlockfallRules, EveryGroupOfSevenIsAPermutation)
{
    for (std::uint32_t seed : {1u, 7u, 12345u, 0x80000000u, 0xDEADBEEFu}) {
        BlockfallModel model;
        model.rng = seed;
        for (int group = 0; group < 200; ++group) {
            std::array<int, 7> pieces{};
            for (int& piece : pieces)
                piece = model.take();
            std::sort(pieces.begin(), pieces.end());
            ASSERT_EQ(pieces, (std::array<int, 7>{0, 1, 2, 3, 4, 5, 6})) << "seed " << seed << " group " << group;
        }
    }
}

TEST(BlockfallRules, GravityByLevelAndDifficulty)
{
    struct Case
    {
        int lines;
        int difficulty;
        double interval;
    };
    const Case cases[] = {
        {0, 0, 0.8},
        {9, 0, 0.8},
        {10, 0, 0.8 * 0.82},
        {25, 0, 0.8 * 0.82 * 0.82},
        {30, 0, 0.8 * 0.82 * 0.82 * 0.82},
        {0, 1, 0.8 / 1.25},
        {0, 2, 0.8 / 1.5},
        {150, 0, 0.045},
        {999, 0, 0.045},
        {150, 1, 0.045 / 1.25},
        {150, 2, 0.045 / 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, difficulty " << c.difficulty);
        BlockfallModel model = playing(2);
        model.lines = c.lines;
        model.difficulty = c.difficulty;
        EXPECT_DOUBLE_EQ(model.gravityInterval(), c.interval);
    }

    // Level 1 on EASY: eight steps of 0.1 s sum to just under 0.8 s, the ninth
    // lets the piece fall one row.
    BlockfallModel slow = playing(2);
    for (int i = 0; i < 8; ++i)
        slow.tick(0.1);
    EXPECT_EQ(slow.y, 0);
    slow.tick(0.1);
    EXPECT_EQ(slow.y, 1);

    // At the fastest HARD gravity (0.03 s) one step of 0.1 s falls three rows;
    // a longer step is cut to 0.1 s, and not a number is no time at all.
    BlockfallModel fast = playing(2);
    fast.lines = 200;
    fast.difficulty = 2;
    fast.tick(5.0);
    EXPECT_EQ(fast.y, 3);
    fast.tick(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(fast.y, 3);
    fast.tick(-1.0);
    EXPECT_EQ(fast.y, 3);
}

TEST(BlockfallRules, AnIPieceTurnsOffTheLeftWallByKickingRight)
{
    BlockfallModel model = playing(0);
    model.rotation = 1;  // standing upright in the box's column 2
    model.x = -2;        // so against the left wall
    model.y = 5;
    ASSERT_TRUE(model.fits(model.x, model.y, model.rotation));
    // Lying flat in the box's row 2 it needs the kick two columns right.
    ASSERT_TRUE(model.rotate(+1));
    EXPECT_EQ(model.rotation, 2);
    EXPECT_EQ(model.x, 0);
    EXPECT_EQ(model.y, 5);
    EXPECT_EQ(model.lockResets, 1);
}

TEST(BlockfallRules, TheOPieceNeverTurns)
{
    BlockfallModel model = playing(ov25::BlockfallModel::oPiece);
    model.lockResets = 4;
    EXPECT_FALSE(model.rotate(+1));
    EXPECT_FALSE(model.rotate(-1));
    EXPECT_EQ(model.rotation, 0);
    EXPECT_EQ(model.lockResets, 4);
}

TEST(BlockfallRules, AfterFifteenResetsThePieceLocksAfterHalfASecondOfRest)
{
    BlockfallModel model = playing(2);
    dropToRest(model);
    const int restingRow = model.y;
    model.tick(0.1);
    EXPECT_DOUBLE_EQ(model.lockTime, 0.1);

    // Fifteen moves each set the lock timer back.
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(model.move(i % 2 == 0 ? 1 : -1));
        EXPECT_EQ(model.lockTime, 0.0);
        model.tick(0.1);
    }
    EXPECT_EQ(model.lockResets, 15);
    EXPECT_DOUBLE_EQ(model.lockTime, 0.1);

    // The sixteenth no longer does: two more 0.2 s steps of rest lock it.
    ASSERT_TRUE(model.move(1));
    EXPECT_DOUBLE_EQ(model.lockTime, 0.1);
    model.tick(0.1);
    model.tick(0.1);
    EXPECT_EQ(model.y, restingRow);
    model.tick(0.1);
    model.tick(0.1);
    EXPECT_EQ(model.y, BlockfallModel::spawnY) << "the piece settled and the next one spawned";
    EXPECT_EQ(model.current, 2);
    // Two moves right of the spawn column: the T's stem at (20, 6).
    EXPECT_EQ(model.board[20][6], 3u);
    EXPECT_EQ(model.board[21][5], 3u);
}

TEST(BlockfallRules, DropsScoreOnlyTheRowsTheyMove)
{
    BlockfallModel model = playing(2);
    ASSERT_TRUE(model.softDrop());
    EXPECT_EQ(model.score, 1);

    dropToRest(model);
    EXPECT_FALSE(model.softDrop());
    EXPECT_EQ(model.score, 1) << "a soft drop that cannot move scores nothing";

    // A hard drop from rest scores nothing and locks at once.
    model.hardDrop();
    EXPECT_EQ(model.score, 1);
    EXPECT_EQ(model.y, 0);
    EXPECT_NE(model.board[21][4], 0u);

    // T at spawn: its lowest cell is in box row 1; above the T on the floor it
    // falls 18 rows and scores 36.
    const int before = model.score;
    model.current = 2;
    model.hardDrop();
    EXPECT_EQ(model.score - before, 2 * 18);
}

TEST(BlockfallRules, FourLinesScore800TimesTheLevel)
{
    for (const auto& [linesBefore, points] :
         {std::pair{0, 800}, std::pair{9, 800}, std::pair{10, 1600}, std::pair{19, 1600}, std::pair{20, 2400}}) {
        SCOPED_TRACE(testing::Message() << linesBefore << " lines before");
        BlockfallModel model = playing(0);
        model.lines = linesBefore;
        for (int row = 18; row < 22; ++row)
            fillRow(model, row, 0);
        model.board[17][5] = 3;  // a cell above the cleared rows moves down four
        model.rotation = 1;
        model.x = -2;
        model.y = 18;
        model.settle();
        EXPECT_EQ(model.score, points);
        EXPECT_EQ(model.lines, linesBefore + 4);
        EXPECT_EQ(model.board[21][5], 3u);
        for (int row = 0; row < 21; ++row)
            for (int column = 0; column < 10; ++column)
                EXPECT_EQ(model.board[row][column], 0u) << row << "," << column;
    }

    // One, two and three rows at level 1.
    for (const auto& [rowsCleared, points] : {std::pair{1, 100}, std::pair{2, 300}, std::pair{3, 500}}) {
        BlockfallModel model = playing(0);
        for (int row = 22 - rowsCleared; row < 22; ++row)
            fillRow(model, row, 0);
        model.rotation = 1;
        model.x = -2;
        model.y = 18;
        model.settle();
        EXPECT_EQ(model.score, points) << rowsCleared << " rows";
        EXPECT_EQ(model.lines, rowsCleared);
    }
}

// Full rows leave the well and every row above them moves down, the top rows
// included: a stack reaching row 0 comes down whole, with nothing left behind.
TEST(BlockfallRules, ClearedRowsBringTheWholeStackDownToTheTopRow)
{
    using Board = std::array<std::array<std::uint32_t, BlockfallModel::columns>, BlockfallModel::rows>;
    BlockfallModel model = playing(0);
    // Column 9 stacked to the top, a different type in each row; rows 19 and 21
    // full but for column 0, which the I piece stood on end fills.
    for (int row = 0; row < BlockfallModel::rows; ++row)
        model.board[row][9] = static_cast<std::uint32_t>(1 + row % 7);
    for (const int row : {19, 21})
        fillRow(model, row, 0);
    model.rotation = 1;
    model.x = -2;
    model.y = 18;

    // What the rules give, worked out the slow way: lock the piece, then keep
    // the rows that are not full, in order, at the bottom of an empty well.
    Board locked{};
    for (int row = 0; row < BlockfallModel::rows; ++row)
        std::copy(std::begin(model.board[row]), std::end(model.board[row]), locked[row].begin());
    for (int row = 18; row < 22; ++row)
        locked[row][0] = 1;  // type 0 + 1
    Board expected{};
    int to = BlockfallModel::rows - 1;
    for (int from = BlockfallModel::rows - 1; from >= 0; --from)
        if (std::count(locked[from].begin(), locked[from].end(), 0u) > 0)
            expected[to--] = locked[from];
    ASSERT_EQ(to, 1) << "two rows cleared";

    model.settle();
    EXPECT_EQ(model.lines, 2);
    EXPECT_FALSE(model.over);
    for (int row = 0; row < BlockfallModel::rows; ++row)
        for (int column = 0; column < BlockfallModel::columns; ++column)
            EXPECT_EQ(model.board[row][column], expected[row][column]) << "row " << row << ", column " << column;
}

TEST(BlockfallRules, APieceLockingAboveTheTopEndsTheGameAndLeavesTheBoard)
{
    BlockfallModel model = playing(2);  // T: one cell in box row 0
    model.board[5][5] = 1;
    model.y = -1;
    ASSERT_TRUE(model.fits(model.x, model.y, 0));
    const BlockfallModel before = model;
    model.settle();
    EXPECT_TRUE(model.over);
    EXPECT_TRUE(sameBoard(model, before));
    EXPECT_EQ(model.current, before.current);
    EXPECT_EQ(model.next, before.next);
    EXPECT_EQ(model.score, before.score);

    // Once over, nothing moves.
    EXPECT_FALSE(model.move(1));
    EXPECT_FALSE(model.rotate(1));
    EXPECT_FALSE(model.softDrop());
}

TEST(BlockfallRules, HoldTakesTheNextPieceOnceThenSwaps)
{
    ov25::BlockfallRun run(1, 0);
    BlockfallModel& model = run.model;
    const int first = model.current;
    const int second = model.next;
    model.lockResets = 3;

    model.hold();
    EXPECT_EQ(model.held, first);
    EXPECT_EQ(model.current, second);
    EXPECT_EQ(model.next, 1) << "the third piece of seed 1";
    EXPECT_TRUE(model.holdUsed);
    EXPECT_EQ(model.lockResets, 0);

    // A second hold for the same piece does nothing.
    const BlockfallModel held = model;
    model.hold();
    EXPECT_EQ(model.current, held.current);
    EXPECT_EQ(model.held, held.held);
    EXPECT_EQ(model.next, held.next);

    // The next piece may swap; the swap keeps the lock-reset count.
    model.hardDrop();
    ASSERT_FALSE(model.holdUsed);
    const int falling = model.current;
    model.move(-1);
    model.move(1);
    ASSERT_EQ(model.lockResets, 2);
    model.y = 4;
    model.hold();
    EXPECT_EQ(model.current, first);
    EXPECT_EQ(model.held, falling);
    EXPECT_EQ(model.lockResets, 2);
    EXPECT_EQ(model.x, 3);
    EXPECT_EQ(model.y, 0);
    EXPECT_EQ(model.rotation, 0);
}

TEST(BlockfallRules, OutOfRangeStateIsRefusedNotRead)
{
    // A piece type outside 0..6 fits nowhere and cannot lock.
    BlockfallModel model = playing(9);
    EXPECT_FALSE(model.fits(3, 0, 0));
    model.settle();
    EXPECT_TRUE(model.over);

    // Far-off moves and rotations do not overflow.
    BlockfallModel edge = playing(2);
    EXPECT_FALSE(edge.move(std::numeric_limits<int>::max()));
    EXPECT_FALSE(edge.move(std::numeric_limits<int>::min()));
    EXPECT_FALSE(edge.fits(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), -7));
    EXPECT_TRUE(edge.rotate(std::numeric_limits<int>::min() + 1));  // AND 3 gives one clockwise turn
    EXPECT_EQ(edge.rotation, 1);

    // Points saturate instead of wrapping.
    BlockfallModel rich = playing(2);
    rich.score = std::numeric_limits<std::int32_t>::max() - 1;
    rich.hardDrop();
    EXPECT_EQ(rich.score, std::numeric_limits<std::int32_t>::max());
}
