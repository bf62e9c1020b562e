// Cost of one game-window frame: the panel paints the game screen into its
// offscreen surface at the frame's size and the pixels are converted into the
// frame, as every tick of the game's window does. A game part way through, on
// EASY (grid and landing preview), in a scratch data folder. Sizes: the game's
// own 588 x 656, and a full-screen window on a 1920 x 1080 display at scale 2
// (1936 x 2160 device pixels). Time: milliseconds per frame.

#include <benchmark/benchmark.h>

#include "game/BlockfallRenderSurface.h"
#include "panel/PanelGui.h"
#include "platform/drawing/CairoDrawing.h"
#include "tests/ScratchDataRoot.h"

#include <cstdlib>
#include <filesystem>

namespace {
struct GamePanel
{
    scratch_data::ScratchDataRoot data;
    Orvane2Panel* panel = nullptr;
    GmpiDrawing::Resource<GmpiDrawing_API::IMpFactory> factory;
    GmpiDrawing::Resource<GmpiDrawing_API::IMpBitmapRenderTarget> canvas;

    GamePanel()
    {
        ::unsetenv("DISPLAY");
        std::filesystem::create_directories(data.product());
        panel = new Orvane2Panel();
        factory = GmpiDrawing::Resource<GmpiDrawing_API::IMpFactory>(gmpi_drawing::createFactory());
        canvas = GmpiDrawing::Resource<GmpiDrawing_API::IMpBitmapRenderTarget>(
            gmpi_drawing::createRenderTarget(factory.get(), 1024, 925));
        panel->OnRender(canvas.get());  // makes the game's surface
        panel->ensureBlockfall();
        panel->gameSound = false;
        panel->newGame(0, true);
        for (int i = 0; i < 8; ++i) {
            panel->gameCommand(i % 2 == 0 ? ov25::BlockfallRun::moveLeft : ov25::BlockfallRun::moveRight);
            panel->gameCommand(ov25::BlockfallRun::hardDrop);
        }
        panel->gameCommand(ov25::BlockfallRun::hold);
    }
    ~GamePanel() { panel->release(); }
};

void frameAt(benchmark::State& state, int width, int height)
{
    GamePanel p;
    ov25::BlockfallFrame frame;
    frame.targetWidth = width;
    frame.targetHeight = height;
    const auto paint = [&](GmpiDrawing::Graphics& g) { p.panel->paintGame(g); };
    for (auto _ : state) {
        p.panel->renderSurface->render(frame, paint);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    state.counters["pixels"] = static_cast<double>(frame.width) * frame.height;
}

void BM_FrameAtGameSize(benchmark::State& state) { frameAt(state, 588, 656); }
BENCHMARK(BM_FrameAtGameSize)->Unit(benchmark::kMillisecond);

void BM_FrameFullScreenAtScaleTwo(benchmark::State& state) { frameAt(state, 1936, 2160); }
BENCHMARK(BM_FrameFullScreenAtScaleTwo)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
