/*
 * Runs one recorded game over `BlockfallModel` and keeps a compact log that a replay feeds back
 * through `apply`. `start` resets the model from the seed, and `run` validates and executes each
 * command. `command` adds recording on top of `run`, and `record` appends 3-byte records, merging
 * consecutive advances when it can. `frames` counts only ticks that actually ran.
 */
#include "game/BlockfallRun.h"

#include <algorithm>

namespace ov25 {

BlockfallRun::BlockfallRun(unsigned seed, int difficulty) { start(seed, difficulty); }

void BlockfallRun::start(unsigned newSeed, int difficulty)
{
    // Seed 0 is folded into 1, so seeds 0 and 1 replay identically.
    seed = newSeed <= 1 ? 1u : newSeed;
    frames = 0;
    logValid = true;
    recording = true;
    log.clear();

    BlockfallModel& m = model;
    if (difficulty >= 0)
        m.difficulty = std::min(difficulty, 2);
    m.rng = seed;
    std::fill(&m.board[0][0], &m.board[0][0] + BlockfallModel::rows * BlockfallModel::columns, 0u);
    m.bagIndex = BlockfallModel::pieceTypes;
    m.next = m.take();
    m.held = -1;
    m.score = 0;
    m.lines = 0;
    m.over = false;
    m.spawn();
    m.paused = false;
}

bool BlockfallRun::run(unsigned char command, unsigned short argument, unsigned& advanced)
{
    advanced = 0;
    if (command == advance) {
        // Refuses an advance of 0 or more than 600 frames, one that would take the game past
        // 216,000 frames, or any advance while paused. Nothing then runs and nothing is recorded.
        if (argument < 1 || argument > maxAdvance || std::uint64_t(frames) + argument > maxFrames || model.paused)
            return false;
        for (; advanced < argument; ++advanced) {
            // When the game ends mid-advance, the call returns false with `advanced` holding the
            // ticks that ran. For example, advance 10 ending after 4 ticks leaves `advanced` = 4
            // and `frames` grown by 4.
            if (model.over)
                return false;
            model.tick(frameSeconds);
            ++frames;
        }
        return true;
    }
    // Input commands accept only codes 1..7 with argument 0, and only while the game runs and is
    // not paused.
    if (command > hold || argument != 0 || model.over || model.paused)
        return false;
    switch (command) {
    case moveLeft: model.move(-1); break;
    case moveRight: model.move(1); break;
    case softDrop: model.softDrop(); break;
    case rotateCw: model.rotate(1); break;
    case rotateCcw: model.rotate(-1); break;
    case hardDrop: model.hardDrop(); break;
    case hold: model.hold(); break;
    default: break;
    }
    return true;
}

bool BlockfallRun::apply(unsigned char command, unsigned short argument)
{
    unsigned advanced = 0;
    return run(command, argument, advanced);
}

bool BlockfallRun::command(unsigned char command, unsigned short argument)
{
    unsigned advanced = 0;
    if (!run(command, argument, advanced)) {
        // The game ended part way through an advance: the frames that ran are
        // part of the game, so the log keeps them and replays to the same end.
        if (command != advance || advanced == 0)
            return false;
        // Records the ticks that actually ran. Replaying advance 4 through `apply` then runs all 4
        // ticks and returns true, because `over` is only checked before each tick.
        argument = static_cast<unsigned short>(advanced);
    }
    if (recording)
        record(command, argument);
    return true;
}

void BlockfallRun::record(unsigned char command, unsigned argument)
{
    // Once the log is full it stops growing and is marked unusable for replay, while the game
    // itself carries on.
    if (log.size() >= maxLogBytes) {
        logValid = false;
        return;
    }
    if (command == advance && log.size() >= recordBytes) {
        std::uint8_t* last = log.data() + log.size() - recordBytes;
        const unsigned previous = last[1] | (unsigned(last[2]) << 8);
        // Two advances in a row share one record while their total stays within 600. Advance 1
        // followed by advance 1 becomes a single record of 2, and 590 followed by 20 stays as two
        // records.
        if (last[0] == advance && previous + argument <= maxAdvance) {
            const unsigned merged = previous + argument;
            last[1] = static_cast<std::uint8_t>(merged & 0xFF);
            last[2] = static_cast<std::uint8_t>(merged >> 8);
            return;
        }
    }
    log.push_back(command);
    log.push_back(static_cast<std::uint8_t>(argument & 0xFF));
    log.push_back(static_cast<std::uint8_t>(argument >> 8));
}

}  // namespace ov25
