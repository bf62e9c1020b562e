// Cost of the Micro Filters as the host runs them, one voice at 48 kHz in
// 64-sample blocks on a fixed block of noise: static settled controls (the
// coefficient work skipped), controls streaming with a slow sweep (smoothing
// and one tangent per filter per sample), a mono voice (identical inputs, one
// channel computed) and the bypass path as the baseline. The legacy carrier
// and ladder run beside them for scale. Counters: host samples per second and
// the real-time factor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "modules/voice/AnalogMicroFiltersPins.h"
#include "modules/voice/LegacyCarrierGuardPins.h"
#include "modules/voice/LegacyLadderGuardPins.h"
#include "bench/BenchSignals.h"
#include "bench/BenchHost.h"
#include "platform/host/ModuleHost.h"

namespace {
constexpr float kRate = 48000.0f;
constexpr int kBlock = 64;

using bench_host::bundle;

const bench_signals::NoiseBlock& noise()
{
    static const bench_signals::NoiseBlock block = bench_signals::makeNoiseBlock(kBlock, 0x5eed1234u);
    return block;
}

void fill(gmpi_host::Module& m, int pin, float value)
{
    float* b = m.buffer(pin);
    std::fill(b, b + kBlock, value);
}

void report(benchmark::State& state)
{
    const double blocks = static_cast<double>(state.iterations());
    state.counters["samples_per_s"] = benchmark::Counter(blocks * kBlock, benchmark::Counter::kIsRate);
    state.counters["realtime_factor"] = benchmark::Counter(blocks * kBlock / kRate, benchmark::Counter::kIsRate);
}

enum MicroCase
{
    StaticStereo = 0,
    StreamingStereo = 1,
    StaticMono = 2,
    Bypass = 3,
};

void microFilters(benchmark::State& state)
{
    const auto mode = static_cast<MicroCase>(state.range(0));
    auto m = bundle().createAudio(ov25::AnalogMicroFiltersPins::kModuleId, {kRate, kBlock, true});
    const auto& n = noise();
    std::copy(n.left.begin(), n.left.end(), m->buffer(2));
    std::copy(mode == StaticMono ? n.left.begin() : n.right.begin(), mode == StaticMono ? n.left.end() : n.right.end(),
              m->buffer(3));
    std::copy(n.left.begin(), n.left.end(), m->buffer(0));
    std::copy(n.right.begin(), n.right.end(), m->buffer(1));
    const float cutoffs[3] = {0.62f, 0.7f, 0.3f};
    for (int f = 0; f < 3; ++f) {
        fill(*m, 4 + 2 * f, cutoffs[f]);
        fill(*m, 5 + 2 * f, 0.4f);
        if (mode == StreamingStereo) {
            m->setStreaming(4 + 2 * f, true);
            m->setStreaming(5 + 2 * f, true);
        }
    }
    m->setFloat(10, mode == Bypass ? 0.0f : 1.0f);
    m->setFloat(11, 1.0f);
    for (int i = 0; i < 100; ++i)
        m->process();

    double t = 0.0;
    for (auto _ : state) {
        if (mode == StreamingStereo) {
            // A slow sweep of every cutoff keeps the coefficients moving.
            for (int f = 0; f < 3; ++f) {
                float* b = m->buffer(4 + 2 * f);
                for (int i = 0; i < kBlock; ++i, t += 1.0 / kRate)
                    b[i] = cutoffs[f] + 0.05f * static_cast<float>(std::sin(t));
            }
        }
        m->process();
        benchmark::DoNotOptimize(m->buffer(12)[kBlock - 1]);
    }
    report(state);
}

void legacyCarrier(benchmark::State& state)
{
    auto m = bundle().createAudio(ov25::LegacyCarrierGuardPins::kModuleId, {kRate, kBlock, true});
    fill(*m, 0, 0.5f);
    fill(*m, 1, 0.5f);
    m->setInt(2, static_cast<int>(state.range(0)));
    if (state.range(1) != 0)
        m->setStreaming(0, true);
    m->process();
    for (auto _ : state) {
        m->process();
        benchmark::DoNotOptimize(m->buffer(5)[kBlock - 1]);
    }
    report(state);
}

void legacyLadder(benchmark::State& state)
{
    auto m = bundle().createAudio(ov25::LegacyLadderGuardPins::kModuleId, {kRate, kBlock, true});
    std::copy(noise().left.begin(), noise().left.end(), m->buffer(0));
    m->setStreaming(0, true);
    fill(*m, 1, 0.6f);
    fill(*m, 2, 0.7f);
    m->setFloat(7, 1.0f);
    m->process();
    for (auto _ : state) {
        m->process();
        benchmark::DoNotOptimize(m->buffer(6)[kBlock - 1]);
    }
    report(state);
}

}  // namespace

// Argument: 0 static stereo, 1 streaming stereo, 2 static mono, 3 bypass (baseline).
BENCHMARK(microFilters)->ArgName("case")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
// Arguments: waveform, pitch streaming.
BENCHMARK(legacyCarrier)
    ->ArgNames({"wave", "pitch_streams"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(legacyLadder)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
