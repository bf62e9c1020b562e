// Cost of the whole instrument: every module of the bundle in the instrument
// host patch, at 48 kHz in 64-sample blocks, with 1, 8 and 24 notes held, for
// the control defaults (the parameter block at its starting values) and for
// the heaviest factory preset (chosen by a fixed rule, see heaviestSound), and
// the worst single block of ten seconds of the heaviest preset's 24 notes.
//
// Counters: `realtime`, the real-time factor (seconds of audio per second of
// processing); `voice_pct`, the share of one core each sounding voice takes;
// `worst_us` and `worst_pct`, the slowest block in microseconds and as a share
// of the block's period (1.33 ms). So that the worst block can be judged on a
// machine that others load too, its case also counts `worst_cpu_us`, the most
// processor time the audio thread itself spent on one block (time it was
// switched out or waiting left aside), `switched_blocks`, the blocks during
// which the system took the processor from it, and `waited_blocks`, the blocks
// in which it gave the processor up while it waited for a worker. With ORVANE2_BLOCK_TIMES set to
// a file name, it writes every block to that name with ".workers-on" or
// ".workers-off" added, one line each: block number, wall and processor
// microseconds, involuntary and voluntary switches.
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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <cstdlib>
#include <ctime>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bench/BenchHost.h"
#include "modules/shared/DaxelBlock.h"
#include "instrument/InstrumentPatch.h"
#include "instrument/InstrumentSound.h"
#include "presets/FactoryBank.h"

namespace {
constexpr float kRate = 48000.0f;
constexpr int kBlock = 64;

using bench_host::bundle;

// Notes spread over four octaves, held.
std::unique_ptr<ov25::instrument::InstrumentPatch> playing(ov25::instrument::InstrumentSound sound, int notes)
{
    sound.set(ov25::voicePoolControlId, 24.0f);
    ov25::instrument::InstrumentOptions options;
    options.voices = 24;
    auto patch = std::make_unique<ov25::instrument::InstrumentPatch>(
        bundle(), sound, gmpi_host::HostOptions{kRate, kBlock, true, true}, options);
    for (int n = 0; n < notes; ++n)
        patch->noteOn(0, 36 + (n * 7) % 48, 100);
    // Past the attack, the pipelines' warm-up and the first allocations.
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < static_cast<int>(0.5f * kRate) / kBlock; ++b)
        patch->process(kBlock, l.data(), r.data());
    return patch;
}

void runPatch(benchmark::State& state, const ov25::instrument::InstrumentSound& sound)
{
    const int notes = static_cast<int>(state.range(0));
    auto patch = playing(sound, notes);
    std::vector<float> l(kBlock), r(kBlock);
    double seconds = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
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

const ov25::instrument::InstrumentSound& defaultsSound()
{
    static const ov25::instrument::InstrumentSound sound = ov25::instrument::defaultInstrumentSound();
    return sound;
}

// The costliest factory preset by a fixed rule rather than a timing, so that
// every run measures the same sound: among the presets that play the current
// engine in poly play (so that every held note sounds), the one whose Analog Bank ticks the most oscillator phases per
// oversampled step (four carriers, one more for an FM modulator, all of it
// again for each stack voice while STACK MIX is above 0), then the one that
// runs the ladder with HIGH QUALITY, then the first in bank order.
int phasesTicked(const ov25::instrument::InstrumentSound& s)
{
    auto parameter = [&](int k) { return s.at(ov25::kDaxelControlIdBase + k); };
    constexpr int kFmAmount = 7, kStackVoices = 13, kStackMix = 18;
    const int stack =
        parameter(kStackMix) > 0.0f ? std::clamp(static_cast<int>(std::lround(parameter(kStackVoices))), 1, 4) : 0;
    const int perVoice = 4 + (parameter(kFmAmount) > 0.0f ? 1 : 0);
    return perVoice * (1 + stack);
}

bool laddersAtHighQuality(const ov25::instrument::InstrumentSound& s)
{
    constexpr int kFilterModel = 3, kHighQuality = 5;
    const float model = s.at(ov25::kDaxelControlIdBase + kFilterModel);
    return model >= 0.5f && model < 1.5f && s.at(ov25::kDaxelControlIdBase + kHighQuality) > 0.5f;
}

const ov25::instrument::InstrumentSound& heaviestSound()
{
    static const ov25::instrument::InstrumentSound sound = [] {
        ov25::instrument::InstrumentSound chosen;
        std::pair<int, bool> worst{-1, false};
        for (const ov25::FactoryPreset& preset : ov25::makeFactoryBank()) {
            const ov25::instrument::InstrumentSound s = ov25::instrument::instrumentSoundFrom(preset.snapshot);
            if (!ov25::enhancedOn(s.at(ov25::enhancedControlId)) || s.at(ov25::playModeControlId) >= 0.5f)
                continue;
            const std::pair<int, bool> cost{phasesTicked(s), laddersAtHighQuality(s)};
            if (cost > worst) {
                worst = cost;
                chosen = s;
            }
        }
        std::fprintf(stderr, "heaviest factory preset: \"%s\" (%d oscillator phases a step)\n", chosen.name.c_str(),
                     worst.first);
        return chosen;
    }();
    return sound;
}

// What the calling thread has used so far: processor time and how often it
// was switched out, by the system (involuntary) or because it blocked.
struct ThreadUse
{
    double cpuSeconds = 0.0;
    long involuntary = 0;
    long voluntary = 0;

    static ThreadUse now()
    {
        ThreadUse use;
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        use.cpuSeconds = static_cast<double>(cpu.tv_sec) + 1e-9 * static_cast<double>(cpu.tv_nsec);
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        use.involuntary = usage.ru_nivcsw;
        use.voluntary = usage.ru_nvcsw;
        return use;
    }
};

// The slowest single block of ten seconds of 24 held notes: what a host's
// deadline sees, where the mean hides the blocks that publish the filters'
// slots or wait for them.
void worstBlock(benchmark::State& state, const ov25::instrument::InstrumentSound& sound, const std::string& workers)
{
    constexpr int kNotes = 24;
    constexpr int kBlocks = static_cast<int>(10.0f * kRate) / kBlock;
    constexpr double kPeriod = kBlock / static_cast<double>(kRate);
    struct BlockRecord
    {
        double wall, cpu;
        long involuntary, voluntary;
    };
    std::vector<BlockRecord> records(kBlocks);
    std::vector<float> l(kBlock), r(kBlock);
    double worst = 0.0, worstCpu = 0.0, total = 0.0;
    std::int64_t switched = 0, waited = 0;
    for (auto _ : state) {
        auto patch = playing(sound, kNotes);
        for (int b = 0; b < kBlocks; ++b) {
            const ThreadUse before = ThreadUse::now();
            const auto start = std::chrono::steady_clock::now();
            patch->process(kBlock, l.data(), r.data());
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const ThreadUse after = ThreadUse::now();
            records[static_cast<std::size_t>(b)] = {took, after.cpuSeconds - before.cpuSeconds,
                                                    after.involuntary - before.involuntary,
                                                    after.voluntary - before.voluntary};
            benchmark::DoNotOptimize(l.data());
        }
        for (const BlockRecord& block : records) {
            worst = std::max(worst, block.wall);
            worstCpu = std::max(worstCpu, block.cpu);
            total += block.wall;
            switched += block.involuntary > 0 ? 1 : 0;
            waited += block.voluntary > 0 ? 1 : 0;
        }
    }
    if (const char* path = std::getenv("ORVANE2_BLOCK_TIMES"))
        if (std::FILE* file = std::fopen((std::string(path) + ".workers-" + workers).c_str(), "w")) {
            for (std::size_t b = 0; b < records.size(); ++b)
                std::fprintf(file, "%zu %.1f %.1f %ld %ld\n", b, 1e6 * records[b].wall, 1e6 * records[b].cpu,
                             records[b].involuntary, records[b].voluntary);
            std::fclose(file);
        }
    state.counters["worst_us"] = 1e6 * worst;
    state.counters["worst_pct"] = 100.0 * worst / kPeriod;
    state.counters["worst_cpu_us"] = 1e6 * worstCpu;
    state.counters["switched_blocks"] = static_cast<double>(switched);
    state.counters["waited_blocks"] = static_cast<double>(waited);
    state.counters["realtime"] =
        total > 0.0 ? static_cast<double>(state.iterations()) * kBlocks * kPeriod / total : 0.0;
}

// Workers "on" or "off".
void registerAll(const std::string& workers)
{
    const std::string suffix = "/workers:" + workers;
    benchmark::RegisterBenchmark(("Instrument/Defaults" + suffix).c_str(),
                                 [](benchmark::State& s) { runPatch(s, defaultsSound()); })
        ->Arg(1)
        ->Arg(8)
        ->Arg(24)
        ->ArgName("voices")
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Instrument/HeaviestPreset" + suffix).c_str(),
                                 [](benchmark::State& s) { runPatch(s, heaviestSound()); })
        ->Arg(1)
        ->Arg(8)
        ->Arg(24)
        ->ArgName("voices")
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Instrument/HeaviestPresetWorstBlock" + suffix).c_str(),
                                 [workers](benchmark::State& s) { worstBlock(s, heaviestSound(), workers); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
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

int runBenchmarks(int argc, char** argv, const std::string& workers)
{
    registerAll(workers);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // The heaviest preset is chosen first. The single-processor child then runs
    // before this process starts any thread.
    heaviestSound();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (!seeOneProcessor()) {
            std::fprintf(stderr, "The cases without workers were skipped: making a private mount namespace "
                                 "needs more privileges than this process has.\n");
            return 0;
        }
        return runBenchmarks(argc, argv, "off");
    }
    if (child > 0)
        waitpid(child, nullptr, 0);
    return runBenchmarks(argc, argv, "on");
}
