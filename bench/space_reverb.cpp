// Cost of the space algorithm: one expanded slot running type 14 in the "Hall" mode
// with cubic reads (as the instrument's effect chain runs it), beside its late network
// alone in both line counts; the spring, the diffusion tank and the shimmer network
// of the other modes at 48 and 384 kHz; the slot's reset; the costliest shimmer
// frame; and the memory a slot's prepare takes. The "x_realtime" counter is the
// number of streams at the case's rate one core could run; a 64-frame slot of the
// instrument's effect chain lasts 1.33 ms at 48 kHz and 167 us at 384 kHz.

#include "modules/fx/expanded/DarknessShimmer.h"
#include "modules/fx/expanded/DiffusionTank.h"
#include "modules/fx/expanded/DispersiveSpring.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ShimmerPitchShifter.h"
#include "modules/fx/expanded/SpatialReverb.h"
#include "tests/CountingAllocator.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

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

void report(benchmark::State& state, double rate = kSampleRate)
{
    const double frames = static_cast<double>(state.iterations()) * kBlockFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["x_realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

// Runs `process(left, right)` over the noise block once per iteration.
template <typename Process>
void runBlocks(benchmark::State& state, double rate, Process&& process)
{
    const std::vector<float> block = noiseBlock();
    for (auto _ : state) {
        for (int n = 0; n < kBlockFrames; ++n) {
            float left = block[2 * n];
            float right = block[2 * n + 1];
            process(left, right);
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
        }
    }
    report(state, rate);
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
    for (auto _ : state) {
        for (int n = 0; n < kBlockFrames; ++n) {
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
    for (auto _ : state) {
        for (int n = 0; n < kBlockFrames; ++n) {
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

// The late network of "Spring": three springs of 24 dispersion stages each.
void BM_Spring(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    auto spring = std::make_unique<orvane::DispersiveSpring>();
    spring->prepare(rate);
    const orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(14);
    runBlocks(state, rate, [&](float& left, float& right) { spring->process(left, right, p.controls, p.detail); });
}
BENCHMARK(BM_Spring)->Arg(48000)->Arg(384000)->ArgName("rate");

// The plate of the tank front end, at its default settings.
void BM_DiffusionTank(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    auto tank = std::make_unique<orvane::DiffusionTank>();
    tank->prepare(rate);
    runBlocks(state, rate, [&](float& left, float& right) { tank->process(left, right); });
}
BENCHMARK(BM_DiffusionTank)->Arg(48000)->Arg(384000)->ArgName("rate");

orvane::ExpandedFxParameters shimmerRecord(bool highQuality)
{
    orvane::ExpandedFxParameters p = orvane::expandedFxDefaults(14);
    p.mode = 6;
    p.shimmerSwitch = true;
    p.cubicReads = highQuality;
    return p;
}

// The whole of "Shimmer" with its feedback shifter on, averaged over blocks (the
// heads realign now and then; see BM_ShimmerAlignment for such a frame).
void BM_Shimmer(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    auto shimmer = std::make_unique<orvane::DarknessShimmer>();
    shimmer->setParameters(shimmerRecord(state.range(1) != 0));
    shimmer->prepare(rate);
    runBlocks(state, rate, [&](float& left, float& right) { shimmer->processSample(left, right); });
}
BENCHMARK(BM_Shimmer)->ArgsProduct({{48000, 384000}, {0, 1}})->ArgNames({"rate", "highQuality"});

// The costliest shimmer frame: when a head wraps, its shifter searches +-25 ms for
// the offset that joins it in phase to the next head, and both shifters wrap in
// the same frame. One iteration is the two searches on full histories of noise.
void BM_ShimmerAlignment(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    auto shifter = std::make_unique<orvane::ShimmerPitchShifter>();
    shifter->prepare(rate);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (std::size_t n = 0; n < shifter->buffers[0].size(); ++n) {
        float left = noise(random);
        float right = noise(random);
        shifter->processSample(left, right, 0.0f, 0.0f, true);
    }
    // Head positions as the four-head window places them: a head at a quarter of
    // the 0.1 fs window against the next one.
    const double nearest = 0.025 * rate + 4.0;
    const double candidate = 0.25 * 0.1 * rate + nearest;
    const double reference = 0.5 * 0.1 * rate + nearest;
    for (auto _ : state) {
        benchmark::DoNotOptimize(shifter->alignHead(candidate, reference));
        benchmark::DoNotOptimize(shifter->alignHead(candidate, reference));
    }
}
BENCHMARK(BM_ShimmerAlignment)->Arg(48000)->Arg(384000)->ArgName("rate")->Unit(benchmark::kMicrosecond);

// A slot's reset, which rewinds its lines instead of clearing them, so that it costs
// the same at every rate.
void BM_SlotReset(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    auto slot = std::make_unique<orvane::ExpandedFx>();
    slot->prepare(rate);
    for (auto _ : state) {
        slot->reset();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SlotReset)->Arg(48000)->Arg(384000)->ArgName("rate")->Unit(benchmark::kMicrosecond);

// Bytes a slot's prepare requests (every algorithm's memory at once), counted
// through the allocation function; the "bytes" counter is per slot.
void BM_SlotPrepareMemory(benchmark::State& state)
{
    const auto rate = static_cast<double>(state.range(0));
    long long bytes = 0;
    for (auto _ : state) {
        auto slot = std::make_unique<orvane::ExpandedFx>();
        counting_allocator::bytes = 0;
        counting_allocator::counting = true;
        slot->prepare(rate);
        counting_allocator::counting = false;
        bytes = counting_allocator::bytes;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SlotPrepareMemory)->Arg(48000)->Arg(384000)->ArgName("rate")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
