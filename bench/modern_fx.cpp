// Cost of the Modern FX chain at 48 kHz with all six mixes up (warmizer,
// ensemble, chorus, dimension, the echo pair and the hall space), beside the
// idle chain as baseline: the chain itself frame by frame on one thread, and
// the module as the host runs it, with its worker thread, in blocks of 64 (every
// slot handed to the worker) and of 100 (most slots inline). Counter
// realtime_factor: seconds of stereo audio processed per second of wall time.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "modules/fx/DaxelModernFxPins.h"
#include "modules/fx/ModernFxCore.h"
#include "modules/shared/DaxelBlock.h"
#include "modules/shared/FloatingPointMode.h"
#include "bench/BenchHost.h"
#include "platform/host/ModuleHost.h"

namespace {
constexpr double kRate = 48000.0;
constexpr int kFrames = 4096;
constexpr int kMixes[] = {55, 59, 63, 67, 71, 75};

std::vector<float> noise(std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> samples(kFrames);
    for (float& s : samples)
        s = uniform(generator);
    return samples;
}

ov25::ModernFxCore::ParameterBlock block(float mix)
{
    ov25::ModernFxCore::ParameterBlock p = ov25::daxelDefaults;
    for (const int k : kMixes)
        p[static_cast<std::size_t>(k)] = mix;
    return p;
}

void setRealtime(benchmark::State& state, double framesPerIteration)
{
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * framesPerIteration / kRate, benchmark::Counter::kIsRate);
}

void runChain(benchmark::State& state, const ov25::ModernFxCore::ParameterBlock& p)
{
    ov25::ScopedFlushDenormals flushToZero;
    const auto left = noise(1);
    const auto right = noise(2);
    auto core = std::make_unique<ov25::ModernFxCore>();
    core->prepare(kRate);
    core->configure(p, 120.0);
    // Past the 15 ms mix ramps, with the echoes and the hall filled.
    for (int pass = 0; pass < 24; ++pass)
        for (int n = 0; n < kFrames; ++n) {
            float l = left[static_cast<std::size_t>(n)], r = right[static_cast<std::size_t>(n)];
            core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
        }
    for (auto _ : state) {
        float sum = 0.0f;
        for (int n = 0; n < kFrames; ++n) {
            float l = left[static_cast<std::size_t>(n)], r = right[static_cast<std::size_t>(n)];
            core->process(l, r, 0.0f, 0.0f, 0.0f, 0.0f);
            sum += l + r;
        }
        benchmark::DoNotOptimize(sum);
    }
    setRealtime(state, kFrames);
}

// The chain alone; range(0) is the mix of every stage (0: passed by).
void chain(benchmark::State& state) { runChain(state, block(static_cast<float>(state.range(0)))); }
BENCHMARK(chain)->ArgName("mix")->Arg(0)->Arg(60)->Unit(benchmark::kMicrosecond);

// One stage at a time (range(0): 0 warmizer, 1 ensemble, 2 chorus, 3 dimension,
// 4 echo pair, 5 hall), its mix at 60: where the chain's time goes.
void stage(benchmark::State& state)
{
    ov25::ModernFxCore::ParameterBlock p = ov25::daxelDefaults;
    p[static_cast<std::size_t>(kMixes[state.range(0)])] = 60.0f;
    runChain(state, p);
}
BENCHMARK(stage)->ArgName("stage")->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

using bench_host::bundle;

// The module in a host; range(0) is the host block, range(1) the mix of every stage.
void module(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    const float mix = static_cast<float>(state.range(1));
    auto m = bundle().createAudio(ov25::DaxelModernFxPins::kModuleId,
                                  gmpi_host::HostOptions{static_cast<float>(kRate), blockSize, true});
    const auto p = block(mix);
    for (int k = 0; k < ov25::kDaxelParameterCount; ++k)
        if (ov25::daxelOwners[static_cast<std::size_t>(k)] == static_cast<std::int32_t>(ov25::DaxelOwner::ModernFx))
            m->setFloat(ov25::fxPin(ov25::kDaxelPinBase + k), p[static_cast<std::size_t>(k)]);
    m->setFloat(4, 1.0f);
    m->setFloat(5, 120.0f);
    m->setInt(ov25::fxPin(17), -1);
    const auto left = noise(3);
    const auto right = noise(4);
    std::size_t position = 0;
    const auto runBlock = [&] {
        std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(position), blockSize, m->buffer(0));
        std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(position), blockSize, m->buffer(1));
        m->process(blockSize);
        position = (position + static_cast<std::size_t>(blockSize)) % static_cast<std::size_t>(kFrames - blockSize);
    };
    for (int n = 0; n < 24 * kFrames / blockSize; ++n)
        runBlock();
    for (auto _ : state) {
        runBlock();
        benchmark::DoNotOptimize(m->buffer(6)[blockSize - 1]);
    }
    setRealtime(state, blockSize);
}
BENCHMARK(module)
    ->ArgNames({"block", "mix"})
    ->Args({64, 0})
    ->Args({64, 60})
    ->Args({100, 60})
    ->Args({512, 60})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
