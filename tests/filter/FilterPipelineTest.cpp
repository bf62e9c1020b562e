#include "FilterSignals.h"

#include "modules/voice/FilterPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

// Suites named *Threaded run slots on pool workers; run them under
// ThreadSanitizer (ORVANE2_TSAN) with the rest of the "filter" label.

namespace {

using filtertest::activeSettings;
using filtertest::busyVoice;
using filtertest::Streams;

constexpr double fs = 48000.0;
constexpr int latency = 128;

struct Change
{
    int at;
    ov25::ParallelFilterSettings settings;
    bool reset;
};

struct Output
{
    std::vector<float> left;
    std::vector<float> right;
};

// Settings changes a host makes between blocks: drive, the model, a state
// reset, processing off and on again, the response.
std::vector<Change> typicalChanges()
{
    std::vector<Change> changes;
    ov25::ParallelFilterSettings s = activeSettings();
    s.values[0] = 70.0f;
    changes.push_back({100, s, false});
    s.values[2] = 2.0f;
    s.svfMode = 1;
    changes.push_back({777, s, false});
    changes.push_back({1500, s, true});
    s.processOn = 0.0f;
    changes.push_back({1901, s, false});
    s.processOn = 1.0f;
    s.values[2] = 1.0f;
    s.values[1] = 40.0f;
    changes.push_back({2222, s, true});
    s.svfMode = 3;
    s.values[2] = 2.0f;
    changes.push_back({2600, s, false});
    return changes;
}

// The kernel run directly, settings switched at the same samples.
Output reference(const Streams& in, const ov25::ParallelFilterSettings& initial, const std::vector<Change>& changes)
{
    auto core = std::make_unique<ov25::ParallelFilterCore>();
    core->prepare(fs);
    Output out{std::vector<float>(in.data[0].size()), std::vector<float>(in.data[0].size())};
    ov25::ParallelFilterSettings settings = initial;
    int position = 0;
    std::size_t next = 0;
    while (position < in.length()) {
        while (next < changes.size() && changes[next].at == position) {
            settings = changes[next].settings;
            if (changes[next].reset)
                core->resetState();
            ++next;
        }
        const int end = next < changes.size() ? std::min(changes[next].at, in.length()) : in.length();
        filtertest::runCore(*core, in, position, end - position, settings, out.left, out.right);
        position = end;
    }
    return out;
}

// Feeds the pipeline in calls of the given sizes (cycled), splitting a call
// where a change falls, as a host splits its block at an event.
Output runPipeline(ov25::FilterPipeline& pipeline, const Streams& in, const std::vector<int>& sizes,
                   const ov25::ParallelFilterSettings& initial, const std::vector<Change>& changes)
{
    pipeline.currentSettings = initial;
    Output out{std::vector<float>(in.data[0].size()), std::vector<float>(in.data[0].size())};
    int position = 0;
    std::size_t next = 0;
    std::size_t call = 0;
    while (position < in.length()) {
        while (next < changes.size() && changes[next].at == position) {
            pipeline.currentSettings = changes[next].settings;
            pipeline.settingsPending = true;
            pipeline.resetPending = pipeline.resetPending || changes[next].reset;
            ++next;
        }
        int end = std::min(position + sizes[call++ % sizes.size()], in.length());
        if (next < changes.size())
            end = std::min(end, changes[next].at);
        const auto inputs = in.at(position);
        pipeline.process(inputs.data(), out.left.data() + position, out.right.data() + position, end - position);
        position = end;
    }
    return out;
}

void expectDelayedCopy(const Output& piped, const Output& direct, int delay)
{
    const std::size_t length = piped.left.size();
    for (std::size_t i = 0; i < length; ++i) {
        const float expectLeft =
            i < static_cast<std::size_t>(delay) ? 0.0f : direct.left[i - static_cast<std::size_t>(delay)];
        const float expectRight =
            i < static_cast<std::size_t>(delay) ? 0.0f : direct.right[i - static_cast<std::size_t>(delay)];
        ASSERT_EQ(piped.left[i], expectLeft) << "sample " << i;
        ASSERT_EQ(piped.right[i], expectRight) << "sample " << i;
    }
}

// Every block size gives the kernel's output 128 samples late, settings
// changes and resets landing on the same samples; the first 128 samples are
// exactly zero.
TEST(FilterPipeline, MatchesTheKernelDelayedBy128ForEveryBlockSize)
{
    const Streams in = busyVoice(3000, 21, 1200);
    const std::vector<Change> changes = typicalChanges();
    const Output direct = reference(in, activeSettings(), changes);
    const std::vector<std::vector<int>> patterns = {{1}, {63}, {64}, {65}, {1000}, {17, 1, 200, 64, 3}};
    for (const auto& pattern : patterns) {
        SCOPED_TRACE(pattern.front());
        auto pipeline = std::make_unique<ov25::FilterPipeline>();
        pipeline->prepare(fs, std::shared_ptr<ov25::AudioTaskPool>());
        const Output piped = runPipeline(*pipeline, in, pattern, activeSettings(), changes);
        expectDelayedCopy(piped, direct, latency);
    }
}

TEST(FilterPipeline, BypassGivesTheInputDelayedBy140)
{
    const Streams in = busyVoice(1000, 22, 0);
    for (float processOn : {0.0f, 1.0f}) {
        ov25::ParallelFilterSettings settings = activeSettings(processOn > 0.5f ? 0.0f : 1.0f);
        settings.processOn = processOn;
        auto pipeline = std::make_unique<ov25::FilterPipeline>();
        pipeline->prepare(fs, std::shared_ptr<ov25::AudioTaskPool>());
        const Output piped = runPipeline(*pipeline, in, {37}, settings, {});
        const Output input{in.data[0], in.data[1]};
        expectDelayedCopy(piped, input, latency + 12);
    }
}

// One settings change before each of 64 one-sample calls: 64 events in one
// slot, each at its own sample.
TEST(FilterPipeline, SixtyFourChangesInOneSlot)
{
    const Streams in = busyVoice(400, 23, 0);
    std::vector<Change> changes;
    for (int i = 64; i < 128; ++i) {
        ov25::ParallelFilterSettings s = activeSettings();
        s.values[0] = static_cast<float>(i - 64);
        s.values[1] = static_cast<float>(i % 7) * 10.0f;
        changes.push_back({i, s, i == 100});
    }
    auto pipeline = std::make_unique<ov25::FilterPipeline>();
    pipeline->prepare(fs, std::shared_ptr<ov25::AudioTaskPool>());
    const Output piped = runPipeline(*pipeline, in, {64, 1}, activeSettings(), changes);
    expectDelayedCopy(piped, reference(in, activeSettings(), changes), latency);
}

// Switching off after 10 samples of a slot runs those 10 through the kernel
// (its state follows them) and restarts: 128 zeros, then the kernel's output
// for the samples after the idle.
TEST(FilterPipeline, IdleRunsThePartialSlotAndRestarts)
{
    const Streams in = busyVoice(1200, 24, 0);
    const int before = 5 * 64 + 10;
    const Output direct = reference(in, activeSettings(), {});

    auto pipeline = std::make_unique<ov25::FilterPipeline>();
    pipeline->prepare(fs, std::shared_ptr<ov25::AudioTaskPool>());
    pipeline->currentSettings = activeSettings();
    std::vector<float> left(1200), right(1200);
    auto inputs = in.at(0);
    pipeline->process(inputs.data(), left.data(), right.data(), before);
    pipeline->idle();
    inputs = in.at(before);
    pipeline->process(inputs.data(), left.data() + before, right.data() + before, 1200 - before);
    for (int i = before; i < 1200; ++i) {
        const auto n = static_cast<std::size_t>(i);
        const float expected = i < before + latency ? 0.0f : direct.left[n - latency];
        ASSERT_EQ(left[n], expected) << "sample " << i;
    }
}

std::shared_ptr<ov25::AudioTaskPool> poolFor(int mode)
{
    switch (mode) {
    case 0: return {};
    case 1: return std::make_shared<ov25::AudioTaskPool>(0);
    case 2: return std::make_shared<ov25::AudioTaskPool>(3);
    default: return ov25::sharedAudioTaskPool();
    }
}

TEST(FilterPipelineThreaded, SameOutputWithoutPoolWithoutWorkersAndWithWorkers)
{
    const Streams in = busyVoice(3000, 25, 700);
    const std::vector<Change> changes = typicalChanges();
    const Output direct = reference(in, activeSettings(), changes);
    const char* names[] = {"no pool", "pool without workers", "pool with three workers", "shared pool"};
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(names[mode]);
        const std::shared_ptr<ov25::AudioTaskPool> pool = poolFor(mode);
        for (const auto& pattern : std::vector<std::vector<int>>{{1}, {64}, {65, 1, 300, 64}}) {
            // A fresh pipeline each time: re-preparing keeps the smoothed
            // parameters where the last run left them.
            auto pipeline = std::make_unique<ov25::FilterPipeline>();
            pipeline->prepare(fs, pool);
            const Output piped = runPipeline(*pipeline, in, pattern, activeSettings(), changes);
            expectDelayedCopy(piped, direct, latency);
        }
    }
}

// Plays every voice through its own pipeline on the pool, in host blocks of
// 100 samples split where a voice's change falls, the voices dealt out to
// `hostThreads` threads.
std::vector<Output> playVoices(const std::shared_ptr<ov25::AudioTaskPool>& pool, const std::vector<Streams>& inputs,
                               const std::vector<std::vector<Change>>& changes, int hostThreads)
{
    const int voices = static_cast<int>(inputs.size());
    const int length = inputs.front().length();
    std::vector<std::unique_ptr<ov25::FilterPipeline>> pipelines;
    std::vector<Output> outputs(inputs.size(), Output{std::vector<float>(static_cast<std::size_t>(length)),
                                                      std::vector<float>(static_cast<std::size_t>(length))});
    for (int v = 0; v < voices; ++v) {
        pipelines.push_back(std::make_unique<ov25::FilterPipeline>());
        pipelines.back()->prepare(fs, pool);
        pipelines.back()->currentSettings = activeSettings();
    }
    const auto host = [&](int first, int step) {
        std::vector<std::size_t> next(inputs.size(), 0);
        for (int block = 0; block < length; block += 100) {
            for (int v = first; v < voices; v += step) {
                const auto vu = static_cast<std::size_t>(v);
                ov25::FilterPipeline& pipeline = *pipelines[vu];
                const std::vector<Change>& own = changes[vu];
                for (int position = block; position < block + 100;) {
                    while (next[vu] < own.size() && own[next[vu]].at == position) {
                        pipeline.currentSettings = own[next[vu]].settings;
                        pipeline.settingsPending = true;
                        pipeline.resetPending = pipeline.resetPending || own[next[vu]].reset;
                        ++next[vu];
                    }
                    int end = block + 100;
                    if (next[vu] < own.size())
                        end = std::min(end, own[next[vu]].at);
                    const auto in = inputs[vu].at(position);
                    pipeline.process(in.data(), outputs[vu].left.data() + position, outputs[vu].right.data() + position,
                                     end - position);
                    position = end;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < hostThreads; ++t)
        threads.emplace_back(host, t, hostThreads);
    for (std::thread& t : threads)
        t.join();
    return outputs;
}

void expectEachVoiceDelayed(const std::vector<Output>& outputs, const std::vector<Output>& expected)
{
    for (std::size_t v = 0; v < outputs.size(); ++v) {
        SCOPED_TRACE(v);
        expectDelayedCopy(outputs[v], expected[v], latency);
    }
}

// Many voices on one pool, fed by one or two host threads: every voice's
// output is its own solo reference, whichever thread ran its slots.
TEST(FilterPipelineThreaded, ManyVoicesShareOnePool)
{
    constexpr int voices = 24;
    constexpr int length = 2000;
    std::vector<Streams> inputs;
    std::vector<Output> expected;
    for (int v = 0; v < voices; ++v) {
        inputs.push_back(busyVoice(length, 100u + static_cast<std::uint32_t>(v), v % 2 ? 0 : 1 << 30));
        expected.push_back(reference(inputs.back(), activeSettings(), {}));
    }
    for (int hostThreads : {1, 2}) {
        SCOPED_TRACE(hostThreads);
        const std::shared_ptr<ov25::AudioTaskPool> pool = std::make_shared<ov25::AudioTaskPool>(3);
        expectEachVoiceDelayed(playVoices(pool, inputs, std::vector<std::vector<Change>>(voices), hostThreads),
                               expected);
    }
}

// Without workers the slots of two voices are filtered together. Voices with
// their own settings changes at their own samples, mono and stereo ones, one
// at the lower quality (which cannot share a solve with the others): each
// voice's output is still its solo reference, with one host thread or two.
TEST(FilterPipelineThreaded, VoicesWithoutWorkersFilteredTogetherMatchTheirOwnReference)
{
    constexpr int voices = 5;
    constexpr int length = 3000;
    std::vector<Streams> inputs;
    std::vector<std::vector<Change>> changes(voices);
    std::vector<Output> expected;
    for (int v = 0; v < voices; ++v) {
        inputs.push_back(busyVoice(length, 300u + static_cast<std::uint32_t>(v), v % 2 ? 400 * v : 1 << 30));
        for (Change change : typicalChanges()) {
            change.at += 37 * v;
            if (v == 3)
                change.settings.values[4] = 0.0f;  // HIGH QUALITY off
            changes[static_cast<std::size_t>(v)].push_back(change);
        }
        expected.push_back(reference(inputs.back(), activeSettings(), changes[static_cast<std::size_t>(v)]));
    }
    for (int mode : {0, 1}) {
        for (int hostThreads : {1, 2}) {
            SCOPED_TRACE(hostThreads);
            SCOPED_TRACE(mode == 0 ? "no pool" : "pool without workers");
            expectEachVoiceDelayed(playVoices(poolFor(mode), inputs, changes, hostThreads), expected);
        }
    }
}

// Without workers up to four voices' slots are filtered together, and a
// group that does not fill (fewer voices than a group, or the ones left
// over) still runs: for every count of voices, stereo ones whose eight
// ladders share one solve among them, each voice's output is its own.
TEST(FilterPipelineThreaded, GroupsOfVoicesWithoutWorkersMatchTheirOwnReference)
{
    constexpr int length = 2000;
    for (int voices : {1, 2, 3, 4, 7, 8}) {
        SCOPED_TRACE(testing::Message() << voices << " voices");
        std::vector<Streams> inputs;
        std::vector<std::vector<Change>> changes(static_cast<std::size_t>(voices));
        std::vector<Output> expected;
        for (int v = 0; v < voices; ++v) {
            inputs.push_back(busyVoice(length, 500u + static_cast<std::uint32_t>(v), v == 2 ? 1 << 30 : 50 * v));
            ov25::ParallelFilterSettings s = activeSettings();
            s.values[0] = 20.0f + 10.0f * static_cast<float>(v);
            changes[static_cast<std::size_t>(v)].push_back({300 + 53 * v, s, v % 3 == 0});
            expected.push_back(reference(inputs.back(), activeSettings(), changes[static_cast<std::size_t>(v)]));
        }
        expectEachVoiceDelayed(playVoices(poolFor(1), inputs, changes, 1), expected);
    }
}

// The destructor drains: destroying right after publishing, while the slots
// are still queued or running on a worker, must neither crash nor race
// (ThreadSanitizer checks the latter). Most rounds end with a slot in flight;
// at least one must, or the test would prove nothing.
TEST(FilterPipelineThreaded, DestroyingWithSlotsInFlightWaitsForThem)
{
    const Streams in = busyVoice(256, 26, 0);
    const std::shared_ptr<ov25::AudioTaskPool> pool = std::make_shared<ov25::AudioTaskPool>(2);
    std::vector<float> left(256), right(256);
    int destroyedInFlight = 0;
    for (int round = 0; round < 100; ++round) {
        auto pipeline = std::make_unique<ov25::FilterPipeline>();
        pipeline->prepare(fs, pool);
        pipeline->currentSettings = activeSettings();
        const auto inputs = in.at(0);
        pipeline->process(inputs.data(), left.data(), right.data(), 64 * (1 + round % 3));
        destroyedInFlight += pipeline->slotInFlight() ? 1 : 0;
        pipeline.reset();
    }
    EXPECT_GT(destroyedInFlight, 0);
}

}  // namespace
