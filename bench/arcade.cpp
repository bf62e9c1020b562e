// Cost of the game's synthesiser per output frame at 48 kHz: all 16 voices
// sounding (long effects restarted as they end), and the echo network alone
// (no voice, tail running). Counter: frames per second and the real-time
// factor (how many times faster than the 48 kHz it must keep up with).

#include <benchmark/benchmark.h>

#include "game/ArcadeSynth.h"

namespace {

constexpr double kRate = 48000.0;

void run(benchmark::State& state, bool voices)
{
    vesk::arcade::ArcadeSynth synth;
    synth.prepare(kRate);
    synth.setSoundSet(6);
    // The 0.9 s fall effect on every voice; the echo's tail keeps the network
    // busy for 2.25 s once they end.
    for (int i = 0; i < vesk::arcade::ArcadeSynth::voiceCount; ++i)
        synth.queueEffect(8);
    std::int64_t frames = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < 512; ++i) {
            if (voices && (frames + i) % 40000 == 0)
                for (int v = 0; v < vesk::arcade::ArcadeSynth::voiceCount; ++v)
                    synth.queueEffect(8);
            const auto [left, right] = synth.sampleStereo();
            sum += left + right;
        }
        frames += 512;
        if (!voices && frames == 512)
            for (int i = 0; i < 45000; ++i)  // past the voices, into the tail
                synth.sampleStereo();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void BM_ArcadeSixteenVoices(benchmark::State& state) { run(state, true); }
void BM_ArcadeEchoOnly(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_ArcadeSixteenVoices);
BENCHMARK(BM_ArcadeEchoOnly);

}  // namespace

BENCHMARK_MAIN();
