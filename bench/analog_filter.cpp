// Cost of the Analog Filter for a full instrument: 24 voices at 48 kHz in
// 64-sample host blocks, the filter pipelines with the shared pool's worker
// count and with no workers (every slot filtered on the audio thread), alone
// and behind an Analog Bank per voice. "x_realtime" is audio seconds rendered
// per wall-clock second by the host thread; its inverse is the share of one
// core's real time the host thread spends (waiting for workers included).

#include "modules/shared/DaxelBlock.h"
#include "modules/voice/AudioTaskPool.h"
#include "modules/voice/DaxelAnalogBankPins.h"
#include "modules/voice/DaxelAnalogFilterPins.h"
#include "modules/voice/FilterPipeline.h"
#include "modules/voice/LadderCircuit.h"
#include "bench/BenchHost.h"
#include "platform/host/ModuleHost.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int voices = 24;
constexpr int blockSize = 64;
constexpr float sampleRate = 48000.0f;
constexpr int signalLength = 4800;  // 100 ms of input per voice, cycled
constexpr double pi = 3.141592653589793;

using bench_host::bundle;

void addRealtimeCounter(benchmark::State& state)
{
    state.counters["x_realtime"] =
        benchmark::Counter(blockSize / static_cast<double>(sampleRate), benchmark::Counter::kIsIterationInvariantRate);
}

// Ladder model, stereo: the detect inputs differ, so both chains run.
ov25::ParallelFilterSettings voiceSettings()
{
    ov25::ParallelFilterSettings settings;
    settings.processOn = 1.0f;
    settings.moduleOn = 1.0f;
    return settings;
}

// The eleven streams of one voice: a chord tone with noise, a cutoff swept by
// an envelope, resonance, a little drive modulation.
struct VoiceSignals
{
    std::array<std::vector<float>, 11> streams;

    explicit VoiceSignals(int voice)
    {
        for (auto& s : streams)
            s.assign(signalLength, 0.0f);
        std::uint32_t seed = 12345u + static_cast<std::uint32_t>(voice);
        const double f = 110.0 * std::exp2(voice / 12.0);
        for (int i = 0; i < signalLength; ++i) {
            const auto n = static_cast<std::size_t>(i);
            seed = seed * 1664525u + 1013904223u;
            const double noise = ((seed >> 8) / 16777216.0 - 0.5) * 0.2;
            const double t = i / static_cast<double>(sampleRate);
            streams[0][n] = static_cast<float>(2.0 * std::sin(2.0 * pi * f * t) + noise);
            streams[1][n] = static_cast<float>(2.0 * std::sin(2.0 * pi * f * 1.003 * t) - noise);
            streams[3][n] = 1.0f;
            streams[4][n] = static_cast<float>(0.45 + 0.25 * std::exp(-8.0 * t));
            streams[5][n] = 0.5f;
            streams[7][n] = 0.5f;
            streams[8][n] = static_cast<float>(0.1 * std::exp(-8.0 * t));
            streams[10][n] = 0.05f;
        }
    }
};

std::shared_ptr<ov25::AudioTaskPool> makePool(bool workers)
{
    return std::make_shared<ov25::AudioTaskPool>(
        workers ? ov25::audioTaskWorkerCount(std::thread::hardware_concurrency()) : 0u);
}

// 24 filter pipelines fed by the host thread, one block per voice per iteration.
void filterPipelines(benchmark::State& state)
{
    const bool workers = state.range(0) != 0;
    const std::shared_ptr<ov25::AudioTaskPool> pool = makePool(workers);
    std::vector<VoiceSignals> signals;
    std::vector<std::unique_ptr<ov25::FilterPipeline>> pipelines;
    for (int v = 0; v < voices; ++v) {
        signals.emplace_back(v);
        pipelines.push_back(std::make_unique<ov25::FilterPipeline>());
        pipelines.back()->prepare(sampleRate, pool);
        pipelines.back()->currentSettings = voiceSettings();
    }
    std::array<float, blockSize> left{}, right{};
    int position = 0;
    for (auto _ : state) {
        for (int v = 0; v < voices; ++v) {
            const float* inputs[11];
            for (int k = 0; k < 11; ++k)
                inputs[k] = signals[static_cast<std::size_t>(v)].streams[static_cast<std::size_t>(k)].data() + position;
            pipelines[static_cast<std::size_t>(v)]->process(inputs, left.data(), right.data(), blockSize);
            benchmark::DoNotOptimize(left.data());
        }
        position = (position + blockSize) % (signalLength - signalLength % blockSize);
    }
    state.SetLabel(workers ? std::to_string(pool->workerCount()) + " workers" : "no workers");
    addRealtimeCounter(state);
}
BENCHMARK(filterPipelines)->Arg(1)->Arg(0)->ArgName("workers")->UseRealTime()->Unit(benchmark::kMicrosecond);

// The Analog Bank module through the host, as the voice patch plays it: four
// oscillators on a chord tone, every parameter at its block default.
struct BankVoice
{
    std::unique_ptr<gmpi_host::Module> module;

    explicit BankVoice(int voice)
    {
        gmpi_host::HostOptions options;
        options.sampleRate = sampleRate;
        options.blockSize = blockSize;
        module = bundle().createAudio(ov25::DaxelAnalogBankPins::kModuleId, options);
        if (!module)
            throw std::runtime_error("The Analog Bank could not be created.");
        for (int k = 0; k < ov25::kDaxelParameterCount; ++k)
            if (ov25::daxelOwners[static_cast<std::size_t>(k)]
                == static_cast<std::int32_t>(ov25::DaxelOwner::AnalogBank))
                module->setFloat(ov25::bankPin(100 + k), ov25::daxelDefaults[static_cast<std::size_t>(k)]);
        const float pitch = 0.4f + static_cast<float>(voice) / 120.0f;
        for (int k = 0; k < 4; ++k) {
            fill(k, pitch);      // pitch
            fill(28 + k, 1.0f);  // level
            module->setInt(4 + k, 0);
        }
        fill(39, 1.0f);  // common level
        module->setInt(26, voice);
        module->setFloat(25, 1.0f);  // module on
        module->setFloat(9, 1.0f);   // voice active
    }

    void fill(int pin, float value)
    {
        float* b = module->buffer(pin);
        std::fill(b, b + blockSize, value);
    }

    // One block; the four oscillators' left and right outputs summed.
    void render(float* left, float* right)
    {
        module->process(blockSize);
        for (int i = 0; i < blockSize; ++i) {
            left[i] = 0.0f;
            right[i] = 0.0f;
        }
        for (int k = 0; k < 4; ++k) {
            const float* l = module->buffer(13 + 2 * k);
            const float* r = module->buffer(14 + 2 * k);
            for (int i = 0; i < blockSize; ++i) {
                left[i] += l[i];
                right[i] += r[i];
            }
        }
    }
};

// Analog Bank into a filter pipeline per voice.
void bankAndFilterPipelines(benchmark::State& state)
{
    const bool workers = state.range(0) != 0;
    const std::shared_ptr<ov25::AudioTaskPool> pool = makePool(workers);
    std::vector<VoiceSignals> signals;
    std::vector<std::unique_ptr<BankVoice>> banks;
    std::vector<std::unique_ptr<ov25::FilterPipeline>> pipelines;
    for (int v = 0; v < voices; ++v) {
        signals.emplace_back(v);
        banks.push_back(std::make_unique<BankVoice>(v));
        pipelines.push_back(std::make_unique<ov25::FilterPipeline>());
        pipelines.back()->prepare(sampleRate, pool);
        pipelines.back()->currentSettings = voiceSettings();
    }
    std::array<float, blockSize> audioLeft{}, audioRight{}, left{}, right{};
    int position = 0;
    for (auto _ : state) {
        for (int v = 0; v < voices; ++v) {
            banks[static_cast<std::size_t>(v)]->render(audioLeft.data(), audioRight.data());
            const float* inputs[11];
            for (int k = 0; k < 11; ++k)
                inputs[k] = signals[static_cast<std::size_t>(v)].streams[static_cast<std::size_t>(k)].data() + position;
            inputs[0] = audioLeft.data();
            inputs[1] = audioRight.data();
            pipelines[static_cast<std::size_t>(v)]->process(inputs, left.data(), right.data(), blockSize);
            benchmark::DoNotOptimize(left.data());
        }
        position = (position + blockSize) % (signalLength - signalLength % blockSize);
    }
    state.SetLabel(workers ? std::to_string(pool->workerCount()) + " workers" : "no workers");
    addRealtimeCounter(state);
}
BENCHMARK(bankAndFilterPipelines)->Arg(1)->Arg(0)->ArgName("workers")->UseRealTime()->Unit(benchmark::kMicrosecond);

// The Analog Filter module itself through the host (its slots on the bundle's
// shared pool), behind the Analog Bank module: the voice patch as the renderer
// runs it.
void bankAndFilterModules(benchmark::State& state)
{
    std::vector<VoiceSignals> signals;
    std::vector<std::unique_ptr<BankVoice>> banks;
    std::vector<std::unique_ptr<gmpi_host::Module>> filters;
    const int streamPins[11] = {0, 1, 2, 3, 4, 5, 7, 8, 12, 13, 15};
    for (int v = 0; v < voices; ++v) {
        signals.emplace_back(v);
        banks.push_back(std::make_unique<BankVoice>(v));
        gmpi_host::HostOptions options;
        options.sampleRate = sampleRate;
        options.blockSize = blockSize;
        filters.push_back(bundle().createAudio(ov25::DaxelAnalogFilterPins::kModuleId, options));
        gmpi_host::Module& filter = *filters.back();
        for (int i = 0; i < 6; ++i) {
            const int k = ov25::filterParameterIds[static_cast<std::size_t>(i)];
            filter.setFloat(ov25::filterPin(100 + k), ov25::daxelDefaults[static_cast<std::size_t>(k)]);
        }
        filter.setFloat(6, 1.0f);
        filter.setInt(14, 0);
        filter.setFloat(11, 1.0f);
    }
    int position = 0;
    for (auto _ : state) {
        for (int v = 0; v < voices; ++v) {
            gmpi_host::Module& filter = *filters[static_cast<std::size_t>(v)];
            banks[static_cast<std::size_t>(v)]->render(filter.buffer(0), filter.buffer(1));
            for (int k = 2; k < 11; ++k) {
                const float* source =
                    signals[static_cast<std::size_t>(v)].streams[static_cast<std::size_t>(k)].data() + position;
                std::copy(source, source + blockSize, filter.buffer(streamPins[k]));
            }
            filter.process(blockSize);
            benchmark::DoNotOptimize(filter.buffer(9));
        }
        position = (position + blockSize) % (signalLength - signalLength % blockSize);
    }
    addRealtimeCounter(state);
}
BENCHMARK(bankAndFilterModules)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The ladder alone: `lanes` ladders one oversampled sample each per step,
// solved together (one goes through tick). Driven, resonant and swept, so
// the solves take several Newton steps. "ladder_samples" counts ladder
// samples per second.
void ladderLanes(benchmark::State& state)
{
    const int lanes = static_cast<int>(state.range(0));
    std::array<ov25::LadderCircuit, ov25::LadderCircuit::maxLanes> ladders{};
    std::array<ov25::LadderCircuit*, ov25::LadderCircuit::maxLanes> pointers{};
    for (int l = 0; l < lanes; ++l) {
        ladders[l].feedback = 3.5;
        ladders[l].inputGain = 2.0;
        pointers[l] = &ladders[l];
    }
    std::vector<double> input(4 * signalLength);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = 0.8 * std::sin(2.0 * pi * 110.0 * static_cast<double>(i) / (4.0 * sampleRate))
                   + 0.3 * std::sin(2.0 * pi * 1234.5 * static_cast<double>(i) / (4.0 * sampleRate));
    std::size_t position = 0;
    double x[ov25::LadderCircuit::maxLanes];
    double y[ov25::LadderCircuit::maxLanes];
    for (auto _ : state) {
        for (int step = 0; step < 256; ++step) {
            const double sweep = 0.02 + 0.015 * std::sin(static_cast<double>(position) * 1e-4);
            for (int l = 0; l < lanes; ++l) {
                ladders[l].integratorGain = sweep * (1.0 + 0.1 * l);
                x[l] = input[(position + 97 * static_cast<std::size_t>(l)) % input.size()];
            }
            ov25::LadderCircuit::tickLanes(pointers.data(), x, lanes, 8, y);
            benchmark::DoNotOptimize(y);
            position = (position + 1) % input.size();
        }
    }
    state.counters["ladder_samples"] = benchmark::Counter(256.0 * lanes, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ladderLanes)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("lanes");

BENCHMARK_MAIN();
