// The Modern FX pipeline on its own, threaded and inline: latency and warm-up,
// the exact sample at which a published snapshot takes effect, identical output
// whichever thread runs a slot, reset, and stopping with a slot in flight.

#include "ModernFxRig.h"

#include "modules/fx/ModernFxPipeline.h"
#include "modules/shared/FloatingPointMode.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

namespace {
using mfxtest::blockLengths;
using mfxtest::kPartitions;
using mfxtest::noise;
using ov25::ModernFxPipeline;
using Settings = ModernFxPipeline::Settings;

bool machineCanThread() { return std::thread::hardware_concurrency() >= 2; }

std::unique_ptr<ModernFxPipeline> preparedPipeline(bool threaded)
{
    auto pipeline = std::make_unique<ModernFxPipeline>();
    pipeline->prepare(48000.0, threaded);
    EXPECT_EQ(pipeline->isThreaded(), threaded && machineCanThread());
    return pipeline;
}

void publish(ModernFxPipeline& pipeline, const Settings& settings)
{
    pipeline.settings = settings;
    ++pipeline.settingsSerial;
}

Settings enabledSettings()
{
    Settings s;
    s.enabled = true;
    return s;
}

struct Signal
{
    std::vector<float> left, right;
    // Modulation inputs (chorus, dimension, delay, reverb); empty means 0.
    std::vector<float> modulation;
};

struct Output
{
    std::vector<float> left, right;
};

// How the pipeline runs: inline; threaded with the next block following at once
// (the audio thread mostly runs the handed-over slot itself); threaded with the
// host pausing between blocks until the worker has finished the slot.
enum class Mode
{
    Inline,
    Threaded,
    WorkerRuns,
};
constexpr Mode kModes[] = {Mode::Inline, Mode::Threaded, Mode::WorkerRuns};

const char* nameOf(Mode mode)
{
    return mode == Mode::Inline ? "inline" : mode == Mode::Threaded ? "threaded" : "threaded, worker runs";
}

std::unique_ptr<ModernFxPipeline> preparedPipeline(Mode mode) { return preparedPipeline(mode != Mode::Inline); }

// Runs the pipeline over the signal in host blocks of the given lengths, setting
// blockRemaining as the module does; atSample(t) runs before sample t.
Output run(ModernFxPipeline& pipeline, const Signal& signal, const std::vector<int>& lengths, Mode mode,
           const std::function<void(std::size_t)>& atSample = {})
{
    Output out;
    std::size_t t = 0;
    for (const int length : lengths) {
        if (mode == Mode::WorkerRuns)
            while (pipeline.slotInFlight())
                std::this_thread::yield();
        pipeline.blockRemaining = length;
        for (int i = 0; i < length; ++i, ++t) {
            if (atSample)
                atSample(t);
            float l = signal.left[t];
            float r = signal.right[t];
            const float m = signal.modulation.empty() ? 0.0f : signal.modulation[t];
            pipeline.process(l, r, m, 0.5f * m, m, 0.25f * m);
            out.left.push_back(l);
            out.right.push_back(r);
        }
    }
    return out;
}

Signal noiseSignal(std::size_t count, std::uint32_t seed)
{
    return {noise(count, seed, 0.8f), noise(count, seed + 1, 0.8f), {}};
}

// With every mix at 0 the chain passes the frame by untouched, so the pipeline
// must be a pure 64-sample delay after its 192 silent frames, bit for bit,
// whichever block sizes the host uses and whichever thread runs the slots.
TEST(ModernFxPipeline, IsAnExactDelayOf64AfterTheWarmUpForEveryPartition)
{
    constexpr std::size_t kCount = 3 * 4096 + 777;
    const Signal signal = noiseSignal(kCount, 11);
    for (const Mode mode : kModes)
        for (const auto& partition : kPartitions) {
            SCOPED_TRACE(testing::Message() << nameOf(mode) << ", blocks " << partition.name);
            auto pipeline = preparedPipeline(mode);
            publish(*pipeline, enabledSettings());
            const Output out = run(*pipeline, signal, blockLengths(partition, kCount), mode);
            if (mode == Mode::WorkerRuns && (partition.length == 1 || partition.length == 64) && machineCanThread()) {
                // Every slot ends with a block; the warm-up's 128 frames are no slot.
                EXPECT_EQ(pipeline->workerSlotCount(), static_cast<std::int64_t>((kCount - 128) / 64));
            }
            for (std::size_t n = 0; n < kCount; ++n) {
                const float expectedLeft = n < 192 ? 0.0f : signal.left[n - 64];
                const float expectedRight = n < 192 ? 0.0f : signal.right[n - 64];
                ASSERT_EQ(out.left[n], expectedLeft) << "at " << n;
                ASSERT_EQ(out.right[n], expectedRight) << "at " << n;
            }
        }
}

// The enable flag travels with the snapshot: off, slots pass their input 64
// samples late however much is mixed in.
TEST(ModernFxPipeline, DisabledChainIsAnExactDelayWithEveryMixUp)
{
    constexpr std::size_t kCount = 4000;
    const Signal signal = noiseSignal(kCount, 5);
    auto pipeline = preparedPipeline(true);
    Settings s;
    for (const int k : mfxtest::kMixes)
        s.values[static_cast<std::size_t>(k)] = 100.0f;
    publish(*pipeline, s);
    const Output out = run(*pipeline, signal, blockLengths(kPartitions[2], kCount), Mode::WorkerRuns);
    for (std::size_t n = 192; n < kCount; ++n)
        ASSERT_EQ(out.left[n], signal.left[n - 64]) << "at " << n;
}

// A snapshot published before sample t reaches the chain before input frame
// t + 128, heard at output sample t + 192; a second one 10 samples later
// arrives 10 samples later. Each publication is compared with the run that
// lacks it: equal up to its arrival, different from then on.
TEST(ModernFxPipeline, PublishedSnapshotsTakeEffectExactly192SamplesLater)
{
    constexpr std::size_t kCount = 2400;
    const Signal signal = noiseSignal(kCount, 3);
    Settings warm = enabledSettings();
    warm.values[mfxtest::kWarmizerMix] = 100.0f;
    Settings hotter = warm;
    hotter.values[mfxtest::kWarmizerHeat] = 100.0f;

    struct Case
    {
        std::size_t first;   // sample before which `warm` is published
        std::size_t second;  // sample before which `hotter` is published (0: never)
    };
    const std::vector<Case> cases = mfxtest::kSanitizerBuild
                                        ? std::vector<Case>{{1023, 1033}}
                                        : std::vector<Case>{{500, 0}, {777, 0}, {1023, 1033}, {640, 650}};
    const std::vector<int> partitions =
        mfxtest::kSanitizerBuild ? std::vector<int>{0, 4} : std::vector<int>{0, 1, 2, 4};
    for (const Mode mode : kModes)
        for (const int partitionIndex : partitions)
            for (const Case& c : cases) {
                const auto& partition = kPartitions[partitionIndex];
                SCOPED_TRACE(testing::Message() << nameOf(mode) << ", blocks " << partition.name << ", published at "
                                                << c.first << " and " << c.second);
                const auto lengths = blockLengths(partition, kCount);
                const auto runWith = [&](bool first, bool second) {
                    auto pipeline = preparedPipeline(mode);
                    publish(*pipeline, enabledSettings());
                    return run(*pipeline, signal, lengths, mode, [&](std::size_t t) {
                        if (first && t == c.first)
                            publish(*pipeline, warm);
                        if (second && t == c.second)
                            publish(*pipeline, hotter);
                    });
                };
                const Output base = runWith(false, false);
                const Output one = runWith(true, false);
                const std::size_t arrival = c.first + 192;
                for (std::size_t n = 0; n < arrival; ++n)
                    ASSERT_EQ(one.left[n], base.left[n]) << "at " << n;
                EXPECT_NE(one.left[arrival], base.left[arrival]);
                if (c.second != 0) {
                    const Output two = runWith(true, true);
                    const std::size_t secondArrival = c.second + 192;
                    for (std::size_t n = 0; n < secondArrival; ++n)
                        ASSERT_EQ(two.left[n], one.left[n]) << "at " << n;
                    EXPECT_NE(two.left[secondArrival], one.left[secondArrival]);
                }
            }
}

// A publication at every sample reaches the chain at every sample: alternating
// two snapshots each sample must differ from holding either one.
TEST(ModernFxPipeline, APublicationEverySampleReachesTheChainEverySample)
{
    constexpr std::size_t kCount = 1200;
    const Signal signal = noiseSignal(kCount, 21);
    Settings a = enabledSettings();
    a.values[mfxtest::kWarmizerMix] = 100.0f;
    Settings b = a;
    b.values[mfxtest::kWarmizerMix] = 0.0f;
    const auto lengths = blockLengths(kPartitions[1], kCount);

    auto alternating = preparedPipeline(true);
    const Output alt = run(*alternating, signal, lengths, Mode::WorkerRuns,
                           [&](std::size_t t) { publish(*alternating, t % 2 == 0 ? a : b); });
    // Alternating targets of 1 and 0 leave the smoothed warmizer mix near half its
    // one-sided value: compare against the run that always publishes `a`.
    auto steady = preparedPipeline(true);
    const Output held = run(*steady, signal, lengths, Mode::WorkerRuns, [&](std::size_t t) {
        if (t == 0)
            publish(*steady, a);
    });
    for (std::size_t n = 0; n < 193; ++n)
        ASSERT_EQ(alt.left[n], held.left[n]) << "at " << n;
    // From output 193 (the chain's frame 129, the first that saw `b`) they part.
    bool differs = false;
    for (std::size_t n = 193; n < 200; ++n)
        differs = differs || alt.left[n] != held.left[n];
    EXPECT_TRUE(differs);
}

// The worker takes on the audio thread's floating-point mode at every hand-over:
// with flush-to-zero switched on for processing only (after the worker was
// started, so it cannot have inherited it) and a signal that drives the chain
// into subnormal values, threaded output equals inline output bit for bit,
// every mix up and modulated.
TEST(ModernFxPipeline, ThreadedOutputEqualsInlineOutputUnderFlushToZero)
{
    constexpr std::size_t kCount = 9000;
    Signal signal = noiseSignal(kCount, 33);
    // At this level the blends and filters produce subnormal values on every
    // frame (with flush-to-zero they become 0), and no louder tail masks them.
    for (std::size_t n = 0; n < kCount; ++n) {
        signal.left[n] *= 1e-37f;
        signal.right[n] *= 1e-37f;
    }
    signal.modulation = noise(kCount, 34, 0.3f);
    Settings s = enabledSettings();
    for (const int k : mfxtest::kMixes)
        s.values[static_cast<std::size_t>(k)] = 60.0f;

    for (const int partitionIndex : {1, 2, 4}) {
        const auto& partition = kPartitions[partitionIndex];
        SCOPED_TRACE(testing::Message() << "blocks " << partition.name);
        const auto lengths = blockLengths(partition, kCount);
        Output outputs[std::size(kModes)];
        for (std::size_t m = 0; m < std::size(kModes); ++m) {
            auto pipeline = preparedPipeline(kModes[m]);
            publish(*pipeline, s);
            {
                ov25::ScopedFlushDenormals flushToZero;
                outputs[m] = run(*pipeline, signal, lengths, kModes[m]);
            }
            // Blocks of 64 end every slot: the worker takes each one.
            if (kModes[m] == Mode::WorkerRuns && partition.length == 64 && machineCanThread()) {
                EXPECT_EQ(pipeline->workerSlotCount(), static_cast<std::int64_t>(kCount / 64) - 2);
            }
        }
        for (std::size_t m = 1; m < std::size(kModes); ++m)
            for (std::size_t n = 0; n < kCount; ++n) {
                ASSERT_EQ(outputs[m].left[n], outputs[0].left[n]) << nameOf(kModes[m]) << " at " << n;
                ASSERT_EQ(outputs[m].right[n], outputs[0].right[n]) << nameOf(kModes[m]) << " at " << n;
            }
    }
}

// reset goes back to the warm-up: 192 silent frames, then frame n carries the
// input of n - 64 again (counted from the reset).
TEST(ModernFxPipeline, ResetRestartsTheWarmUp)
{
    constexpr std::size_t kCount = 3000;
    constexpr std::size_t kResetAt = 1280;  // a block boundary with blocks of 64
    const Signal signal = noiseSignal(kCount, 8);
    for (const Mode mode : kModes) {
        SCOPED_TRACE(nameOf(mode));
        auto pipeline = preparedPipeline(mode);
        publish(*pipeline, enabledSettings());
        const Output out = run(*pipeline, signal, blockLengths(kPartitions[1], kCount), mode, [&](std::size_t t) {
            if (t == kResetAt)
                pipeline->reset();
        });
        for (std::size_t n = kResetAt; n < kResetAt + 192; ++n)
            ASSERT_EQ(out.left[n], 0.0f) << "at " << n;
        for (std::size_t n = kResetAt + 192; n < kCount; ++n)
            ASSERT_EQ(out.left[n], signal.left[n - 64]) << "at " << n;
    }
}

// A slot handed to the worker at the end of a block is still running or queued
// when stop (or the destructor) comes: both wait for it, then join the worker.
TEST(ModernFxPipeline, StopAndDestructionWaitForTheSlotInFlight)
{
    constexpr std::size_t kCount = 64 * 12;
    const Signal signal = noiseSignal(kCount, 2);
    Settings s = enabledSettings();
    for (const int k : mfxtest::kMixes)
        s.values[static_cast<std::size_t>(k)] = 100.0f;

    auto stopped = preparedPipeline(true);
    publish(*stopped, s);
    run(*stopped, signal, blockLengths(kPartitions[1], kCount), Mode::Threaded);
    stopped->stop();
    EXPECT_FALSE(stopped->isThreaded());
    stopped->stop();  // twice is harmless

    // The slot handed over last is usually still running when the block ends;
    // rounds are repeated until one destroys the pipeline with it in flight.
    bool destroyedInFlight = false;
    for (int round = 0; round < 50 && !destroyedInFlight; ++round) {
        auto destroyed = preparedPipeline(true);
        publish(*destroyed, s);
        run(*destroyed, signal, blockLengths(kPartitions[1], kCount), Mode::Threaded);
        destroyedInFlight = destroyed->slotInFlight();
        destroyed.reset();
    }
    EXPECT_TRUE(destroyedInFlight) << "no round ended with a slot in flight";
}

}  // namespace
