// Cost of each model filter of dsp/filters on a block of 48 kHz noise at a
// resonant setting, reported as samples per second (items) next to a plain copy.
// Each case runs the filter as its owner would: set once, then process per sample.
#include "tools/orvane2-filterscope/FilterCatalog.h"

#include "bench/BenchSignals.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 4800;  // 100 ms

const std::vector<float>& noiseBlock()
{
    static const std::vector<float> block = bench_signals::makeNoiseBlock(kBlock, 4242u).left;
    return block;
}

void reportRate(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock) / kRate, benchmark::Counter::kIsRate);
}

void BM_CopyBaseline(benchmark::State& state)
{
    const std::vector<float>& input = noiseBlock();
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        for (std::size_t n = 0; n < kBlock; ++n)
            out[n] = input[n];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportRate(state);
}
BENCHMARK(BM_CopyBaseline);

void runFilter(benchmark::State& state, const filterscope::CatalogEntry* entry, int variant)
{
    auto filter = entry->make({orvane::FilterMode::LowPass, true, variant, 0.3});
    filter->prepare(kRate);
    filter->set(1200.0, 0.7, 2.0);
    const std::vector<float>& input = noiseBlock();
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        for (std::size_t n = 0; n < kBlock; ++n)
            out[n] = filter->process(input[n]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportRate(state);
}

// One case per catalogue entry (first variant), plus every spectrum ladder method
// and every circuit kernel variant, whose costs differ most.
const bool registered = [] {
    for (const filterscope::CatalogEntry& entry : filterscope::filterCatalog()) {
        const bool all = entry.name == "spectrum-ladder" || entry.name == "circuit-sallen-key";
        for (int v = entry.firstVariant; v <= (all ? entry.lastVariant : entry.firstVariant); ++v)
            benchmark::RegisterBenchmark(("BM_" + entry.name + "/" + std::to_string(v)).c_str(), runFilter, &entry, v);
    }
    return true;
}();

}  // namespace
BENCHMARK_MAIN();
