// Cost of the preset browser's list over a library of 500 user presets beside
// the 101 factory sounds, in a scratch data folder: `refresh` reads and
// decodes every user preset file, `filter` narrows the list by category and
// search text. Time: milliseconds per call.

#include <benchmark/benchmark.h>

#include "panel/PanelGui.h"
#include "presets/FactoryBank.h"
#include "presets/FileServices.h"
#include "tests/ScratchDataRoot.h"

#include <fstream>
#include <memory>

namespace {
constexpr int kUserPresets = 500;

// A scratch data folder holding the user presets, made once and removed at exit.
void fill(const scratch_data::ScratchDataRoot& root)
{
    const std::filesystem::path folder = root.product() / "Presets";
    std::filesystem::create_directories(folder);
    const std::vector<ov25::FactoryPreset> bank = ov25::makeFactoryBank();
    ov25::PresetLibraryCore core(folder, ov25::makePresetSchema(), bank);
    for (int i = 0; i < kUserPresets; ++i) {
        ov25::Snapshot snapshot = bank[static_cast<std::size_t>(1 + i % 100)].snapshot;
        snapshot.name = "User sound " + std::to_string(i) + " " + snapshot.name;
        const std::vector<std::uint8_t> bytes = core.encode(snapshot);
        std::ofstream(folder / (ov25::mac::randomHex(16) + ".vstpreset"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

scratch_data::ScratchDataRoot& library()
{
    static scratch_data::ScratchDataRoot data;
    static const bool filled = (fill(data), true);
    (void)filled;
    return data;
}

struct Panel
{
    Orvane2Panel* panel = new Orvane2Panel();
    Panel()
    {
        library();
        panel->ensureLibrary();
    }
    ~Panel() { panel->release(); }
};

void BM_RefreshFiveHundredUserPresets(benchmark::State& state)
{
    Panel p;
    for (auto _ : state)
        p.panel->refresh();
    state.counters["entries"] = static_cast<double>(p.panel->entries.size());
}
BENCHMARK(BM_RefreshFiveHundredUserPresets)->Unit(benchmark::kMillisecond);

void BM_FilterBySearchText(benchmark::State& state)
{
    Panel p;
    p.panel->searchText = "Pad";
    for (auto _ : state)
        p.panel->filter();
    state.counters["shown"] = static_cast<double>(p.panel->shownEntries.size());
}
BENCHMARK(BM_FilterBySearchText)->Unit(benchmark::kMicrosecond);

void BM_FilterByCategory(benchmark::State& state)
{
    Panel p;
    p.panel->category = "User";
    for (auto _ : state)
        p.panel->filter();
    state.counters["shown"] = static_cast<double>(p.panel->shownEntries.size());
}
BENCHMARK(BM_FilterByCategory)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
