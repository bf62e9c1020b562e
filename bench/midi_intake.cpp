// Cost of one block's MIDI intake at the instrument patch's full room: the
// messages of a 64-sample block at 48 kHz sent through the patch's MIDI input
// as a host sends them, enough to take every place it keeps (kMidiTaken), and
// the block that plays them (the time order, Preset Transition, the modules
// that take MIDI). The messages come in three orders:
// - in time order with merges: the room takes a thousand controllers over the
//   block, and the same controllers again at its last sample move every one
//   of those places there, followed by a message for each place past the room;
// - reversed: the same messages at falling offsets;
// - random: the same messages at random offsets.
//
// Counters: `worst_us` and `worst_pct`, the slowest block in microseconds and
// as a share of the block's period (1.33 ms); `worst_cpu_us`, the most
// processor time the thread itself spent on one (time it was switched out, as
// others load the machine, left aside); `mean_us`, the mean block, and
// `taking_us`, the mean time of the block's calls of midi().
//
// The time order alone (timeOrder) runs on the messages the patch holds once
// it has taken such a block, with the patch's rule, beside the insertion sort
// the host used before (insertion:1), for comparison.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "bench/BenchHost.h"
#include "instrument/InstrumentPatch.h"
#include "instrument/InstrumentSound.h"
#include "platform/host/TimeOrder.h"

namespace {
using ov25::instrument::InstrumentPatch;

constexpr float kRate = 48000.0f;
constexpr int kBlock = 64;
constexpr double kPeriod = kBlock / static_cast<double>(kRate);

// Processor time of the calling thread, in seconds: time it was switched
// out, as others load the machine, left aside.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

struct Message
{
    int offset;
    std::uint8_t status, data1, data2;
};

// The block's messages in time order: the room takes 64 controllers of each
// channel over its first quarter, a message for each place past the room
// follows up to the last sample, where the same controllers come again and
// move the room's places there.
std::vector<Message> fullRoom()
{
    std::vector<Message> messages;
    auto add = [&](int offset, int status, int data1, int data2) {
        messages.push_back({offset, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
                            static_cast<std::uint8_t>(data2)});
    };
    // 64 controllers on each channel: 2-63, 65 and 66.
    auto controller = [](int i) { return 2 + i % 64 + (i % 64 >= 62 ? 1 : 0); };
    constexpr int kRoom = InstrumentPatch::kMidiPerBlock;
    for (int i = 0; i < kRoom; ++i)
        add(i * 16 / kRoom, 0xB0 | (i / 64), controller(i), i % 128);
    std::vector<Message> places;
    for (int channel = 0; channel < 16; ++channel) {
        for (int key = 0; key < 128; ++key)
            places.push_back({0, static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0});
        for (const int number : {120, 121, 123, 124, 125, 126, 127})
            places.push_back({0, static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(number), 0});
        for (const int value : {127, 0, 127})
            places.push_back({0, static_cast<std::uint8_t>(0xB0 | channel), 64, static_cast<std::uint8_t>(value)});
    }
    for (int i = 0; i < InstrumentPatch::kContinuousPlaces; ++i)
        places.push_back({0, static_cast<std::uint8_t>(0xA0 + i / 128), static_cast<std::uint8_t>(i % 128), 1});
    for (std::size_t i = 0; i < places.size(); ++i)
        add(16 + static_cast<int>(i * (kBlock - 17) / places.size()), places[i].status, places[i].data1,
            places[i].data2);
    for (int i = 0; i < kRoom; ++i)
        add(kBlock - 1, 0xB0 | (i / 64), controller(i), 127 - i % 128);
    return messages;
}

// The block's messages in the given order: 0 in time order, 1 reversed, 2 random.
std::vector<Message> inOrder(std::int64_t order)
{
    std::vector<Message> messages = fullRoom();
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (order == 1)
            messages[i].offset = kBlock - 1 - static_cast<int>(i * kBlock / messages.size());
        else if (order == 2) {
            seed = seed * 1664525u + 1013904223u;
            messages[i].offset = static_cast<int>((seed >> 8) % kBlock);
        }
    }
    return messages;
}

void intake(benchmark::State& state)
{
    const std::vector<Message> messages = inOrder(state.range(0));

    ov25::instrument::InstrumentOptions options;
    options.voices = InstrumentPatch::kMaxVoices;
    InstrumentPatch patch(bench_host::bundle(), ov25::instrument::defaultInstrumentSound(),
                          gmpi_host::HostOptions{kRate, kBlock, true, true}, options);
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < 100; ++b) {
        // The first blocks touch the room for the first time.
        if (b < 10)
            for (const Message& m : messages)
                patch.midi(m.offset, m.status, m.data1, m.data2);
        patch.process(kBlock, l.data(), r.data());
    }

    double worst = 0.0, worstCpu = 0.0, total = 0.0, intakeTotal = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const double cpuStart = threadSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (const Message& m : messages)
            patch.midi(m.offset, m.status, m.data1, m.data2);
        const auto taken = std::chrono::steady_clock::now();
        patch.process(kBlock, l.data(), r.data());
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        worstCpu = std::max(worstCpu, threadSeconds() - cpuStart);
        intakeTotal += std::chrono::duration<double>(taken - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        total += seconds;
        ++blocks;
    }
    state.counters["messages"] = static_cast<double>(messages.size());
    state.counters["dropped_per_block"] = static_cast<double>(patch.droppedMidi()) / static_cast<double>(blocks);
    state.counters["mean_us"] = 1e6 * total / static_cast<double>(blocks);
    state.counters["taking_us"] = 1e6 * intakeTotal / static_cast<double>(blocks);
    state.counters["worst_us"] = 1e6 * worst;
    state.counters["worst_pct"] = 100.0 * worst / kPeriod;
    state.counters["worst_cpu_us"] = 1e6 * worstCpu;
}
BENCHMARK(intake)
    ->ArgName("order")
    ->Arg(0)  // in time order, with merges
    ->Arg(1)  // reversed
    ->Arg(2)  // random
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// The time order alone, on the messages the patch holds once it has taken the
// block (the room's places merged over, one message for each place past it),
// with the patch's rule (offset, then arrival), against the insertion sort it
// used before; `ratio_of_block` is the sort's share of the block's period.
struct Held
{
    int offset;
    std::uint8_t bytes[3];
    int size;
    int order;
};

std::vector<Held> heldAfterIntake(std::int64_t order)
{
    const std::vector<Message> messages = inOrder(order);
    constexpr std::size_t kRoom = InstrumentPatch::kMidiPerBlock;
    std::vector<Held> held;
    for (std::size_t i = 0; i < messages.size() - kRoom; ++i)
        held.push_back(
            {messages[i].offset, {messages[i].status, messages[i].data1, messages[i].data2}, 3, static_cast<int>(i)});
    for (std::size_t i = messages.size() - kRoom; i < messages.size(); ++i) {
        Held& place = held[i - (messages.size() - kRoom)];
        if (messages[i].offset >= place.offset)
            place = {
                messages[i].offset, {messages[i].status, messages[i].data1, messages[i].data2}, 3, static_cast<int>(i)};
    }
    return held;
}

void timeOrder(benchmark::State& state)
{
    const std::vector<Held> held = heldAfterIntake(state.range(0));
    const bool insertion = state.range(1) != 0;
    const gmpi_host::OffsetThenArrival before;
    std::vector<Held> events(held.size()), scratch(held.size());
    std::copy(held.begin(), held.end(), events.begin());
    gmpi_host::putInTimeOrder(std::span<Held>(events), std::span<Held>(scratch), before);  // touches the room once
    double worst = 0.0, worstCpu = 0.0;
    for (auto _ : state) {
        std::copy(held.begin(), held.end(), events.begin());
        const double cpuStart = threadSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (insertion) {
            for (std::size_t i = 1; i < events.size(); ++i)
                for (std::size_t j = i; j > 0 && before(events[j], events[j - 1]); --j)
                    std::swap(events[j], events[j - 1]);
        } else
            gmpi_host::putInTimeOrder(std::span<Held>(events), std::span<Held>(scratch), before);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        worstCpu = std::max(worstCpu, threadSeconds() - cpuStart);
        benchmark::DoNotOptimize(events.data());
    }
    state.counters["events"] = static_cast<double>(held.size());
    state.counters["worst_us"] = 1e6 * worst;
    state.counters["worst_pct"] = 100.0 * worst / kPeriod;
    state.counters["worst_cpu_us"] = 1e6 * worstCpu;
}
BENCHMARK(timeOrder)
    ->ArgNames({"order", "insertion"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
