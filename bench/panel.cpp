// Cost of drawing the editor as a host does: the panel from the module bundle
// (with its artwork from the bundle's Resources folder) rendered into the
// host's Cairo target, page 0 (SYNTH) and the MIDI page's mod-wheel view.
// Time: milliseconds per OnRender.

#include <benchmark/benchmark.h>

#include "bench/BenchHost.h"
#include "panel/PanelProtocol.h"
#include "platform/guihost/GuiHost.h"

namespace {
void renderPage(benchmark::State& state, bool wheelView)
{
    gmpi_host::GuiHost host([](std::int32_t id) { return ov25::panelGuiPin(id); });
    host.create(bench_host::bundle(), ov25::kPanelModuleId);
    host.measure(1024, 925);
    host.setInt(ov25::kParamPage, wheelView ? 21 : 0);
    if (wheelView)
        host.pointerDown(200, 166);  // the MOD WHEEL tab
    host.render();                   // artwork loads on the first render
    for (auto _ : state)
        benchmark::DoNotOptimize(host.render());
    host.destroy();
}

void BM_RenderSynthPage(benchmark::State& state) { renderPage(state, false); }
BENCHMARK(BM_RenderSynthPage)->Unit(benchmark::kMillisecond);

void BM_RenderModWheelView(benchmark::State& state) { renderPage(state, true); }
BENCHMARK(BM_RenderModWheelView)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
