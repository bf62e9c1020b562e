// The effect rack: sixteen slots per routing, sixteen drive slots, a parameter update
// per 64-frame block, reset, and the bytes prepare allocates.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchSignals.h"
#include "modules/fx/rack/FxRack.h"
#include "tests/CountingAllocator.h"

namespace {

using orvane::FxParameters;
using orvane::FxRack;

constexpr int kBlock = 64;

// Sixteen slots of the rack's own kinds and insert effects, or sixteen gain probes.
std::unique_ptr<FxParameters> record(int routing, bool graph, bool kinds)
{
    auto p = std::make_unique<FxParameters>();
    p->routing = routing;
    p->graphMode = graph;
    p->bandSplit = graph;
    p->autoGain = !graph;
    for (int i = 0; i < 16; ++i) {
        auto& slot = p->slots[static_cast<std::size_t>(i)];
        slot.mix = 0.7f;
        if (kinds) {
            const int kinds8[8] = {1, 5, 6, 7, 8, 3, 5, 6};
            if (i < 8)
                slot.kind = kinds8[i];
            else
                slot.type = 11 + (i % 3);
            slot.cutoff = 1200.0f;
            slot.stages = 8;
        } else {
            slot.kind = 5;
            slot.width = 0.8f;
        }
        p->placement[static_cast<std::size_t>(i)] = i % 2;
        p->slotBand[static_cast<std::size_t>(i)] = i % 4;
    }
    return p;
}

std::unique_ptr<FxRack> rack(double rate, const FxParameters& p)
{
    auto r = std::make_unique<FxRack>();
    r->setParameters(p);
    r->prepare(rate);
    return r;
}

// Arguments: rate in kHz, routing (3 = graph with band split), 1 = kinds and insert
// effects, 0 = width probes.
void BM_RackBlock(benchmark::State& state)
{
    const auto routing = static_cast<int>(state.range(1));
    auto p = record(routing == 3 ? 0 : routing, routing == 3, state.range(2) == 1);
    const double rate = static_cast<double>(state.range(0)) * 1000.0;
    auto r = rack(rate, *p);
    bench_signals::runStereoBlock(state, *r, bench_signals::makeNoiseBlock(kBlock, 7u), rate);
}
BENCHMARK(BM_RackBlock)->ArgsProduct({{48, 384}, {0, 1, 2, 3}, {0, 1}});

// Sixteen drive slots in series at 48 kHz. Arguments: kind (2 soft, 3 tanh, 4 hard),
// curve (0 the kind's formula, 9 a table curve, 4 the overdrive), filter position
// (0 none, 2 after the drive).
void BM_RackDrive(benchmark::State& state)
{
    auto p = std::make_unique<FxParameters>();
    for (auto& slot : p->slots) {
        slot.kind = static_cast<int>(state.range(0));
        slot.curve = static_cast<int>(state.range(1));
        slot.filterPosition = static_cast<int>(state.range(2));
        slot.amount = 0.5f;
        slot.cutoff = 4000.0f;
        slot.mix = 0.7f;
    }
    auto r = rack(48000.0, *p);
    bench_signals::runStereoBlock(state, *r, bench_signals::makeNoiseBlock(kBlock, 7u), 48000.0);
}
BENCHMARK(BM_RackDrive)->ArgNames({"kind", "curve", "filter"})->ArgsProduct({{2, 3, 4}, {0, 9, 4}, {0, 2}});

// A new record every 64-frame block (16 slots x 41 expanded records copied), then the block.
void BM_RackParametersPerBlock(benchmark::State& state)
{
    auto p = record(1, false, true);
    auto r = rack(static_cast<double>(state.range(0)) * 1000.0, *p);
    const auto input = bench_signals::makeNoiseBlock(kBlock, 7u).left;
    float mix = 0.0f;
    for (auto _ : state) {
        mix = mix > 0.9f ? 0.0f : mix + 0.01f;
        p->parallelMix = mix;
        r->setParameters(*p);
        for (float x : input) {
            float left = x, right = x;
            r->processSample(left, right);
            benchmark::DoNotOptimize(left);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_RackParametersPerBlock)->Arg(48)->Arg(384);

void BM_RackSetParameters(benchmark::State& state)
{
    auto p = record(1, false, true);
    auto r = rack(48000.0, *p);
    for (auto _ : state) {
        p->parallelMix = p->parallelMix > 0.5f ? 0.25f : 0.75f;
        r->setParameters(*p);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RackSetParameters);

void BM_RackReset(benchmark::State& state)
{
    auto p = record(1, false, true);
    auto r = rack(static_cast<double>(state.range(0)) * 1000.0, *p);
    for (auto _ : state) {
        r->reset();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RackReset)->Arg(48)->Arg(384);

// Not a timing: the bytes prepare allocates, reported as a counter.
void BM_RackPrepareBytes(benchmark::State& state)
{
    auto p = record(0, false, true);
    long long bytes = 0;
    for (auto _ : state) {
        auto r = std::make_unique<FxRack>();
        r->setParameters(*p);
        counting_allocator::bytes = 0;
        counting_allocator::counting = true;
        r->prepare(static_cast<double>(state.range(0)) * 1000.0);
        counting_allocator::counting = false;
        bytes = counting_allocator::bytes.load();
    }
    state.counters["prepareBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RackPrepareBytes)->Arg(48)->Arg(384)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
