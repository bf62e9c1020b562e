#pragma once
// A fixed block of stereo noise shared by the benchmarks, so that every case
// runs on the same input.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace bench_signals {
struct NoiseBlock
{
    std::vector<float> left;
    std::vector<float> right;
};

// Uniform noise in [-0.5, 0.5) from a linear congruential generator with a fixed
// seed; frames long.
inline NoiseBlock makeNoiseBlock(std::size_t frames, std::uint32_t seed)
{
    NoiseBlock b{std::vector<float>(frames), std::vector<float>(frames)};
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(seed) / 4294967296.0 - 0.5);
    };
    for (std::size_t n = 0; n < frames; ++n) {
        b.left[n] = next();
        b.right[n] = next();
    }
    return b;
}

// Runs effect.processSample(left, right) over every frame of the block for each
// iteration, restoring the input between iterations so each sees the same frames.
// Reports frames per second (items) and realtime_x: how many streams at `rate` one
// core could run.
template <typename Effect>
void runStereoBlock(benchmark::State& state, Effect& effect, const NoiseBlock& input, double rate)
{
    const std::size_t frames = input.left.size();
    std::vector<float> left = input.left;
    std::vector<float> right = input.right;
    for (auto _ : state) {
        for (std::size_t n = 0; n < frames; ++n)
            effect.processSample(left[n], right[n]);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
        left = input.left;
        right = input.right;
    }
    const auto processed = static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frames);
    state.SetItemsProcessed(processed);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(processed) / rate, benchmark::Counter::kIsRate);
}

}  // namespace bench_signals
