/*
 * Tests FxRack's telemetry: the decibel conversions, peak accumulation that drops non-finite
 * values, ballistic publishing, and the block cycle of beginTelemetryBlock, processSample calls,
 * endTelemetryBlock with the frame count, then getTelemetrySnapshot. Snapshots are read as
 * decibels between the -72 dB floor and the 24 dB ceiling. reset clears the published meters, and
 * snapshots may be read from another thread while blocks are published.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "tests/rack/RackTestSupport.h"

namespace {

using namespace rack_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(FxRackTelemetry, DecibelConversions)
{
    EXPECT_NEAR(FxRack::decibelsToGain(-6.0f), 0.501187f, 1e-6f);
    EXPECT_EQ(FxRack::decibelsToGain(0.0f), 1.0f);
    struct Case
    {
        float gain, db;
    };
    // gainToDecibels clamps to [-72, 24]: 100 (40 dB) reads 24, while 1e-5, zero, negative, NaN
    // and infinite gains all read the -72 floor.
    for (const Case c :
         {Case{1.0f, 0.0f}, Case{0.1f, -20.0f}, Case{100.0f, 24.0f}, Case{1e-5f, -72.0f}, Case{0.0f, -72.0f},
          Case{-1.0f, -72.0f}, Case{kNaN, -72.0f}, Case{kInf, -72.0f}, Case{10.0f, 20.0f}})
        EXPECT_NEAR(FxRack::gainToDecibels(c.gain), c.db, 1e-5f) << c.gain;
}

TEST(FxRackTelemetry, PeaksIgnoreNonNumbersAndBallisticsDecay)
{
    float peak = 0.25f;
    // The peak keeps the larger magnitude of its arguments: |-0.5| beats 0.25.
    FxRack::accumulatePeak(peak, -0.5f, 0.1f);
    EXPECT_EQ(peak, 0.5f);
    for (float bad : {kNaN, kInf, -kInf}) {
        const float before = peak;
        FxRack::accumulatePeak(peak, bad, bad);
        EXPECT_EQ(peak, before);
        // A non-finite argument is skipped without blocking the finite one beside it, so the peak
        // ends at 0.7.
        FxRack::accumulatePeak(peak, bad, 0.6f);
        FxRack::accumulatePeak(peak, 0.7f, bad);
    }
    EXPECT_EQ(peak, 0.7f);
    std::atomic<float> value{1.0f};
    // With a zero peak the stored 1 falls by the decay factor to 0.5; a larger peak (0.75 against
    // 0.25) replaces it.
    FxRack::publishBallistic(value, 0.0f, 0.5f);
    EXPECT_EQ(value.load(), 0.5f);
    FxRack::publishBallistic(value, kNaN, 2.0f);  // decay held to 1, NaN counts as 0
    EXPECT_EQ(value.load(), 0.5f);
    FxRack::publishBallistic(value, 0.75f, 0.5f);
    EXPECT_EQ(value.load(), 0.75f);
    // A negative peak with a NaN decay publishes 0.
    FxRack::publishBallistic(value, -3.0f, kNaN);
    EXPECT_EQ(value.load(), 0.0f);
}

TEST(FxRackTelemetry, ASilentBlockDecaysAPublishedPeak)
{
    auto p = makeParameters();
    // A 0 dB probe in slot 2 passes the input unchanged, so its meters match the rack's.
    setGainProbe(p->slots[2], 0.0f);
    auto rack = makeRack(48000.0, *p);
    const auto fresh = rack->getTelemetrySnapshot();
    // Before any block is published, every meter sits at the floor.
    EXPECT_EQ(fresh.outputDb, -72.0f);
    EXPECT_EQ(fresh.slots[0].inputDb, -72.0f);
    EXPECT_EQ(fresh.slots[0].reduction, 0.0f);

    rack->beginTelemetryBlock();
    run(*rack, std::vector<float>(64, 1.0f));
    rack->endTelemetryBlock(64);
    auto snapshot = rack->getTelemetrySnapshot();
    EXPECT_NEAR(snapshot.outputDb, 0.0f, 1e-5f);
    EXPECT_NEAR(snapshot.mainDb, 0.0f, 1e-5f);
    EXPECT_NEAR(snapshot.slots[2].inputDb, 0.0f, 1e-5f);
    EXPECT_NEAR(snapshot.slots[2].outputDb, 0.0f, 1e-5f);
    EXPECT_EQ(snapshot.slots[1].outputDb, -72.0f);

    for (int n : {64, 480, 1}) {
        // Each pass starts from a fresh peak of 1, published by the four-frame block.
        rack->reset();
        rack->beginTelemetryBlock();
        run(*rack, std::vector<float>(4, 1.0f));
        rack->endTelemetryBlock(4);
        rack->beginTelemetryBlock();
        run(*rack, std::vector<float>(static_cast<std::size_t>(n), 0.0f));
        rack->endTelemetryBlock(n);
        // Release of 0.35 s: n = 480 gives exp(-480 / 16800) ≈ 0.972, about -0.25 dB.
        const double expected = std::exp(-static_cast<double>(n) / (0.35 * 48000.0));
        snapshot = rack->getTelemetrySnapshot();
        EXPECT_NEAR(snapshot.outputDb, 20.0 * std::log10(expected), 1e-4) << n;
        EXPECT_NEAR(snapshot.slots[2].outputDb, 20.0 * std::log10(expected), 1e-4) << n;
    }

    // Non-numbers at the input never reach a meter.
    rack->reset();
    rack->beginTelemetryBlock();
    float l = kNaN, r = kInf;
    rack->processSample(l, r);
    rack->endTelemetryBlock(1);
    snapshot = rack->getTelemetrySnapshot();
    EXPECT_EQ(snapshot.outputDb, -72.0f);
    EXPECT_EQ(snapshot.slots[2].inputDb, -72.0f);
    // processSample also replaces the non-finite samples with 0.
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
}

TEST(FxRackTelemetry, GainReductionIsPublishedWithItsOwnRelease)
{
    auto p = makeParameters();
    p->slots[0].type = 13;  // the warmizer reports its compression
    p->slots[0].warmizer.pressure = 1.0f;
    p->slots[0].warmizer.heat = 1.0f;
    auto rack = makeRack(48000.0, *p);
    rack->beginTelemetryBlock();
    run(*rack, noise(4800, 3u, 0.9f));
    rack->endTelemetryBlock(4800);
    EXPECT_GT(rack->getTelemetrySnapshot().slots[0].reduction, 0.5f);
    // reset drops the published reduction to 0 at once, without its release.
    rack->reset();
    EXPECT_EQ(rack->getTelemetrySnapshot().slots[0].reduction, 0.0f);
}

TEST(FxRackTelemetry, SnapshotsReadOnAnotherThreadWhileBlocksArePublished)
{
    auto p = makeParameters();
    setGainProbe(p->slots[0], 6.0f);
    // Routing 1 with placement 1 sends slot 0's +6 dB onto the branch.
    p->routing = 1;
    p->placement[0] = 1;
    auto rack = makeRack(48000.0, *p);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            const auto s = rack->getTelemetrySnapshot();
            // The negated range test also counts NaN as bad.
            for (float v : {s.mainDb, s.branchDb, s.outputDb, s.slots[0].inputDb, s.slots[0].outputDb})
                if (!(v >= -72.0f && v <= 24.0f))
                    bad.fetch_add(1);
        }
    });
    const auto input = noise(64);
    // 400 published blocks give the reader time to overlap them.
    for (int block = 0; block < 400; ++block) {
        rack->beginTelemetryBlock();
        run(*rack, input);
        rack->endTelemetryBlock(64);
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    const auto s = rack->getTelemetrySnapshot();
    EXPECT_GT(s.branchDb, s.mainDb);  // the branch carries the +6 dB slot
}

}  // namespace
