// Cost of the modulation modules as the host runs them, at 48 kHz in 64-sample
// blocks: the Motion module per voice (block defaults with the engine on, and
// with the mod wheel up and every wheel effect on), 24 voices of it, and the
// Glide module gliding beside a Glide that passes its pitch through (baseline).
// Counters: host samples per second of processing and the real-time factor of
// the whole set.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "modules/shared/DaxelBlock.h"
#include "modules/voice/DaxelGlidePins.h"
#include "modules/voice/DaxelMotionPins.h"
#include "bench/BenchHost.h"
#include "platform/host/ModuleHost.h"

namespace {
constexpr float kRate = 48000.0f;
constexpr int kBlock = 64;

using bench_host::bundle;

std::unique_ptr<gmpi_host::Module> makeMotion(bool wheel)
{
    auto m = bundle().createAudio(ov25::DaxelMotionPins::kModuleId, {kRate, kBlock, true});
    for (int k = 0; k < ov25::kDaxelParameterCount; ++k)
        if (ov25::daxelOwners[static_cast<std::size_t>(k)] == static_cast<int>(ov25::DaxelOwner::Motion))
            m->setFloat(ov25::motionPin(ov25::kDaxelPinBase + k), ov25::daxelDefaults[static_cast<std::size_t>(k)]);
    m->setFloat(ov25::motionPin(ov25::kDaxelPinBase + 12), 1.0f);   // MOTION ENABLE
    m->setFloat(ov25::motionPin(ov25::kDaxelPinBase + 24), 60.0f);  // BLEND DEPTH
    m->setFloat(17, 120.0f);
    m->setFloat(18, 1.0f);
    if (wheel) {
        for (int k = 123; k <= 128; ++k)
            m->setFloat(ov25::motionPin(ov25::kDaxelPinBase + k), 40.0f);
        m->sendMidi(14, {0xB0, 1, 100});
    }
    for (int i = 0; i < 100; ++i)
        m->process();
    return m;
}

void motion(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    const bool wheel = state.range(1) != 0;
    std::vector<std::unique_ptr<gmpi_host::Module>> set;
    for (int v = 0; v < voices; ++v)
        set.push_back(makeMotion(wheel));
    for (auto _ : state) {
        for (auto& m : set)
            m->process();
        benchmark::DoNotOptimize(set.front()->buffer(0)[kBlock - 1]);
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["voice_samples_per_s"] = benchmark::Counter(blocks * kBlock * voices, benchmark::Counter::kIsRate);
    state.counters["realtime_factor"] = benchmark::Counter(blocks * kBlock / kRate, benchmark::Counter::kIsRate);
}

void glide(benchmark::State& state)
{
    const bool gliding = state.range(0) != 0;
    auto m = bundle().createAudio(ov25::DaxelGlidePins::kModuleId, {kRate, kBlock, true});
    m->setFloat(2, 1.0f);
    m->setFloat(3, 1.0f);
    m->setFloat(6, gliding ? 2.0f : 0.0f);
    m->setFloat(7, 300.0f);
    m->setStreaming(0, true);
    std::fill(m->buffer(1), m->buffer(1) + kBlock, 1.0f);
    float pitch = 0.5f;
    for (auto _ : state) {
        // A new pitch every block keeps the glide moving.
        pitch = pitch < 0.6f ? pitch + 0.001f : 0.5f;
        std::fill(m->buffer(0), m->buffer(0) + kBlock, pitch);
        m->process();
        benchmark::DoNotOptimize(m->buffer(4)[kBlock - 1]);
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock, benchmark::Counter::kIsRate);
}

}  // namespace

// Arguments: voices, wheel (mod wheel up with the six wheel effects at 40).
BENCHMARK(motion)
    ->ArgNames({"voices", "wheel"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({24, 1})
    ->Unit(benchmark::kMicrosecond);
// Argument: gliding (mode 2) or passing through (mode 0, the baseline).
BENCHMARK(glide)->ArgNames({"gliding"})->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
