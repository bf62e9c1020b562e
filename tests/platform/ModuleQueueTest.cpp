// The host's queues for a module stay within the room it makes when the module
// is created, whether the module runs or not: a pin keeps its latest value,
// MIDI beyond a block's room is dropped, and records nobody clears keep their
// latest entries. Nothing grows, so nothing allocates once the module exists.

#include "modules/fx/PresetTransitionPins.h"
#include "modules/voice/DaxelLegacyGlobalSleepPins.h"
#include "platform/host/ModuleHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#if !defined(__SANITIZE_THREAD__)

#include "tests/CountingAllocator.h"

namespace {
using gmpi_host::Module;

gmpi_host::Bundle& bundle()
{
    static gmpi_host::Bundle instance(ORVANE2_BUNDLE_PATH);
    return instance;
}

constexpr int kBlock = 16;
// Legacy Global Sleep echoes its control A on an output pin whenever it changes.
constexpr int kControlA = 5, kEchoA = 12;
// Preset Transition passes its MIDI input on.
constexpr int kMidiIn = 0, kMidiOut = 1;

std::unique_ptr<Module> make(const wchar_t* id, int block = kBlock)
{
    auto module = bundle().createAudio(id, gmpi_host::HostOptions{48000.0f, block, true});
    EXPECT_NE(module, nullptr);
    module->process();  // the starting values
    module->outputUpdates.clear();
    module->streamingChanges.clear();
    return module;
}

// The (time within the last block, value) of each echo of control A.
std::vector<std::pair<std::int64_t, float>> echoes(const Module& m)
{
    std::vector<std::pair<std::int64_t, float>> found;
    for (const Module::PinUpdate& u : m.outputUpdates)
        if (u.pin == kEchoA)
            found.push_back({u.time - (m.sampleTime() - m.blockSize()), u.asFloat()});
    return found;
}

struct Allocations
{
    Allocations()
    {
        counting_allocator::count = 0;
        counting_allocator::counting = true;
    }
    ~Allocations() { counting_allocator::counting = false; }
    long made() const { return counting_allocator::count.load(); }
};

TEST(ModuleQueue, APinKeepsItsLatestValueWhileTheModuleDoesNotRun)
{
    auto m = make(ov25::DaxelLegacyGlobalSleepPins::kModuleId);
    {
        // A part that does not run, sent a value every block for a long time.
        Allocations watch;
        for (int block = 0; block < 100000; ++block)
            m->setFloat(kControlA, 1.0f + static_cast<float>(block));
        EXPECT_EQ(watch.made(), 0);
    }
    m->process();
    using Echoes = std::vector<std::pair<std::int64_t, float>>;
    EXPECT_EQ(echoes(*m), (Echoes{{0, 100000.0f}}));

    // Within a block every change arrives at its own sample, as before; at one
    // sample the last value is the one read.
    m->outputUpdates.clear();
    m->setFloat(kControlA, 2.0f, 3);
    m->setFloat(kControlA, 3.0f, 9);
    m->setFloat(kControlA, 4.0f, 9);
    m->process();
    EXPECT_EQ(echoes(*m), (Echoes{{3, 2.0f}, {9, 4.0f}}));
}

TEST(ModuleQueue, PastTheRoomForValuesEachPinKeepsItsLatest)
{
    auto m = make(ov25::DaxelLegacyGlobalSleepPins::kModuleId);
    // More changes in one block, at offsets of their own, than there is room for.
    constexpr int kChanges = 5000;
    {
        Allocations watch;
        for (int i = 0; i < kChanges; ++i)
            m->setFloat(kControlA, 1.0f + static_cast<float>(i), i);
        m->process();
        EXPECT_EQ(watch.made(), 0);
    }
    const auto found = echoes(*m);
    ASSERT_FALSE(found.empty());
    EXPECT_LT(found.size(), static_cast<std::size_t>(kChanges));
    EXPECT_EQ(found.back(), (std::pair<std::int64_t, float>{kBlock - 1, static_cast<float>(kChanges)}));
    for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_LT(found[i - 1].second, found[i].second) << "a newer value arrived before an older one";
}

// Automation as a host sends it: one pin changed many times within a block,
// at samples spread over it. Whatever the number of changes, and so wherever
// the room for values runs out, the module ends the block on the newest value,
// and no older value arrives after a newer one.
TEST(ModuleQueue, APinChangedManyTimesInABlockEndsItOnTheNewestValue)
{
    constexpr int kLongBlock = 2048;  // a sample of its own for every change
    auto m = make(ov25::DaxelLegacyGlobalSleepPins::kModuleId, kLongBlock);
    float value = 0.0f;
    for (int changes = 1; changes <= 1200; ++changes) {
        SCOPED_TRACE(changes);
        m->outputUpdates.clear();
        for (int i = 0; i < changes; ++i)
            m->setFloat(kControlA, ++value, i * kLongBlock / changes);
        m->process();
        const auto found = echoes(*m);
        ASSERT_FALSE(found.empty());
        ASSERT_EQ(found.back().second, value) << "the block ended on an older value";
        for (std::size_t i = 1; i < found.size(); ++i)
            ASSERT_LT(found[i - 1].second, found[i].second) << "a newer value arrived before an older one";
    }
}

TEST(ModuleQueue, MidiBeyondABlocksRoomIsDroppedInOrder)
{
    auto m = make(ov25::PresetTransitionPins::kModuleId);
    constexpr int kSent = static_cast<int>(Module::kMidiRoom) + 100;
    std::vector<std::uint8_t> message{0xB0, 1, 0};
    {
        Allocations watch;
        for (int i = 0; i < kSent; ++i) {
            message[2] = static_cast<std::uint8_t>(i % 128);
            m->sendMidi(kMidiIn, message, i % kBlock);
        }
        m->process();
        EXPECT_EQ(watch.made(), 0);
    }
    EXPECT_EQ(m->droppedMidi(), 100);
    std::vector<int> passed(kBlock, 0);
    std::size_t count = 0;
    for (const Module::PinUpdate& u : m->outputUpdates)
        if (u.pin == kMidiOut) {
            ASSERT_EQ(u.data.size(), 3u);
            const auto at = static_cast<std::size_t>(u.time - (m->sampleTime() - kBlock));
            // The messages taken are the first ones sent: at each offset in turn.
            EXPECT_EQ(u.data[2], (passed[at]++ * kBlock + static_cast<int>(at)) % 128);
            ++count;
        }
    EXPECT_EQ(count, Module::kMidiRoom);

    // The next block takes as many again.
    m->outputUpdates.clear();
    m->sendMidi(kMidiIn, {0x90, 60, 100}, 2);
    m->process();
    ASSERT_EQ(m->outputUpdates.size(), 1u);
    EXPECT_EQ(m->droppedMidi(), 100);
}

// Messages longer than an event holds share one buffer of room: each arrives
// whole and at its own sample once the block is put in time order, and past
// that room the long ones are dropped while short ones still fit.
TEST(ModuleQueue, LongMidiMessagesArriveWholeUntilTheirRoomIsFull)
{
    auto m = make(ov25::PresetTransitionPins::kModuleId);
    constexpr std::size_t kLong = 40;
    constexpr std::size_t kLongFit = Module::kMidiRoom * Module::kLongPayloadBytes / kLong;
    constexpr std::size_t kPairs = kLongFit + 10;  // a long and a short message each
    static_assert(kLongFit + kPairs <= Module::kMidiRoom);
    using Message = std::pair<int, std::vector<std::uint8_t>>;  // offset, bytes
    std::vector<Message> taken;
    for (std::size_t i = 0; i < kPairs; ++i) {
        // Later pairs at earlier samples, so that time order moves them.
        const int offset = kBlock - 1 - static_cast<int>(i % kBlock);
        std::vector<std::uint8_t> longMessage(kLong);
        for (std::size_t b = 0; b < kLong; ++b)
            longMessage[b] = static_cast<std::uint8_t>(i * 7 + b);
        const std::vector<std::uint8_t> shortMessage{0xB0, static_cast<std::uint8_t>(i % 128),
                                                     static_cast<std::uint8_t>(i / 128)};
        m->sendMidi(kMidiIn, longMessage, offset);
        m->sendMidi(kMidiIn, shortMessage, offset);
        if (i < kLongFit)
            taken.push_back({offset, longMessage});
        taken.push_back({offset, shortMessage});
    }
    m->process();
    EXPECT_EQ(m->droppedMidi(), static_cast<std::int64_t>(kPairs - kLongFit));

    std::stable_sort(taken.begin(), taken.end(), [](const Message& a, const Message& b) { return a.first < b.first; });
    std::vector<Message> passed;
    for (const Module::PinUpdate& u : m->outputUpdates)
        if (u.pin == kMidiOut)
            passed.push_back({static_cast<int>(u.time - (m->sampleTime() - kBlock)), u.data});
    ASSERT_EQ(passed.size(), taken.size());
    for (std::size_t i = 0; i < passed.size(); ++i)
        ASSERT_EQ(passed[i], taken[i]) << "message " << i << " of the block";
}

// A whole block's room of MIDI sent in reversed and in random time order: the
// module receives it in time order, messages at one sample in the order they
// were sent, as a stable sort gives them, and putting it in order allocates
// nothing.
TEST(ModuleQueue, AFullBlockOfMidiInAnyOrderArrivesInTimeOrderAsSent)
{
    constexpr int kLongBlock = 64;
    constexpr int kSent = static_cast<int>(Module::kMidiRoom);
    std::uint32_t seed = 12345;
    auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 8);
    };
    struct Order
    {
        const char* what;
        std::function<int(int)> offset;
    };
    const Order orders[] = {
        {"reversed", [](int i) { return kLongBlock - 1 - i * kLongBlock / kSent; }},
        {"random", [&random](int) { return random() % kLongBlock; }},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        auto m = make(ov25::PresetTransitionPins::kModuleId, kLongBlock);
        using Message = std::pair<int, std::vector<std::uint8_t>>;  // offset, bytes
        std::vector<Message> sent;
        for (int i = 0; i < kSent; ++i)
            sent.push_back(
                {order.offset(i), {0xB0, static_cast<std::uint8_t>(i & 0x7F), static_cast<std::uint8_t>(i >> 7)}});
        {
            Allocations watch;
            for (const Message& message : sent)
                m->sendMidi(kMidiIn, message.second, message.first);
            m->process();
            EXPECT_EQ(watch.made(), 0);
        }
        std::stable_sort(sent.begin(), sent.end(),
                         [](const Message& a, const Message& b) { return a.first < b.first; });
        std::vector<Message> passed;
        for (const Module::PinUpdate& u : m->outputUpdates)
            if (u.pin == kMidiOut)
                passed.push_back({static_cast<int>(u.time - (m->sampleTime() - kLongBlock)), u.data});
        ASSERT_EQ(passed.size(), sent.size());
        for (std::size_t i = 0; i < passed.size(); ++i)
            ASSERT_EQ(passed[i], sent[i]) << "message " << i << " of the block";
    }
}

TEST(ModuleQueue, RecordsNobodyClearsKeepTheLatest)
{
    auto m = make(ov25::DaxelLegacyGlobalSleepPins::kModuleId);
    Allocations watch;
    constexpr int kBlocks = 3000;
    for (int block = 1; block <= kBlocks; ++block) {
        m->setFloat(kControlA, static_cast<float>(block));
        m->process();
    }
    EXPECT_EQ(watch.made(), 0);
    ASSERT_EQ(m->outputUpdates.size(), Module::kRecordRoom);
    EXPECT_EQ(m->outputUpdates.front().asFloat(), static_cast<float>(kBlocks + 1 - Module::kRecordRoom));
    EXPECT_EQ(m->outputUpdates.back().asFloat(), static_cast<float>(kBlocks));
}
}  // namespace

#endif
