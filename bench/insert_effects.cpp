// Cost of the Modern FX chain's insert effects on a block of 48 kHz stereo noise,
// reported as frames per second (items) next to a plain copy of the block.
#include "dsp/effects/ChorusFx.h"
#include "dsp/effects/DimensionFx.h"
#include "dsp/effects/WarmizerFx.h"

#include "bench/BenchSignals.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 4800;  // 100 ms

using bench_signals::NoiseBlock;

const NoiseBlock& noiseBlock()
{
    // Built once on the first call with a fixed seed, so every case, and every run, processes the
    // same noise.
    static const NoiseBlock block = bench_signals::makeNoiseBlock(kBlock, 12345u);
    return block;
}

template <typename Effect>
void runEffect(benchmark::State& state, Effect& effect)
{
    bench_signals::runStereoBlock(state, effect, noiseBlock(), kRate);
}

void BM_CopyBaseline(benchmark::State& state)
{
    // Its processSample leaves both samples untouched, so this case times only the shared block
    // loop, as the floor for the effects.
    struct Copy
    {
        void processSample(float&, float&) noexcept {}
    } copy;
    runEffect(state, copy);
}

void BM_Warmizer(benchmark::State& state)
{
    orvane::WarmizerFx fx;
    // The last field follows the benchmark argument: Arg(0) runs it false and Arg(1) true,
    // reported as hardClip:0 and hardClip:1.
    fx.setParameters({0.6f, 0.5f, 0.35f, 7500.0f, false, state.range(0) != 0});
    fx.prepare(kRate);
    runEffect(state, fx);
}

void BM_WarmizerIdle(benchmark::State& state)
{
    orvane::WarmizerFx fx;
    // The same effect with its first three settings at zero, to set beside the driven case above.
    fx.setParameters({0.0f, 0.0f, 0.0f, 18000.0f, false, false});
    fx.prepare(kRate);
    runEffect(state, fx);
}

void BM_Chorus(benchmark::State& state)
{
    orvane::ChorusFx fx;
    fx.setParameters({true, 0.35f, 5.0f, 12.0f, 0.1f, 0.25f});
    fx.prepare(kRate);
    runEffect(state, fx);
}

void BM_Dimension(benchmark::State& state)
{
    orvane::DimensionFx fx;
    fx.setParameters({true, 0.28f, 2.2f, 14.0f, 0.85f, 0.35f});
    fx.prepare(kRate);
    runEffect(state, fx);
}

}  // namespace

BENCHMARK(BM_CopyBaseline);
// Two runs of one function, one for each value of the last setting.
BENCHMARK(BM_Warmizer)->ArgName("hardClip")->Arg(0)->Arg(1);
BENCHMARK(BM_WarmizerIdle);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_Dimension);

BENCHMARK_MAIN();
