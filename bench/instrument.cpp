// Cost of the whole instrument: every module of the bundle in the instrument
// host patch, at 48 kHz in 64-sample blocks, with 1, 8 and 24 notes held, for
// the control defaults (the parameter block at its starting values) and for
// the heaviest factory preset (the one that costs most with eight notes,
// measured once when the program starts, before the cases without workers
// split off, so both halves play the same preset).
//
// Counters: `realtime`, the real-time factor (seconds of audio per second of
// processing); `voice_pct`, the share of one core each sounding voice takes.
//
// The same cases run twice: with the task pool's workers and the Modern FX
// worker as this machine gives them, and in a child process that sees a single
// processor, where the Analog Filter's pool starts no workers and Modern FX
// runs its chain inline. The child sees one processor through a private mount
// namespace that lays a one-line "0" over /sys/devices/system/cpu/online
// (which is how the C++ runtime counts processors here); that needs the
// privileges to make a mount namespace, and the child says so when it has not.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/BenchHost.h"
#include "platform/host/InstrumentPatch.h"
#include "platform/host/InstrumentSound.h"
#include "presets/FactoryBank.h"

namespace
{
constexpr float kRate = 48000.0f;
constexpr int kBlock = 64;
constexpr int kVoicePoolId = 587;

using bench_host::bundle;

// Notes spread over four octaves, held.
std::unique_ptr<gmpi_host::InstrumentPatch> playing(gmpi_host::InstrumentSound sound, int notes)
{
    sound.set(kVoicePoolId, 24.0f);
    gmpi_host::InstrumentOptions options;
    options.voices = 24;
    auto patch = std::make_unique<gmpi_host::InstrumentPatch>(bundle(), sound, gmpi_host::HostOptions{kRate, kBlock, true, true},
                                                              options);
    for (int n = 0; n < notes; ++n)
        patch->noteOn(0, 36 + (n * 7) % 48, 100);
    // Past the attack, the pipelines' warm-up and the first allocations.
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < static_cast<int>(0.5f * kRate) / kBlock; ++b)
        patch->process(kBlock, l.data(), r.data());
    return patch;
}

void runPatch(benchmark::State& state, const gmpi_host::InstrumentSound& sound)
{
    const int notes = static_cast<int>(state.range(0));
    auto patch = playing(sound, notes);
    std::vector<float> l(kBlock), r(kBlock);
    double seconds = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        patch->process(kBlock, l.data(), r.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++blocks;
        benchmark::DoNotOptimize(l.data());
    }
    const double audioSeconds = static_cast<double>(blocks) * kBlock / kRate;
    state.counters["realtime"] = seconds > 0.0 ? audioSeconds / seconds : 0.0;
    state.counters["voice_pct"] = audioSeconds > 0.0 ? 100.0 * seconds / audioSeconds / notes : 0.0;
    state.counters["sounding"] = patch->activeVoices();
}

const gmpi_host::InstrumentSound& defaultsSound()
{
    static const gmpi_host::InstrumentSound sound = gmpi_host::defaultInstrumentSound();
    return sound;
}

// The factory preset whose eight held notes cost most.
const gmpi_host::InstrumentSound& heaviestSound()
{
    static const gmpi_host::InstrumentSound sound = [] {
        const std::vector<ov25::FactoryPreset> bank = ov25::makeFactoryBank();
        double worst = -1.0;
        gmpi_host::InstrumentSound chosen;
        std::vector<float> l(kBlock), r(kBlock);
        for (const ov25::FactoryPreset& preset : bank)
        {
            const gmpi_host::InstrumentSound s = gmpi_host::instrumentSoundFrom(preset.snapshot);
            auto patch = playing(s, 8);
            // The least of three runs: what the preset costs, less what the
            // rest of the machine took from it meanwhile.
            double cost = 1e300;
            for (int run = 0; run < 3; ++run)
            {
                const auto start = std::chrono::steady_clock::now();
                for (int b = 0; b < 100; ++b)
                    patch->process(kBlock, l.data(), r.data());
                cost = std::min(cost, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            if (cost > worst)
            {
                worst = cost;
                chosen = s;
            }
        }
        std::fprintf(stderr, "heaviest factory preset: \"%s\"\n", chosen.name.c_str());
        return chosen;
    }();
    return sound;
}

void registerAll(const std::string& suffix)
{
    benchmark::RegisterBenchmark(("Instrument/Defaults" + suffix).c_str(),
                                 [](benchmark::State& s) { runPatch(s, defaultsSound()); })
        ->Arg(1)->Arg(8)->Arg(24)->ArgName("voices")->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Instrument/HeaviestPreset" + suffix).c_str(),
                                 [](benchmark::State& s) { runPatch(s, heaviestSound()); })
        ->Arg(1)->Arg(8)->Arg(24)->ArgName("voices")->Unit(benchmark::kMicrosecond);
}

// Makes this process see one processor (see the note at the top).
bool seeOneProcessor()
{
    if (unshare(CLONE_NEWNS) != 0)
        return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    char path[] = "/tmp/orvane2-bench-online-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const char one[] = "0\n";
    const bool written = write(fd, one, sizeof one - 1) == static_cast<ssize_t>(sizeof one - 1);
    close(fd);
    const bool mounted = written && mount(path, "/sys/devices/system/cpu/online", nullptr, MS_BIND, nullptr) == 0;
    unlink(path);
    return mounted && std::thread::hardware_concurrency() == 1;
}

int runBenchmarks(int argc, char** argv, const std::string& suffix)
{
    registerAll(suffix);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // The heaviest preset is chosen first; every patch it played has ended and
    // joined its threads when it returns. The single-processor child then runs
    // before this process starts any thread again.
    heaviestSound();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        if (!seeOneProcessor())
        {
            std::fprintf(stderr, "The cases without workers were skipped: making a private mount namespace "
                                 "needs more privileges than this process has.\n");
            return 0;
        }
        return runBenchmarks(argc, argv, "/workers:off");
    }
    if (child > 0)
        waitpid(child, nullptr, 0);
    return runBenchmarks(argc, argv, "/workers:on");
}
