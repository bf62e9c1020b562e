#include <gtest/gtest.h>

#include <limits>

#include "tests/CountingAllocator.h"
#include "tests/rack/RackTestSupport.h"

namespace {

using namespace rack_test;

struct Counted
{
    long count = 0;
    long long bytes = 0;
};

template <typename F>
Counted counting(F&& f)
{
    counting_allocator::count = 0;
    counting_allocator::bytes = 0;
    counting_allocator::counting = true;
    f();
    counting_allocator::counting = false;
    return {counting_allocator::count.load(), counting_allocator::bytes.load()};
}

// A busy record: every routing's slots, kinds, insert effects, expanded types and an
// impulse reverb.
std::unique_ptr<FxParameters> busyRecord(std::shared_ptr<ProbeReverb> reverb)
{
    auto p = makeParameters();
    const int types[16] = {0, 0, 0, 0, 0, 0, 0, 0, 11, 12, 13, 14, 15, 29, 32, 33};
    for (int i = 0; i < 16; ++i) {
        auto& slot = p->slots[static_cast<std::size_t>(i)];
        slot.type = types[i];
        slot.kind = i < 8 ? i + 1 : 0;
        slot.mix = 0.6f;
        p->placement[static_cast<std::size_t>(i)] = i % 3;
    }
    p->slots[14].impulse = std::move(reverb);
    p->slots[1].curve = 4;
    p->slots[1].filterPosition = 1;
    p->slots[2].curve = 12;  // a table curve through the shaper, and the DC blocker
    p->slots[2].filterPosition = 2;
    return p;
}

TEST(FxRackRealTime, NothingAllocatesAfterPrepare)
{
    auto reverb = std::make_shared<ProbeReverb>();
    auto p = busyRecord(reverb);
    auto rack = std::make_unique<FxRack>();
    const Counted prepared = counting([&] { rack->prepare(48000.0); });
    // Sixteen slots, each the expanded slot's own buffers plus at most 2 MiB of its own
    // (the two 3.01 s delay lines, the dry ring, the character filters), and the two
    // branch rings.
    auto expanded = std::make_unique<orvane::ExpandedFx>();
    const Counted one = counting([&] { expanded->prepare(48000.0); });
    EXPECT_GT(prepared.bytes, 16 * one.bytes);
    EXPECT_LT(prepared.bytes, 16 * (one.bytes + 2ll * 1024 * 1024) + 1024 * 1024) << prepared.bytes;
    RecordProperty("prepareBytes48k", std::to_string(prepared.bytes));

    auto other = busyRecord(std::make_shared<ProbeReverb>());
    for (auto& slot : other->slots)
        slot.enabled = !slot.enabled;
    other->slots[14].impulse = reverb;
    const auto input = noise(256);
    const Counted running = counting([&] {
        for (int routing = 0; routing < 3; ++routing) {
            for (int graph = 0; graph < 2; ++graph) {
                p->routing = routing;
                p->graphMode = graph == 1;
                p->bandSplit = graph == 1;
                rack->setParameters(*p);
                rack->beginTelemetryBlock();
                for (float x : input) {
                    float l = x, r = -x;
                    rack->processSample(l, r);
                }
                rack->endTelemetryBlock(static_cast<int>(input.size()));
                rack->setParameters(*other);
                rack->reset();
                rack->snapControlsToParameters();
                (void)rack->getTelemetrySnapshot();
            }
        }
    });
    EXPECT_EQ(running.count, 0);
}

TEST(FxRackRealTime, SampleRatesAreLimited)
{
    struct Case
    {
        double given, used;
    };
    auto p = makeParameters();
    for (const Case c : {Case{std::numeric_limits<double>::quiet_NaN(), 48000.0},
                         Case{std::numeric_limits<double>::infinity(), 48000.0}, Case{0.0, 1.0}, Case{-5.0, 1.0},
                         Case{1e12, 384000.0}, Case{96000.0, 96000.0}}) {
        auto rack = makeRack(c.given, *p);
        EXPECT_EQ(rack->preparedSampleRate(), c.used) << c.given;
    }
}

// The rack's own failure path: an allocation failure in prepare leaves a rack that
// passes frames unchanged instead of one half sized.
TEST(FxRackRealTime, AnUnpreparedRackPassesFramesUnchanged)
{
    auto p = makeParameters();
    setGainProbe(p->slots[0], 6.0f);
    auto rack = std::make_unique<FxRack>();
    rack->setParameters(*p);
    float l = 0.25f, r = -0.5f;
    rack->processSample(l, r);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, -0.5f);
    rack->processGraphSample(l, r, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(l, 0.25f);
    EXPECT_FALSE(rack->isPrepared());
}

}  // namespace
