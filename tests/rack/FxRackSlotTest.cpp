/*
 * Checks single slots and how the rack recovers from bad data. It covers every effect type's
 * latency and finite output, a shimmer slot switched off and on, and the level law under
 * modulation. It also covers NaN and infinite samples, settings and modulation, each processor
 * kind's response, the impulse reverb on reset, the key-tracked filter and snapping of ramped
 * controls. Tests build records with makeParameters and racks with makeRack at 48 kHz, then read
 * frames, amplitudes or energies against worked values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/rack/RackTestSupport.h"

namespace {

using namespace rack_test;

constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Feeds a 0.5-amplitude sine to both channels and drops the first half as settling time. It
// returns the left output's amplitude over the second half divided by 0.5, so a unit-gain path
// gives 1. The rack's state carries into and out of each call.
double amplitude(FxRack& rack, double hz, int frames = 24000)
{
    double power = 0.0;
    const int settle = frames / 2;
    for (int n = 0; n < frames; ++n) {
        float l = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * hz * n / kRate)), r = l;
        rack.processSample(l, r);
        if (n >= settle)
            power += static_cast<double>(l) * l;
    }
    // For a sine the mean square is the amplitude squared over 2, hence the factor 2 before the
    // root.
    return std::sqrt(2.0 * power / (frames - settle)) / 0.5;
}

TEST(FxRackSlots, EveryTypeGivesFiniteOutputAndDelaysItsDryByItsLatency)
{
    for (int type = 11; type <= 55; ++type) {
        auto p = makeParameters();
        p->slots[5].type = type;
        p->slots[5].mix = 0.0f;
        auto rack = makeRack(kRate, *p);
        // At mix 0 only the dry signal comes out, delayed by exactly the reported latency: the
        // impulse at frame 5 must appear bit for bit at 5 + latency and nowhere else.
        const auto latency = static_cast<std::size_t>(rack->latencySamples());
        ASSERT_LT(latency, 2000u) << type;
        const auto out = run(*rack, impulse(2048 + latency, 5));
        for (std::size_t n = 0; n < out.size(); ++n) {
            const float want = n == 5 + latency ? 1.0f : 0.0f;
            ASSERT_EQ(out[n].left, want) << "type " << type << " frame " << n;
            ASSERT_EQ(out[n].right, want) << "type " << type << " frame " << n;
        }
        p->slots[5].mix = 0.5f;
        rack->setParameters(*p);
        // At mix 0.5 the wet signal joins in, and loud noise must stay finite for every type.
        for (const Frame& f : run(*rack, noise(4000, 11u, 0.9f)))
            ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right)) << "type " << type;
    }
}

TEST(FxRackSlots, AShimmerSlotSwitchedOffAndOnHearsItsInputAgain)
{
    auto p = makeParameters();
    p->slots[0].type = 14;
    p->slots[0].expanded[0].mode = 6;
    auto first = makeRack(kRate, *p);
    auto second = makeRack(kRate, *p);
    const auto input = noise(9600);
    for (bool enabled : {true, false, true}) {
        p->slots[0].enabled = enabled;
        first->setParameters(*p);
        second->setParameters(*p);
        // Both racks get the same records and input, so they hold the same state when the
        // switching ends.
        run(*first, input);
        run(*second, input);
    }
    // Both racks share their history; from here one hears noise and one silence.
    const auto heard = run(*first, noise(24000, 99u));
    const auto silent = run(*second, std::vector<float>(24000, 0.0f));
    double difference = 0.0;
    for (std::size_t n = 0; n < heard.size(); ++n)
        difference += std::fabs(static_cast<double>(heard[n].left) - silent[n].left);
    // A mean absolute difference above 1e-3 shows the re-enabled slot's output depends on its
    // input again.
    EXPECT_GT(difference / static_cast<double>(heard.size()), 1e-3);
}

TEST(FxRackSlots, LevelLawAndLevelModulation)
{
    struct Case
    {
        float level;
        bool boost;
        float modulation;
        float gain;
    };
    // Let c be the level plus its modulation, capped at 1. Without boost the gain is c^2 /
    // level^2, and with boost it is 4 c^2. Level 0.5 with modulation 0.25 gives c = 0.75 and
    // 0.5625 / 0.25 = 2.25. Level 2 with modulation -0.5 gives c = 1.5, capped to 1, and a gain of
    // 1/4.
    const Case cases[] = {
        {0.0f, false, 0.5f, 1.0f},    // no level to scale from: the gain stays
        {0.5f, false, 0.25f, 2.25f},  // c^2 / level^2 with c = 0.75
        {0.5f, false, 0.0f, 1.0f},    // unmodulated, the level alone changes nothing
        {0.5f, true, 0.0f, 1.0f},     // 4 c^2
        {0.8f, true, 0.5f, 4.0f},     // c limited to 1
        {2.0f, false, -0.5f, 0.25f},  // c limited to 1, of a level of 2
    };
    for (const Case& c : cases) {
        auto p = makeParameters();
        setGainProbe(p->slots[0], 0.0f);
        p->slots[0].level = c.level;
        p->slots[0].levelBoost = c.boost;
        auto rack = makeRack(kRate, *p);
        auto frame = std::make_unique<ModulationFrame>();
        frame->level[0] = c.modulation;
        rack->setGlobalModulation(*frame);
        float l = 0.25f, r = -0.25f;
        rack->processSample(l, r);
        EXPECT_NEAR(l, 0.25f * c.gain, 1e-6f) << c.level << " " << c.modulation;
        EXPECT_NEAR(r, -0.25f * c.gain, 1e-6f) << c.level << " " << c.modulation;
    }
}

TEST(FxRackSlots, NonNumbersNeverStick)
{
    // A NaN and a huge modulation entry reach the phase kind's all-pass states through
    // the input gain; a NaN and a huge input sample reach the loudness follower.
    auto p = makeParameters();
    p->slots[0].kind = 7;
    p->slots[0].cutoff = 2000.0f;
    p->autoGain = true;
    auto rack = makeRack(kRate, *p);
    run(*rack, noise(4800));
    auto frame = std::make_unique<ModulationFrame>();
    // Each bad value enters through slot 0's input-gain modulation and its first expanded-control
    // modulation, with 64 frames run under each.
    for (float bad : {kNaN, 1e30f, kInf}) {
        frame->inputGain[0] = bad;
        frame->expanded[0][0] = bad;
        rack->setGlobalModulation(*frame);
        run(*rack, noise(64));
    }
    // Modulation returns to zero before the input samples themselves are made bad.
    frame->inputGain[0] = 0.0f;
    frame->expanded[0][0] = 0.0f;
    rack->setGlobalModulation(*frame);
    for (float bad : {kNaN, 1e30f, -kInf}) {
        float l = bad, r = 0.5f;
        rack->processSample(l, r);
        // Each bad sample must give finite output on the very frame it enters.
        EXPECT_TRUE(std::isfinite(l) && std::isfinite(r));
    }
    const float before = rack->autoGain();
    // Quiet noise afterwards shows recovery: every frame finite, second-half energy above 0.1 and
    // an auto gain that moves from where it stood.
    const auto out = run(*rack, noise(9600, 5u, 0.05f));
    for (const Frame& f : out)
        ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right));
    double energy = 0.0;
    for (std::size_t n = out.size() / 2; n < out.size(); ++n)
        energy += static_cast<double>(out[n].left) * out[n].left;
    EXPECT_GT(energy, 0.1);  // the all-pass passes sound again
    EXPECT_TRUE(std::isfinite(rack->autoGain()));
    EXPECT_NE(rack->autoGain(), before);  // the follower moves again
}

TEST(FxRackSlots, NonFiniteSettingsTakeTheDefaultRecordsValues)
{
    auto p = makeParameters();
    setGainProbe(p->slots[0], kNaN);
    auto& slot = p->slots[0];
    slot.width = kInf;
    slot.inputGain = kNaN;
    slot.outputGain = -kInf;
    slot.mix = kNaN;
    slot.level = kNaN;
    p->parallelMix = kNaN;
    p->routing = 1;  // the slot on branch A at the default 0.5 against an empty branch B
    auto rack = makeRack(kRate, *p);
    const auto input = noise(64);
    const auto out = run(*rack, input);
    // The output equals the input only if every non-finite setting fell back to a default that
    // leaves the probe slot passing its input unchanged, with the two branches weighted 0.5 each.
    for (std::size_t n = 0; n < input.size(); ++n)
        EXPECT_NEAR(out[n].left, input[n], 1e-6f) << n;
}

TEST(FxRackSlots, AHostileRecordGivesFiniteOutput)
{
    auto p = makeParameters();
    p->routing = -7;
    p->splitFrequency = kNaN;
    p->sendLevel = kInf;
    p->returnLevel = kNaN;
    p->dryLevel = -kInf;
    for (int i = 0; i < 16; ++i) {
        const auto s = static_cast<std::size_t>(i);
        auto& slot = p->slots[s];
        // Types run from -20 to 85 and kinds from -4 to 11, so both in-range and out-of-range
        // values appear. Placements run from -40 to 125, buses from -5 to 10, and bands from 7
        // down to -8.
        slot.type = i * 7 - 20;
        slot.kind = i - 4;
        slot.curve = i % 2 == 0 ? -3 : 99;
        slot.stages = i % 3 == 0 ? -9 : 4000;
        slot.mixLaw = 1000 - i;
        slot.altMixLaw = -i;
        slot.filterModel = 77;
        slot.filterMode = -4;
        slot.filterPosition = i % 3;
        slot.eqResponse1 = -9;
        slot.eqResponse2 = 9;
        slot.cutoff = i % 2 == 0 ? kNaN : 1e9f;
        slot.amount = kInf;
        slot.driveDb = kNaN;
        slot.keyTrack = kNaN;
        slot.widthGain = kNaN;
        slot.postGain = kInf;
        slot.inputGain = 1e9f;
        slot.outputGain = kNaN;
        slot.expanded[18].mode = 99;
        slot.expanded[18].controls.fill(kNaN);
        slot.expanded[12].controls.fill(kInf);
        p->placement[s] = i * 11 - 40;
        p->slotBus[s] = i - 5;
        p->slotBand[s] = 7 - i;
    }
    // Then a plain record on the same rack (a probe slot at -6 dB): no state of
    // the hostile one is left stuck or silenced, so the rack plays noise as loud
    // as a fresh rack with that record.
    auto plain = makeParameters();
    setGainProbe(plain->slots[0], -6.0f);
    auto fresh = makeRack(kRate, *plain);
    const auto input = noise(9600, 4u, 0.5f);
    const auto expected = run(*fresh, input);
    double expectedEnergy = 0.0;
    for (std::size_t n = input.size() / 2; n < input.size(); ++n)
        expectedEnergy += static_cast<double>(expected[n].left) * expected[n].left;
    // The reference must be loud enough for the decibel comparison at the end to mean something.
    ASSERT_GT(expectedEnergy, 1.0);
    for (int graph = 0; graph < 2; ++graph) {
        SCOPED_TRACE(graph == 1 ? "graph" : "serial");
        p->graphMode = graph == 1;
        p->bandSplit = graph == 1;
        auto rack = makeRack(kRate, *p);
        // A NaN key offset joins the hostile record's settings.
        rack->keyOffset = kNaN;
        for (const Frame& f : run(*rack, noise(4800, 3u, 1.0f)))
            ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right)) << graph;
        // The plain record replaces the hostile one without a reset, so any state the hostile run
        // left must clear through processing alone.
        rack->setParameters(*plain);
        rack->keyOffset = 0.0f;
        const auto out = run(*rack, input);
        double energy = 0.0;
        for (std::size_t n = input.size() / 2; n < input.size(); ++n) {
            ASSERT_TRUE(std::isfinite(out[n].left) && std::isfinite(out[n].right)) << n;
            energy += static_cast<double>(out[n].left) * out[n].left;
        }
        // Far from the rounding of the same arithmetic, far below the 6 dB of
        // a slot gain that stuck elsewhere.
        EXPECT_NEAR(10.0 * std::log10(energy / expectedEnergy), 0.0, 0.1);
    }
}

TEST(FxRackSlots, ProcessorKinds)
{
    // Phase: n first-order all-passes keep the energy of an impulse.
    {
        auto p = makeParameters();
        p->slots[0].kind = 7;
        p->slots[0].cutoff = 300.0f;
        p->slots[0].stages = 8;
        auto rack = makeRack(kRate, *p);
        const auto out = run(*rack, impulse(48000));
        double energy = 0.0;
        for (const Frame& f : out)
            energy += static_cast<double>(f.left) * f.left;
        EXPECT_NEAR(energy, 1.0, 1e-3);
        // A first sample below 0.99 shows the impulse is spread in time, not passed straight
        // through.
        EXPECT_LT(std::fabs(out[0].left), 0.99f);
    }
    // Width: width 0 folds to mono; the gain applies to both sides.
    {
        auto p = makeParameters();
        setGainProbe(p->slots[0], -6.0f);
        p->slots[0].width = 0.0f;
        auto rack = makeRack(kRate, *p);
        float l = 1.0f, r = 0.0f;
        rack->processSample(l, r);
        // Width 0 averages the sides, (1 + 0) / 2 = 0.5, on both channels before the -6 dB gain.
        EXPECT_NEAR(l, 0.5f * dbToGain(-6.0f), 1e-6f);
        EXPECT_NEAR(r, 0.5f * dbToGain(-6.0f), 1e-6f);
    }
    // Equalizer: the ParamEQ row's first band as a +12 dB low shelf at 100 Hz.
    {
        auto p = makeParameters();
        p->slots[0].kind = 6;
        auto& controls = p->slots[0].expandedFor(26).controls;
        controls[0] = 100.0f;
        controls[1] = 12.0f;
        controls[2] = 0.7f;
        controls[4] = 0.0f;
        auto rack = makeRack(kRate, *p);
        // 20 Hz sits far below the 100 Hz shelf and takes the full +12 dB over 48000 settling
        // frames; 6 kHz is left at unit gain.
        EXPECT_NEAR(amplitude(*rack, 20.0, 48000), dbToGain(12.0f), 0.1);
        EXPECT_NEAR(amplitude(*rack, 6000.0), 1.0, 0.02);
    }
    // Tone filter (type 33) "LP 12" at 500 Hz.
    {
        auto p = makeParameters();
        p->slots[0].type = 33;
        auto& tone = p->slots[0].expandedFor(33);
        tone.mode = 0;
        tone.controls[0] = 500.0f;
        tone.controls[1] = 0.0f;
        tone.controls[2] = 0.0f;
        auto rack = makeRack(kRate, *p);
        // 60 Hz lies well inside the 500 Hz passband; 8 kHz lies four octaves above the cutoff and
        // must fall under 0.05.
        EXPECT_GT(amplitude(*rack, 60.0), 0.8);
        EXPECT_LT(amplitude(*rack, 8000.0), 0.05);
    }
    // Delay: 100 ms on the left, 200 ms on the right, no feedback.
    {
        auto p = makeParameters();
        p->slots[0].kind = 8;
        p->slots[0].cutoff = 1000.0f;
        p->slots[0].amount = 0.01f;  // Q 0.1: a wide band
        p->slots[0].delay.leftTimeMs = 100.0f;
        p->slots[0].delay.rightTimeMs = 200.0f;
        auto rack = makeRack(kRate, *p);
        const auto out = run(*rack, impulse(12000));
        const auto peakAt = [&](bool left) {
            std::size_t at = 0;
            for (std::size_t n = 0; n < out.size(); ++n)
                if (std::fabs(left ? out[n].left : out[n].right) > std::fabs(left ? out[at].left : out[at].right))
                    at = n;
            return at;
        };
        // At 48 kHz, 100 ms is 4800 frames and 200 ms is 9600; each peak may sit within 40 frames
        // of its target.
        EXPECT_NEAR(static_cast<double>(peakAt(true)), 4800.0, 40.0);
        EXPECT_NEAR(static_cast<double>(peakAt(false)), 9600.0, 40.0);
    }
    // Drive in overdrive mode stays under the clip's ceiling; curves 12 and 13 take
    // the DC out.
    {
        auto p = makeParameters();
        p->slots[0].kind = 3;
        p->slots[0].curve = 4;
        p->slots[0].amount = 1.0f;
        p->slots[1].kind = 2;
        p->slots[1].curve = 12;
        p->placement[1] = 2;
        auto rack = makeRack(kRate, *p);
        const auto out = run(*rack, noise(48000, 4u, 2.0f));
        float peak = 0.0f;
        for (const Frame& f : out)
            peak = std::max(peak, std::fabs(f.left));
        // Loud noise through the overdrive slot and then the curve-12 slot at placement 2 must
        // peak below 2.5 without being silenced.
        EXPECT_LT(peak, 2.5f);
        EXPECT_GT(peak, 0.1f);

        auto q = makeParameters();
        q->slots[0].kind = 4;
        q->slots[0].curve = 13;
        auto dc = makeRack(kRate, *q);
        const auto settled = run(*dc, std::vector<float>(48000, 0.5f));
        // One second of constant 0.5 through curve 13 must settle under 1e-4, so the DC is removed
        // rather than passed.
        EXPECT_LT(std::fabs(settled.back().left), 1e-4f);
    }
}

TEST(FxRackSlots, ResetPreparesTheImpulseReverbAndClearsTheTail)
{
    auto p = makeParameters();
    auto reverb = std::make_shared<ProbeReverb>();
    p->slots[0].type = 32;
    p->slots[0].impulse = reverb;
    auto rack = makeRack(kRate, *p);
    // The setting stored here reaches the reverb when reset prepares it again.
    rack->impulseSetting = 42;
    const int calls = reverb->prepareCalls;
    run(*rack, noise(64));
    rack->reset();
    EXPECT_EQ(reverb->prepareCalls, calls + 1);
    EXPECT_EQ(reverb->lastSetting, 42);
    // After reset the tail of the earlier noise is gone: 300 silent frames give exactly zero.
    for (const Frame& f : run(*rack, std::vector<float>(300, 0.0f)))
        ASSERT_EQ(f.left, 0.0f);

    // A slot without its reverb passes its dry signal 128 frames late.
    p->slots[0].impulse.reset();
    rack->setParameters(*p);
    const auto out = run(*rack, impulse(200, 3));
    // The impulse at frame 3 comes out whole at 3 + 128 = 131, and the latency stays 128.
    EXPECT_EQ(out[131].left, 1.0f);
    EXPECT_EQ(rack->latencySamples(), 128);
}

}  // namespace

namespace {

using namespace rack_test;

TEST(FxRackSlots, TheKeyFilterFollowsThePlayedNote)
{
    auto p = makeParameters();
    p->slots[0].type = 33;
    auto& tone = p->slots[0].expandedFor(33);
    tone.mode = 6;  // "LP Key"
    tone.controls[0] = 400.0f;
    tone.controls[1] = 0.0f;
    tone.controls[2] = 0.0f;
    tone.controls[3] = 100.0f;
    auto rack = makeRack(48000.0, *p);
    // At the set 400 Hz cutoff, 1600 Hz is two octaves into the stopband and comes out below 0.1.
    const double still = amplitude(*rack, 1600.0, 48000);
    rack->keyOffset = 24.0f;  // two octaves up: the cutoff follows to 1600 Hz
    const double followed = amplitude(*rack, 1600.0, 48000);
    // The same filter set to 1600 Hz by hand.
    tone.mode = 0;
    tone.controls[0] = 1600.0f;
    auto fixed = makeRack(48000.0, *p);
    EXPECT_LT(still, 0.1);
    // The key-followed filter must match a fixed 1600 Hz filter to within 0.01, so tracking moves
    // the cutoff by the full 24 semitones: 400 x 2^(24/12) = 1600.
    EXPECT_NEAR(followed, amplitude(*fixed, 1600.0, 48000), 0.01);
    rack->reset();  // the note is forgotten
    EXPECT_LT(amplitude(*rack, 1600.0, 48000), 0.1);
}

TEST(FxRackSlots, SnappingSkipsTheGainRamps)
{
    auto p = makeParameters();
    setGainProbe(p->slots[0], 0.0f);
    auto rack = makeRack(48000.0, *p);
    p->slots[0].outputGain = -12.0f;
    p->slots[0].inputGain = 6.0f;
    p->slots[0].mix = 0.5f;
    rack->setParameters(*p);
    float ramping = 1.0f, r = 1.0f;
    rack->processSample(ramping, r);
    // The first sample after setParameters still sits near the old unit gain because input, output
    // and mix ramp toward their new values.
    EXPECT_GT(ramping, 0.9f);
    rack->snapControlsToParameters();
    float snapped = 1.0f;
    r = 1.0f;
    rack->processSample(snapped, r);
    // Snapped, the wet takes +6 dB in and -12 dB out, a net -6 dB, and mix 0.5 gives 0.5 x dry +
    // 0.5 x g(-6 dB).
    EXPECT_NEAR(snapped, 0.5f + 0.5f * dbToGain(-6.0f), 1e-6f);
}

}  // namespace
