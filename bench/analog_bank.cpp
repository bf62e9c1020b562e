// Cost of the Analog Bank as the host runs it: one voice and 24 voices at
// 48 kHz in 64-sample blocks, with the block defaults (stack off) and with a
// four-voice unison stack, four saws per voice. Counters: host samples per
// second of processing (per voice) and the real-time factor of the whole set
// (seconds of audio rendered per second of processing).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "modules/shared/DaxelBlock.h"
#include "modules/voice/DaxelAnalogBankPins.h"
#include "bench/BenchHost.h"
#include "platform/host/ModuleHost.h"

namespace {
constexpr float kRate = 48000.0f;
constexpr int kBlock = 64;

using bench_host::bundle;

std::unique_ptr<gmpi_host::Module> makeVoice(int voiceIndex, bool stack, bool active)
{
    gmpi_host::HostOptions options;
    options.sampleRate = kRate;
    options.blockSize = kBlock;
    auto m = bundle().createAudio(ov25::DaxelAnalogBankPins::kModuleId, options);
    for (int k = 0; k < ov25::kDaxelParameterCount; ++k)
        if (ov25::daxelOwners[static_cast<std::size_t>(k)] == 0)
            m->setFloat(ov25::bankPin(ov25::kDaxelPinBase + k), ov25::daxelDefaults[static_cast<std::size_t>(k)]);
    auto fill = [&](int pin, float value) {
        float* b = m->buffer(pin);
        std::fill(b, b + kBlock, value);
    };
    for (int k = 0; k < 4; ++k) {
        // A chord spread over the voices, oscillators a few cents apart.
        fill(k, 0.45f + 0.01f * static_cast<float>(voiceIndex % 12) + 0.0005f * static_cast<float>(k));
        fill(28 + k, 0.25f);
        m->setInt(4 + k, 1);
    }
    fill(39, 1.0f);
    if (stack) {
        fill(38, 1.0f);
        m->setFloat(ov25::bankPin(ov25::kDaxelPinBase + 13), 4.0f);
    }
    m->setInt(26, voiceIndex);
    m->setFloat(25, 1.0f);
    m->setFloat(9, active ? 1.0f : 0.0f);
    // Let the stack fade in and every smoother settle before timing.
    for (int i = 0; i < 200; ++i)
        m->process();
    return m;
}

void analogBank(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    const bool stack = state.range(1) != 0;
    const bool active = state.range(2) != 0;
    std::vector<std::unique_ptr<gmpi_host::Module>> bank;
    for (int v = 0; v < voices; ++v)
        bank.push_back(makeVoice(v, stack, active));

    for (auto _ : state) {
        for (auto& m : bank)
            m->process();
        benchmark::DoNotOptimize(bank.front()->buffer(13)[kBlock - 1]);
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["voice_samples_per_s"] = benchmark::Counter(blocks * kBlock * voices, benchmark::Counter::kIsRate);
    state.counters["realtime_factor"] = benchmark::Counter(blocks * kBlock / kRate, benchmark::Counter::kIsRate);
}

}  // namespace

// Arguments: voices, stack (STACK VOICES 4 with the stack enabled), voice active.
BENCHMARK(analogBank)
    ->ArgNames({"voices", "stack4", "active"})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({24, 0, 1})
    ->Args({24, 1, 1})
    ->Args({24, 0, 0})  // baseline: 24 sleeping voices
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
