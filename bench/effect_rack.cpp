// Cost of the rack's effects on a block of stereo noise at 48 and 384 kHz, reported
// as frames per second (items) and as real-time multiples at the block's rate.
#include "dsp/effects/MlizerFx.h"
#include "dsp/effects/PhaseReactorFx.h"
#include "dsp/effects/ReverbFx.h"

#include "bench/BenchSignals.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// 4800 frames: 100 ms at 48 kHz, 12.5 ms at 384 kHz.
constexpr std::size_t kBlock = 4800;

using bench_signals::NoiseBlock;

// Built once with seed 4242 and shared by every case, so each effect and rate processes the same
// noise.
const NoiseBlock& noiseBlock()
{
    static const NoiseBlock block = bench_signals::makeNoiseBlock(kBlock, 4242u);
    return block;
}

// Forwards the prepared effect, the shared block and its rate to bench_signals::runStereoBlock,
// which drives the timing loop.
template <typename Effect>
void runEffect(benchmark::State& state, Effect& effect, double rate)
{
    bench_signals::runStereoBlock(state, effect, noiseBlock(), rate);
}

void BM_Reverb(benchmark::State& state)
{
    // range(0) is the sample rate in Hz, 48000 or 384000, as registered below.
    const auto rate = static_cast<double>(state.range(0));
    orvane::ReverbFx fx;
    orvane::ReverbFxParameters p;
    p.enabled = true;
    p.roomSize = 0.8f;
    p.damping = 0.4f;
    p.preDelayMs = 20.0f;
    p.mix = 0.3f;
    p.stereoInput = 1;
    fx.setParameters(p);
    fx.prepare(rate);
    runEffect(state, fx, rate);
}

void BM_Mlizer(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    orvane::MlizerFx fx;
    // The last field follows the "eight" argument, so ArgsProduct gives four cases: each rate with
    // that flag off and on.
    fx.setParameters({0.65f, 1100.0f, 0.5f, 0.5f, true, state.range(1) != 0});
    fx.prepare(rate);
    runEffect(state, fx, rate);
}

void BM_PhaseReactor(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    orvane::PhaseReactorFx fx;
    fx.setParameters({true, 0.5f, 600.0f, 0.3f, 0.15f, true, 0, state.range(1) != 0});
    fx.prepare(rate);
    runEffect(state, fx, rate);
}

// Times reset alone at each rate; ClobberMemory keeps the cleared state from being optimised away
// between iterations.
void BM_ReverbReset(benchmark::State& state)
{
    orvane::ReverbFx fx;
    orvane::ReverbFxParameters p;
    p.enabled = true;
    fx.setParameters(p);
    fx.prepare(static_cast<double>(state.range(0)));
    for (auto _ : state) {
        fx.reset();
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_Reverb)->ArgName("rate")->Arg(48000)->Arg(384000);
// 2 rates x 2 flag values = 4 registered cases; the phase reactor below does the same.
BENCHMARK(BM_Mlizer)->ArgNames({"rate", "eight"})->ArgsProduct({{48000, 384000}, {0, 1}});
BENCHMARK(BM_PhaseReactor)->ArgNames({"rate", "sixteen"})->ArgsProduct({{48000, 384000}, {0, 1}});
BENCHMARK(BM_ReverbReset)->ArgName("rate")->Arg(48000)->Arg(384000);

BENCHMARK_MAIN();
