// Cost of replaying a recorded game, as the scoreboard client does before it
// shares one: a long game of one advance per frame with an input every few
// frames, replayed from its log on a fresh run. Counter: game frames replayed
// per second (real time is 60 a second).

#include <benchmark/benchmark.h>

#include "game/BlockfallRun.h"

#include <cstdint>

namespace {

// A game played to its end on EASY with a fixed stream of inputs.
const ov25::BlockfallRun& longGame()
{
    static const ov25::BlockfallRun game = [] {
        ov25::BlockfallRun run(20260101u, 0);
        std::uint32_t state = 12345u;
        while (!run.model.over && run.frames < ov25::BlockfallRun::maxFrames) {
            state = state * 1664525u + 1013904223u;
            static constexpr unsigned char moves[] = {ov25::BlockfallRun::moveLeft, ov25::BlockfallRun::moveRight,
                                                      ov25::BlockfallRun::rotateCw, ov25::BlockfallRun::rotateCcw};
            const unsigned choice = (state >> 16) % 16;
            if (choice < 4)
                run.command(moves[choice], 0);
            else
                run.command(ov25::BlockfallRun::advance, 1);
        }
        return run;
    }();
    return game;
}

void BM_BlockfallReplay(benchmark::State& state)
{
    const ov25::BlockfallRun& game = longGame();
    std::int64_t frames = 0;
    for (auto _ : state) {
        ov25::BlockfallRun replay(game.seed, game.model.difficulty);
        replay.recording = false;
        for (std::size_t at = 0; at + 3 <= game.log.size(); at += 3)
            replay.apply(game.log[at], static_cast<unsigned short>(game.log[at + 1] | (game.log[at + 2] << 8)));
        benchmark::DoNotOptimize(replay.model.score);
        frames += replay.frames;
    }
    state.counters["game_frames"] = static_cast<double>(game.frames);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlockfallReplay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
