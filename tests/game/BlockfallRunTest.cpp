// The recorded run: starting a game, applying and recording commands, merging
// advances, the log's and the frame counter's limits, and replaying a log.

#include "game/BlockfallRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using ov25::BlockfallRun;

namespace {

// Exercises BlockfallRun through `command`, which plays a command and adds it to the log, and
// `apply`, which only plays it. The log is a byte vector read back as three-byte records: a
// command byte, then a 16-bit argument stored low byte first. `replay` feeds every record of a
// finished run to `apply` on a fresh run built from the same seed and difficulty, and
// `expectSameGame` then compares the two games field by field. `Inputs` gives the random-play test
// a fixed stream of choices, so every failure can be repeated.
struct Record
{
    unsigned command;
    unsigned argument;
};

// Walks the log three bytes at a time; one or two trailing bytes that make no whole record are
// left out.
std::vector<Record> records(const BlockfallRun& run)
{
    std::vector<Record> out;
    for (std::size_t at = 0; at + 3 <= run.log.size(); at += 3)
        out.push_back({run.log[at], run.log[at + 1] | (unsigned(run.log[at + 2]) << 8)});
    return out;
}

// Replays a log on a fresh run of the same seed and difficulty; every record
// must be accepted.
BlockfallRun replay(const BlockfallRun& original)
{
    BlockfallRun copy(original.seed, original.model.difficulty);
    copy.recording = false;
    // Each record must be accepted, but a refused one is reported and the loop goes on, so every
    // failing record shows.
    for (const Record& r : records(original))
        EXPECT_TRUE(copy.apply(static_cast<unsigned char>(r.command), static_cast<unsigned short>(r.argument)))
            << "command " << r.command << " argument " << r.argument;
    return copy;
}

void expectSameGame(const BlockfallRun& a, const BlockfallRun& b)
{
    EXPECT_EQ(a.model.score, b.model.score);
    EXPECT_EQ(a.model.lines, b.model.lines);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.model.over, b.model.over);
    // The whole board array is compared byte for byte, empty cells included.
    EXPECT_EQ(std::memcmp(a.model.board, b.model.board, sizeof a.model.board), 0);
    EXPECT_EQ(a.model.current, b.model.current);
    EXPECT_EQ(a.model.rng, b.model.rng);
}

// A small fixed generator for the test's own inputs.
struct Inputs
{
    std::uint32_t state;
    unsigned next(unsigned n)
    {
        // Unsigned arithmetic wraps, so the state stays modulo 2^32.
        state = state * 1664525u + 1013904223u;
        // The high bits are used because the low bits of such a generator repeat with short
        // periods.
        return (state >> 16) % n;
    }
};

}  // namespace

TEST(BlockfallRun, StartingAGame)
{
    const BlockfallRun zero(0, 1);
    const BlockfallRun one(1, 1);
    // Seed 0 is taken as seed 1: the stored seed, the first two pieces and the generator state all
    // match a seed-1 run.
    EXPECT_EQ(zero.seed, 1u);
    EXPECT_EQ(zero.model.current, one.model.current);
    EXPECT_EQ(zero.model.next, one.model.next);
    EXPECT_EQ(zero.model.rng, one.model.rng);

    const BlockfallRun run(99, 7);
    // A difficulty above the highest, here 7, is held at 2.
    EXPECT_EQ(run.model.difficulty, 2);
    EXPECT_FALSE(run.model.paused);
    EXPECT_FALSE(run.model.over);
    EXPECT_EQ(run.model.held, -1);
    EXPECT_EQ(run.frames, 0u);
    EXPECT_TRUE(run.logValid);
    EXPECT_TRUE(run.log.empty());

    // Restarting in place with a negative difficulty keeps the previous one
    // and clears the well.
    BlockfallRun again = run;
    // The hard drop leaves a locked piece and a log record, so the restart has a well and a log to
    // clear.
    again.command(BlockfallRun::hardDrop, 0);
    again.start(5, -1);
    EXPECT_EQ(again.model.difficulty, 2);
    EXPECT_EQ(again.seed, 5u);
    EXPECT_TRUE(again.log.empty());
    for (const auto& row : again.model.board)
        for (std::uint32_t cell : row)
            EXPECT_EQ(cell, 0u);
}

TEST(BlockfallRun, AdvancesMergeUpTo600FramesARecord)
{
    BlockfallRun run(3, 0);
    // Single-frame advances merge into the last record until it holds 600; the 601st starts a new
    // record.
    for (int i = 0; i < 601; ++i)
        ASSERT_TRUE(run.command(BlockfallRun::advance, 1));
    ASSERT_TRUE(run.command(BlockfallRun::moveLeft, 0));
    // The move breaks merging; then 250 and 350 merge to exactly 600, and the final frame needs a
    // new record. Frames total 601 + 600 + 1 = 1202.
    ASSERT_TRUE(run.command(BlockfallRun::advance, 250));
    ASSERT_TRUE(run.command(BlockfallRun::advance, 350));
    ASSERT_TRUE(run.command(BlockfallRun::advance, 1));
    const std::vector<Record> log = records(run);
    ASSERT_EQ(run.log.size(), 5 * 3u);
    const Record expected[] = {{0, 600}, {0, 1}, {1, 0}, {0, 600}, {0, 1}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(log[i].command, expected[i].command) << i;
        EXPECT_EQ(log[i].argument, expected[i].argument) << i;
    }
    // Little-endian argument: 600 is 0x58 0x02.
    EXPECT_EQ(run.log[1], 0x58);
    EXPECT_EQ(run.log[2], 0x02);
    EXPECT_EQ(run.frames, 1202u);
}

TEST(BlockfallRun, RefusedCommandsLeaveNoTrace)
{
    struct Case
    {
        unsigned char command;
        unsigned short argument;
    };
    // Refused: advances of zero frames or over 600, the unknown commands 8 and 255, and actions
    // given a nonzero argument.
    const Case refused[] = {{0, 0}, {0, 601}, {0, 65535}, {8, 0}, {255, 0}, {1, 1}, {6, 256}};
    BlockfallRun run(11, 0);
    for (const Case& c : refused) {
        EXPECT_FALSE(run.command(c.command, c.argument)) << int(c.command) << " " << c.argument;
        EXPECT_FALSE(run.apply(c.command, c.argument)) << int(c.command) << " " << c.argument;
    }
    EXPECT_TRUE(run.log.empty());
    EXPECT_EQ(run.frames, 0u);

    // While paused every command is refused; a blocked action in play is still
    // an accepted command.
    run.model.paused = true;
    for (unsigned char command = 0; command <= 7; ++command)
        EXPECT_FALSE(run.command(command, command == 0 ? 1 : 0)) << int(command);
    run.model.paused = false;
    // Moves that the wall blocks are still accepted and logged, one record each.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(run.command(BlockfallRun::moveLeft, 0));
    EXPECT_EQ(run.log.size(), 6 * 3u);
}

TEST(BlockfallRun, TheFrameCounterStopsAtOneHour)
{
    BlockfallRun run(4, 0);
    run.frames = BlockfallRun::maxFrames - 600;
    // 601 frames would pass the cap, so it is refused; exactly 600 reaches it.
    EXPECT_FALSE(run.command(BlockfallRun::advance, 601));
    EXPECT_TRUE(run.command(BlockfallRun::advance, 600));
    EXPECT_EQ(run.frames, BlockfallRun::maxFrames);
    EXPECT_FALSE(run.command(BlockfallRun::advance, 1));
    EXPECT_TRUE(run.command(BlockfallRun::moveRight, 0)) << "actions do not take frames";
}

TEST(BlockfallRun, AFullLogMarksTheRunAndPlayGoesOn)
{
    BlockfallRun run(5, 0);
    // Alternating right and left keeps the piece where it is while exactly maxLogBytes / 3 records
    // fill the log.
    for (std::size_t i = 0; i < BlockfallRun::maxLogBytes / 3; ++i)
        ASSERT_TRUE(run.command(i % 2 ? BlockfallRun::moveLeft : BlockfallRun::moveRight, 0));
    ASSERT_EQ(run.log.size(), BlockfallRun::maxLogBytes);
    EXPECT_TRUE(run.logValid);

    // Once the log is full, the command still plays and the advance runs, but it clears logValid
    // instead of growing the log.
    EXPECT_TRUE(run.command(BlockfallRun::advance, 1));
    EXPECT_FALSE(run.logValid);
    EXPECT_EQ(run.log.size(), BlockfallRun::maxLogBytes);
    EXPECT_EQ(run.frames, 1u) << "the game itself went on";

    // A copy owns its log.
    BlockfallRun copy = run;
    copy.log[0] = 0x77;
    EXPECT_NE(run.log[0], 0x77);
}

TEST(BlockfallRun, AnAdvanceThatEndsTheGameRecordsTheFramesThatRan)
{
    // No input: the pieces pile up in the middle until a spawn is blocked.
    BlockfallRun run(21, 2);
    // `command` refuses advances once the game is over, which ends the loop; the assertion stops
    // it should the cap be reached first.
    while (run.command(BlockfallRun::advance, 600)) {
        ASSERT_LT(run.frames, BlockfallRun::maxFrames);
    }
    ASSERT_TRUE(run.model.over);
    EXPECT_FALSE(run.command(BlockfallRun::advance, 1));
    EXPECT_FALSE(run.command(BlockfallRun::hardDrop, 0));

    const std::vector<Record> log = records(run);
    ASSERT_FALSE(log.empty());
    std::uint32_t logged = 0;
    for (const Record& r : log)
        logged += r.argument;
    // The last advance is logged with only the frames that ran before the game ended, so the
    // logged frames add up to the frame count.
    EXPECT_EQ(logged, run.frames);
    EXPECT_NE(run.frames % 600, 0u) << "the game should end inside an advance";

    const BlockfallRun replayed = replay(run);
    expectSameGame(run, replayed);

    // `apply` alone still refuses an advance that cannot run in full.
    BlockfallRun partial(21, 2);
    partial.recording = false;
    // Every record but the last is played in full; the last is then asked for one frame more than
    // it ran.
    for (std::size_t i = 0; i + 1 < log.size(); ++i)
        ASSERT_TRUE(partial.apply(0, static_cast<unsigned short>(log[i].argument)));
    EXPECT_FALSE(partial.apply(0, static_cast<unsigned short>(log.back().argument + 1)));
    // Though refused, that advance has still run the game to its end, with the same frame count as
    // the recorded run.
    EXPECT_TRUE(partial.model.over);
    EXPECT_EQ(partial.frames, run.frames);
}

TEST(BlockfallRun, APlayedGameReplaysFromItsLog)
{
    for (std::uint32_t seed : {1u, 77u, 0xC0FFEEu}) {
        for (int difficulty = 0; difficulty < 3; ++difficulty) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " difficulty " << difficulty);
            BlockfallRun run(seed, difficulty);
            Inputs inputs{seed * 31u + unsigned(difficulty)};
            int accepted = 0;
            // The frame cap bounds a game that does not end.
            while (!run.model.over && run.frames < 60000) {
                // Choices 0–6 become commands 1–7; the other five of twelve advance time.
                const unsigned choice = inputs.next(12);
                if (choice < 7) {
                    // Only accepted actions are counted, as `command` returns false for refused
                    // ones.
                    accepted += run.command(static_cast<unsigned char>(choice + 1), 0);
                } else {
                    // One to 40 frames, as a timer that sometimes lags.
                    run.command(BlockfallRun::advance, static_cast<unsigned short>(1 + inputs.next(40)));
                }
            }
            ASSERT_TRUE(run.model.over);
            EXPECT_GT(accepted, 20);
            EXPECT_GT(run.model.score, 0);
            const BlockfallRun replayed = replay(run);
            expectSameGame(run, replayed);
        }
    }
}
