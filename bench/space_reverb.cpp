// Cost of the space algorithm: one expanded slot running type 14 in the "Hall" mode
// with cubic reads (as the instrument's effect chain runs it), beside its late network
// alone in both line counts. The "x_realtime" counter is the number of 48 kHz
// streams one core could run.

#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/SpatialReverb.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr double kSampleRate = 48000.0;
constexpr int kBlockFrames = 512;

std::vector<float> noiseBlock()
{
    std::mt19937 random(42);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> block(2 * kBlockFrames);
    for (float& x : block)
        x = noise(random);
    return block;
}

void report(benchmark::State& state)
{
    const double frames = static_cast<double>(state.iterations()) * kBlockFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["x_realtime"] = benchmark::Counter(frames / kSampleRate, benchmark::Counter::kIsRate);
}

void BM_SlotSpaceHall(benchmark::State& state)
{
    auto slot = std::make_unique<orvane::ExpandedFx>();
    slot->prepare(kSampleRate);
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(14);
    p.mode = 1;
    p.cubicReads = true;
    slot->setParameters(orvane::FxType::Space, p);
    const std::vector<float> block = noiseBlock();
    for (auto _ : state)
    {
        for (int n = 0; n < kBlockFrames; ++n)
        {
            float left = block[2 * n];
            float right = block[2 * n + 1];
            slot->processSample(left, right);
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
        }
    }
    report(state);
}
BENCHMARK(BM_SlotSpaceHall);

void BM_SpatialReverbHall(benchmark::State& state)
{
    const bool highQuality = state.range(0) != 0;
    auto reverb = std::make_unique<orvane::SpatialReverb>();
    reverb->prepare(kSampleRate);
    const orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(14);
    const std::vector<float> block = noiseBlock();
    for (auto _ : state)
    {
        for (int n = 0; n < kBlockFrames; ++n)
        {
            float left = block[2 * n];
            float right = block[2 * n + 1];
            reverb->process(left, right, p.controls, 1, highQuality, p.detail);
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
        }
    }
    report(state);
}
BENCHMARK(BM_SpatialReverbHall)->Arg(1)->Arg(0)->ArgName("sixteenLines");

} // namespace

BENCHMARK_MAIN();
