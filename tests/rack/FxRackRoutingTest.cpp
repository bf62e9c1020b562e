/*
 * Checks the rack's routing end to end. Each test fills a record from makeParameters with gain
 * probes or probe reverbs, builds a rack with makeRack, then runs frames or single samples. It
 * compares the output, latencies or telemetry against values worked out by hand from dbToGain. The
 * tests cover linear, parallel and send routings, graph buses, band splitting, slot-order repair,
 * the disable fade, latency totals and auto gain. Probe slots keep the expected output a plain
 * product of gains, so a mismatch points at the routing rather than at an effect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/rack/RackTestSupport.h"

namespace {

using namespace rack_test;

// Frame counts below are worked at this rate: 12 ms is 576 frames and 5 ms is 240.
constexpr double kRate = 48000.0;

TEST(FxRackRouting, LinearRackMultipliesTheSlotsInSeries)
{
    auto p = makeParameters();
    setGainProbe(p->slots[3], 6.0f);
    setGainProbe(p->slots[7], -3.0f);
    setGainProbe(p->slots[12], 2.0f);
    p->parallelMix = 1.0f;  // ignored by the linear rack
    auto rack = makeRack(kRate, *p);
    // Gain probes add no latency, so the output lines up with the input frame for frame.
    EXPECT_EQ(rack->latencySamples(), 0);
    const auto input = noise(256);
    const auto out = run(*rack, input);
    // In series the three probe gains multiply, so the whole rack acts as one gain equal to their
    // product.
    const float product = dbToGain(6.0f) * dbToGain(-3.0f) * dbToGain(2.0f);
    for (std::size_t n = 0; n < input.size(); ++n) {
        EXPECT_NEAR(out[n].left, input[n] * product, 1e-6f) << n;
        EXPECT_NEAR(out[n].right, input[n] * product, 1e-6f) << n;
    }
}

TEST(FxRackRouting, ParallelBranchesCrossfadeAlignedAndPlacementTwoFollows)
{
    auto p = makeParameters();
    p->routing = 1;
    p->parallelMix = 0.25f;
    setGainProbe(p->slots[0], 6.0f);  // branch A, no latency
    auto reverb = std::make_shared<ProbeReverb>(0.5f);
    p->slots[1].type = 32;  // branch B, 128 frames
    p->slots[1].impulse = reverb;
    p->placement[1] = 1;
    setGainProbe(p->slots[2], -6.0f);  // after the routing
    p->placement[2] = 2;
    auto rack = makeRack(kRate, *p);
    // Branch A has no latency and branch B carries the reverb's 128 frames, so A is delayed to
    // match and the aligned figure is the larger of the two; the placement-2 probe adds none, so
    // the total is also 128.
    EXPECT_EQ(rack->alignedLatencySamples(), 128);
    EXPECT_EQ(rack->latencySamples(), 128);
    EXPECT_GE(reverb->prepareCalls, 1);

    // The impulse at frame 10 leaves at 10 + 128 = 138 and every other frame stays silent, so both
    // branches arrive together as one tap.
    const auto out = run(*rack, impulse(400, 10));
    // parallelMix 0.25 weights branch A by 1 - 0.25 = 0.75 and branch B by 0.25; the test takes
    // the probe reverb as a single tap of 0.5, and the placement-2 probe then scales the sum by -6
    // dB.
    const float expected = (0.75f * dbToGain(6.0f) + 0.25f * 0.5f) * dbToGain(-6.0f);
    for (std::size_t n = 0; n < out.size(); ++n) {
        const float want = n == 138 ? expected : 0.0f;
        EXPECT_NEAR(out[n].left, want, 1e-6f) << n;
        EXPECT_NEAR(out[n].right, want, 1e-6f) << n;
    }
}

TEST(FxRackRouting, SendAndReturnDelaysTheMainPathAndRunsSendSlotsFullyWet)
{
    struct Case
    {
        int mixLaw;
        float wet, dry;  // of the send slot at mix 1
    };
    // Mix laws -1 and 4 give a send slot the full wet signal and no dry; law 5 at mix 1 gives half
    // the wet plus 0.75 of the dry.
    for (const Case c : {Case{-1, 1.0f, 0.0f}, Case{4, 1.0f, 0.0f}, Case{5, 0.5f, 0.75f}}) {
        auto p = makeParameters();
        p->routing = 2;
        p->sendLevel = -6.0f;
        p->returnLevel = -2.0f;
        p->dryLevel = -3.0f;
        setGainProbe(p->slots[0], 6.0f);
        p->slots[1].type = 32;
        p->slots[1].impulse = std::make_shared<ProbeReverb>(0.5f);
        p->slots[1].mix = 0.2f;  // a send slot runs at mix 1 whatever its setting
        p->slots[1].mixLaw = c.mixLaw;
        p->placement[1] = 1;
        auto rack = makeRack(kRate, *p);
        EXPECT_EQ(rack->latencySamples(), 128);

        // The send path's 128 frames also delay the main path, so the impulse at frame 5 arrives
        // at 5 + 128 = 133.
        const auto out = run(*rack, impulse(300, 5));
        const float main = dbToGain(6.0f);
        const float send = dbToGain(-6.0f) * main;
        // The send taps the main path after slot 0, so it carries the +6 dB probe times the -6 dB
        // send level; the main path then takes the -3 dB dry level and the return adds the slot's
        // output at -2 dB.
        const float expected = main * dbToGain(-3.0f) + dbToGain(-2.0f) * send * (c.wet * 0.5f + c.dry);
        for (std::size_t n = 0; n < out.size(); ++n)
            EXPECT_NEAR(out[n].left, n == 133 ? expected : 0.0f, 1e-6f) << "law " << c.mixLaw << " frame " << n;
    }
}

TEST(FxRackRouting, ASendPathWithoutAnEnabledSlotReturnsNothing)
{
    for (int variant = 0; variant < 3; ++variant) {
        auto p = makeParameters();
        p->routing = 2;
        p->dryLevel = -6.0f;
        if (variant == 0) {  // an effect switched off
            p->slots[4].type = 32;
            p->slots[4].impulse = std::make_shared<ProbeReverb>(1.0f);
            p->slots[4].enabled = false;
        } else if (variant == 1) {  // a processor kind without an effect type
            setGainProbe(p->slots[4], 0.0f);
        }  // variant 2: nothing on the send path at all
        p->placement[4] = 1;
        auto rack = makeRack(kRate, *p);
        const auto input = noise(400);
        const auto out = run(*rack, input);
        // A disabled reverb still holds its 128-frame latency and delays the dry path, while a
        // probe or an empty send path adds none; frames before the delay are not checked.
        const std::size_t delay = variant == 0 ? 128 : 0;
        for (std::size_t n = delay; n < out.size(); ++n)
            ASSERT_NEAR(out[n].left, input[n - delay] * dbToGain(-6.0f), 1e-6f) << variant << " " << n;
    }
}

TEST(FxRackRouting, GraphBusesReturnOnlyLiveOrForcedBuses)
{
    struct Case
    {
        std::int32_t mutes;
        std::uint8_t force;
        float hold;
        bool busA, busB;  // which buses return
    };
    // Mute bit 1 silences bus A and bit 2 bus B; force bit 2 makes bus B return although its only
    // slot is off; a mute wins over a force (mutes 2 with force 2, mutes 1 with force 3); a bus A
    // hold of 0.5 also stops bus A returning.
    const Case cases[] = {
        {0, 0, 0.0f, true, false}, {1, 0, 0.0f, false, false}, {0, 0, 0.5f, false, false},
        {0, 2, 0.0f, true, true},  {2, 2, 0.0f, true, false},  {1, 3, 0.0f, false, true},
    };
    for (const Case& c : cases) {
        auto p = makeParameters();
        p->graphMode = true;
        p->busMutes = c.mutes;
        p->busForce = c.force;
        p->busAHold = c.hold;
        p->directGain = 0.5f;
        p->busAReturn = 0.75f;
        p->busBReturn = 0.25f;
        setGainProbe(p->slots[0], 6.0f);
        p->slotBus[0] = 1;
        setGainProbe(p->slots[1], -6.0f);
        p->slots[1].enabled = false;  // bus B holds no live slot: its slot passes its input
        p->slotBus[1] = 2;
        setGainProbe(p->slots[2], 2.0f);  // main path
        auto rack = makeRack(kRate, *p);
        float left = 0.1f, right = -0.2f;
        // By the expectations below, the arguments after the frame are bus A's left and right
        // inputs, then bus B's, then the direct inputs.
        rack->processGraphSample(left, right, 0.3f, 0.4f, 0.5f, -0.6f, 0.7f, 0.8f);
        // Bus returns join the frame before the main path; the direct inputs come last.
        const float g = dbToGain(6.0f);
        float wantLeft = 0.1f, wantRight = -0.2f;
        if (c.busA) {
            wantLeft += 0.75f * g * 0.3f;
            wantRight += 0.75f * g * 0.4f;
        }
        if (c.busB) {
            wantLeft += 0.25f * 0.5f;
            wantRight += 0.25f * -0.6f;
        }
        // The main path's +2 dB probe scales the frame after the bus returns, and the direct
        // inputs are added at directGain 0.5 without passing any slot.
        wantLeft = wantLeft * dbToGain(2.0f) + 0.5f * 0.7f;
        wantRight = wantRight * dbToGain(2.0f) + 0.5f * 0.8f;
        EXPECT_NEAR(left, wantLeft, 1e-6f) << c.mutes << " " << int(c.force) << " " << c.hold;
        EXPECT_NEAR(right, wantRight, 1e-6f) << c.mutes << " " << int(c.force) << " " << c.hold;
    }
}

TEST(FxRackRouting, AnIdleGraphAddsTheDirectInputsAndNothingElse)
{
    auto p = makeParameters();
    p->graphMode = true;
    p->directGain = 0.5f;
    auto rack = makeRack(kRate, *p);
    float left = 0.25f, right = -0.125f;
    // No slot sits on either bus, so the 9.0 bus inputs return nothing; the left gains 0.5 x 0.5 =
    // 0.25 of direct input, while the infinite right direct input leaves the right channel exactly
    // as it was.
    rack->processGraphSample(left, right, 9.0f, 9.0f, 9.0f, 9.0f, 0.5f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(left, 0.5f);
    EXPECT_EQ(right, -0.125f);

    // processSample in graph mode runs the graph with silent extra inputs.
    const auto input = noise(64);
    const auto out = run(*rack, input);
    for (std::size_t n = 0; n < input.size(); ++n)
        EXPECT_EQ(out[n].left, input[n]);
}

TEST(FxRackRouting, GraphParallelHalvesSumThenPlacementTwoRuns)
{
    auto p = makeParameters();
    p->graphMode = true;
    p->graphParallel = true;
    setGainProbe(p->slots[0], 6.0f);
    setGainProbe(p->slots[1], -6.0f);
    p->placement[1] = 1;
    setGainProbe(p->slots[2], -3.0f);
    p->placement[2] = 2;
    auto rack = makeRack(kRate, *p);
    float left = 0.2f, right = 0.1f;
    rack->processSample(left, right);
    // The two placement halves are summed, not averaged: 0.2 x (g(+6) + g(-6)), then the
    // placement-2 slot applies -3 dB.
    EXPECT_NEAR(left, 0.2f * (dbToGain(6.0f) + dbToGain(-6.0f)) * dbToGain(-3.0f), 1e-6f);
    EXPECT_NEAR(right, 0.1f * (dbToGain(6.0f) + dbToGain(-6.0f)) * dbToGain(-3.0f), 1e-6f);
}

TEST(FxRackRouting, BandSplitSumsToAnAllPass)
{
    auto p = makeParameters();
    p->graphMode = true;
    p->bandSplit = true;
    p->splitFrequency = 700.0f;
    auto rack = makeRack(kRate, *p);
    // One second of impulse response lets the tail decay, so its summed squares give the total
    // energy.
    const auto out = run(*rack, impulse(48000));
    double energy = 0.0;
    for (const Frame& f : out)
        energy += static_cast<double>(f.left) * f.left;
    EXPECT_NEAR(energy, 1.0, 1e-3);  // unit energy: a flat magnitude response
    float tail = 0.0f;               // but not the identity: the phase turns
    for (std::size_t n = 1; n < out.size(); ++n)
        tail = std::max(tail, std::fabs(out[n].left));
    EXPECT_GT(tail, 0.01f);

    // A band slot works on its band alone: silencing the low band leaves a high tone
    // and removes a low one.
    setGainProbe(p->slots[0], -90.0f);
    p->slotBand[0] = 1;
    rack->setParameters(*p);
    // Clears the crossover state the impulse run left, so the tone measurements start from rest.
    rack->reset();
    const auto tone = [&](double hz) {
        double power = 0.0;  // over whole periods of both tones
        // The first 12000 frames settle the crossover; only the last 12000, a quarter second
        // holding 15 periods of 60 Hz and 2000 of 8 kHz, are measured.
        for (int n = 0; n < 24000; ++n) {
            float l = static_cast<float>(std::sin(2.0 * 3.14159265358979 * hz * n / kRate)), r = l;
            rack->processSample(l, r);
            if (n >= 12000)
                power += static_cast<double>(l) * l;
        }
        return std::sqrt(2.0 * power / 12000.0);  // amplitude
    };
    // 60 Hz lies well under the 700 Hz split and is silenced with the low band; 8 kHz lies in the
    // high band and keeps unit amplitude.
    EXPECT_LT(tone(60.0), 0.01);
    EXPECT_NEAR(tone(8000.0), 1.0, 0.001);
}

TEST(FxRackRouting, SlotOrderEntriesOutsideTheRackOrRepeatedTakeTheSmallestFreeSlot)
{
    using Order = std::array<std::int32_t, 16>;
    struct Case
    {
        Order given, expected;
    };
    // Repair runs left to right: an entry outside 0..15 or already taken becomes the smallest
    // index not yet used. In the second case -1 becomes 0, 99 becomes 1, the minimum int becomes
    // 2, and the later repeats 0 and 1 become 3 and 4. An all-zero order keeps 0 first and fills
    // the repeats with 1 to 15.
    const Case cases[] = {
        {Order{}, Order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {Order{15, -1, 14, 99, -2147483647 - 1, 13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         Order{15, 0, 14, 1, 2, 13, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {Order{3, 3, 3, 16, 2, 1, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         Order{3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        auto p = makeParameters();
        p->slotOrder = c.given;
        auto rack = makeRack(kRate, *p);
        EXPECT_EQ(rack->storedParameters().slotOrder, c.expected);
    }

    // The order is the processing order: a delay before a gain probe that the frame
    // meets first shows up in which slot's input meter sees the raw level.
    auto p = makeParameters();
    setGainProbe(p->slots[0], 6.0f);
    setGainProbe(p->slots[1], -6.0f);
    // Repaired, this order is 1, 0, 2, 3 and so on, so slot 1 processes the frame before slot 0.
    p->slotOrder = {1, 0, -5, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto rack = makeRack(kRate, *p);
    rack->beginTelemetryBlock();
    float left = 0.5f, right = 0.5f;
    rack->processSample(left, right);
    rack->endTelemetryBlock(1);
    const auto snapshot = rack->getTelemetrySnapshot();
    // Slot 1 meets the raw 0.5 frame; slot 0 meets it after slot 1's -6 dB probe.
    EXPECT_NEAR(snapshot.slots[1].inputDb, FxRack::gainToDecibels(0.5f), 1e-4f);
    EXPECT_NEAR(snapshot.slots[0].inputDb, FxRack::gainToDecibels(0.5f * dbToGain(-6.0f)), 1e-4f);

    // Slots outside the rack are ignored.
    for (int index : {-1, -100, 16, 1000}) {
        float l = 0.3f, r = -0.3f;
        rack->processSlot(index, l, r);
        EXPECT_EQ(l, 0.3f);
        EXPECT_EQ(r, -0.3f);
    }
}

TEST(FxRackRouting, DisablingASlotFadesItsWetOutOverTwelveMilliseconds)
{
    auto p = makeParameters();
    setGainProbe(p->slots[0], 6.0f);
    auto rack = makeRack(kRate, *p);
    const auto before = run(*rack, std::vector<float>(16, 1.0f));
    EXPECT_NEAR(before.back().left, dbToGain(6.0f), 1e-6f);

    p->slots[0].enabled = false;
    rack->setParameters(*p);
    // The effect hears silence at once; the active share a falls over 576 frames and
    // the dry signal takes its place.
    const auto out = run(*rack, std::vector<float>(700, 1.0f));
    // With the wet silent the output is dry times (1 - a): a falls by 1/576 per frame, so frame k
    // shows (k + 1)/576, and from frame 576 the dry passes alone at exactly 1.
    for (std::size_t k = 0; k < 576; ++k)
        ASSERT_NEAR(out[k].left, static_cast<float>(k + 1) / 576.0f, 1e-4f) << k;
    for (std::size_t k = 576; k < out.size(); ++k)
        ASSERT_EQ(out[k].left, 1.0f) << k;
}

TEST(FxRackRouting, LatencyTotalsFollowRoutingAndPlacement)
{
    struct Case
    {
        int routing;
        std::array<int, 3> placements;
        std::array<int, 3> path;
        int aligned, total;
    };
    // Slot 0: impulse reverb (128), slot 1: LimitV2 (ceil(0.005 x 48000) = 240),
    // slot 2: impulse reverb (128).
    const Case cases[] = {
        {0, {0, 1, 2}, {128, 240, 128}, 368, 496}, {1, {0, 1, 2}, {128, 240, 128}, 240, 368},
        {2, {0, 1, 2}, {128, 240, 128}, 368, 496}, {1, {1, 1, 1}, {0, 496, 0}, 496, 496},
        {1, {2, 0, 2}, {240, 0, 256}, 240, 496},   {0, {0, 0, 0}, {496, 0, 0}, 496, 496},
    };
    // Linear and send routings add placements 0 and 1 into the aligned figure (128 + 240 = 368)
    // and placement 2 on top (496). Parallel routing aligns to the longer branch (240) before
    // adding placement 2 (368). With placements 2, 0, 2 both reverbs share path 2 at 256, so the
    // total is 240 + 256 = 496.
    for (const Case& c : cases) {
        auto p = makeParameters();
        p->routing = c.routing;
        p->slots[0].type = 32;
        p->slots[1].type = 29;
        p->slots[2].type = 32;
        for (std::size_t i = 0; i < 3; ++i)
            p->placement[i] = c.placements[i];
        auto rack = makeRack(kRate, *p);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rack->pathLatencySamples(k), c.path[static_cast<std::size_t>(k)]) << c.routing << " path " << k;
        EXPECT_EQ(rack->alignedLatencySamples(), c.aligned) << c.routing;
        EXPECT_EQ(rack->latencySamples(), c.total) << c.routing;
    }

    // A slot that runs a processor kind keeps its dry signal undelayed, whatever its
    // type's own latency; the tone filter, the insert effects and plain kinds add none.
    auto p = makeParameters();
    p->slots[0].type = 29;
    p->slots[0].kind = 5;
    p->slots[1].type = 22;
    p->slots[1].kind = 7;
    p->slots[2].type = 33;
    p->slots[3].type = 13;
    auto rack = makeRack(kRate, *p);
    EXPECT_EQ(rack->latencySamples(), 0);
}

TEST(FxRackRouting, AutoGainMatchesLoudnessWithinItsLimitsAndHoldsOnSilence)
{
    constexpr double rate = 8000.0;  // 0.5 s follower: a few seconds settle it
    struct Case
    {
        float slotDb;
        float gain;
    };
    // A -24 dB slot would need about +24 dB of correction, but the gain stops at 4. A +20 dB slot
    // stops at 0.25. A +6 dB slot lies inside those limits and is cancelled exactly.
    for (const Case c : {Case{-24.0f, 4.0f}, Case{20.0f, 0.25f}, Case{6.0f, 1.0f / dbToGain(6.0f)}}) {
        auto p = makeParameters();
        p->autoGain = true;
        setGainProbe(p->slots[0], c.slotDb);
        auto rack = makeRack(rate, *p);
        run(*rack, noise(80000));
        // 80000 frames at 8 kHz is 10 s of noise, and the gain must sit within 1% of its target.
        EXPECT_NEAR(rack->autoGain(), c.gain, 0.01f * c.gain) << c.slotDb;
        const float settled = rack->autoGain();
        run(*rack, std::vector<float>(20000, 0.0f));
        EXPECT_EQ(rack->autoGain(), settled) << "silence holds the gain";
        p->autoGain = false;
        rack->setParameters(*p);
        run(*rack, noise(80000));
        // Switched off, the gain returns to 1 over another 10 s of noise.
        EXPECT_NEAR(rack->autoGain(), 1.0f, 0.01f);
    }
}

}  // namespace
