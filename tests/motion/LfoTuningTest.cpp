// The LFO Tuning module through the host: key follow, start phase, tempo sync
// and its limits, slot limits and sleep; and the slot table the panel shares.

#include "modules/shared/LfoControls.h"
#include "tests/motion/MotionRig.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {
using namespace motion_rig;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

constexpr int kRateIn = 0;
constexpr int kPitchIn = 1;
constexpr int kEnable = 2;
constexpr int kRateOut = 3;
constexpr int kPhaseOut = 4;
constexpr int kSlot = 5;
constexpr int kTempo = 6;

struct Tuning
{
    std::unique_ptr<gmpi_host::Module> m =
        make(ov25::DaxelLfoTuningPins::kModuleId, ov25::DaxelOwner::LfoTuning, ov25::lfoPin);

    // Inputs that stream keep the module awake, so each play() runs it.
    Tuning(int slot, float tempoBpm = 120.0f, bool streamingInputs = true)
    {
        m->setStreaming(kRateIn, streamingInputs);
        m->setStreaming(kPitchIn, streamingInputs);
        m->setFloat(kEnable, 1.0f);
        m->setInt(kSlot, slot);
        m->setFloat(kTempo, tempoBpm);
    }
    void set(int k, float value) { m->setFloat(parameterPin(ov25::lfoPin, k), value); }
    // Rate and phase out for constant inputs.
    std::pair<float, float> play(float rate, float pitch)
    {
        const auto out = run(
            *m, kBlock, {kRateOut, kPhaseOut}, {},
            {{kRateIn, [rate](std::int64_t) { return rate; }}, {kPitchIn, [pitch](std::int64_t) { return pitch; }}});
        return {out[0].back(), out[1].back()};
    }
};

double pitchToHz(float v) { return 440.0 * std::exp2(10.0 * static_cast<double>(v) - 5.0); }

TEST(LfoControls, TableRowsAndInvariants)
{
    ASSERT_EQ(ov25::lfoControls.size(), 18u);
    for (int slot = 0; slot < 18; ++slot) {
        const auto& row = ov25::lfoControls[static_cast<std::size_t>(slot)];
        // The panel reads the sync field: slot b is parameter 101 + b.
        EXPECT_EQ(row.sync, 101 + slot);
        EXPECT_EQ(ov25::daxelOwners[static_cast<std::size_t>(row.sync)], static_cast<int>(ov25::DaxelOwner::LfoTuning));
        const bool follows = slot < 16 && slot % 4 >= 2;
        EXPECT_EQ(row.phase >= 0, follows) << slot;
        EXPECT_EQ(row.keyFollow >= 0, follows) << slot;
        if (follows) {
            EXPECT_EQ(row.keyFollow, row.phase + 1);
        }
    }
    EXPECT_EQ(ov25::lfoControls[3].phase, 85);  // oscillator 1 pan
    EXPECT_EQ(ov25::lfoControls[2].phase, 87);  // oscillator 1 resonance
    EXPECT_EQ(ov25::lfoControls[14].keyFollow, 100);
    EXPECT_EQ(ov25::daxelParameters[86].name, "OSC 1 PAN LFO KEY FOLLOW");
    for (int i = 0; i < ov25::kLfoDivisions; ++i)
        EXPECT_EQ(ov25::lfoBeats[static_cast<std::size_t>(i)], 128.0 / std::exp2(i));
}

TEST(LfoTuning, PinsAreTheContractWithThePatch)
{
    Tuning t(0);
    ASSERT_EQ(t.m->pinCount(), 41);
    EXPECT_EQ(t.m->pin(kRateIn)->datatype, gmpi::PinDatatype::Audio);
    EXPECT_EQ(t.m->pin(kRateOut)->direction, gmpi::PinDirection::Out);
    EXPECT_EQ(t.m->pin(kSlot)->datatype, gmpi::PinDatatype::Int32);
    EXPECT_EQ(t.m->pin(kTempo)->datatype, gmpi::PinDatatype::Float32);
}

TEST(LfoTuning, KeyFollowAndStartPhase)
{
    Tuning t(3);  // oscillator 1 pan
    t.set(86, 50.0f);
    t.set(85, 90.0f);
    const auto [rate, phase] = t.play(0.2f, 0.5f);
    EXPECT_FLOAT_EQ(rate, 0.2f);
    EXPECT_FLOAT_EQ(phase, -0.5f);  // 90 degrees in the pitch scale, negated
    // One octave up the keyboard raises the rate by half an octave.
    EXPECT_NEAR(t.play(0.2f, 0.6f).first, 0.25f, 1e-6);
    // A note pitch that is not a number reads as 0.5.
    EXPECT_FLOAT_EQ(t.play(0.2f, kNaN).first, 0.2f);
    // A key follow that is not finite plays its block default, 0.
    t.set(86, kNaN);
    EXPECT_FLOAT_EQ(t.play(0.2f, 0.9f).first, 0.2f);

    // Slot 0 has neither: the rate passes and the phase is 0, enable on or off.
    Tuning plain(0);
    plain.set(86, 50.0f);
    plain.set(85, 90.0f);
    EXPECT_EQ(plain.play(0.3f, 0.9f), std::make_pair(0.3f, 0.0f));
    Tuning off(3);
    off.set(86, 50.0f);
    off.set(85, 90.0f);
    off.m->setFloat(kEnable, 0.0f);
    EXPECT_EQ(off.play(0.3f, 0.9f), std::make_pair(0.3f, 0.0f));
}

TEST(LfoTuning, SyncedRateAtTheTempo)
{
    struct Row
    {
        float tempoBpm, rate;
        double hz;
    };
    const Row rows[] = {
        {120, -0.3f, 2.0},                                     // index 7: one beat per cycle at 2 beats a second
        {120, -1.0f, 2.0 / 128.0},                             // index 0: 128 beats
        {120, 0.0f, 16.0},                                     // index 10: an eighth of a beat
        {120, -0.2f, 4.0},         {120, -0.94f, 2.0 / 64.0},  // 0.6 rounds to index 1
        {120, 5.0f, 16.0},                                     // limited to index 10
        {120, -7.0f, 2.0 / 128.0},                             // limited to index 0
        {120, kNaN, 2.0 / 128.0},                              // a rate that is not a number selects index 0
        {120, kInf, 16.0},         {10, -0.3f, 1.0 / 3.0},     // below 20 BPM counts as 20
        {kNaN, -0.3f, 1.0 / 3.0},                              // as does a tempo that is not finite
        {kInf, -0.3f, 1.0 / 3.0},  {-kInf, -0.3f, 1.0 / 3.0}, {1000, -0.3f, 400.0 / 60.0},  // limited to 400 BPM
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.tempoBpm << " " << row.rate);
        Tuning t(0, row.tempoBpm);
        t.set(101, 1.0f);
        const auto [rate, phase] = t.play(row.rate, 0.5f);
        // A float pitch value (ulp 6e-8 near 0.3) is 4e-6 relative in Hz.
        EXPECT_NEAR(pitchToHz(rate) / row.hz, 1.0, 1e-5);
        EXPECT_EQ(phase, 0.0f);
    }
    // The value itself at 120 BPM, index 7.
    Tuning t(0);
    t.set(101, 1.0f);
    EXPECT_NEAR(t.play(-0.3f, 0.5f).first, -0.27814, 1e-5);

    // Key follow adds to the synced rate.
    Tuning follow(2, 120.0f);
    follow.set(103, 1.0f);
    follow.set(88, 100.0f);
    EXPECT_NEAR(follow.play(-0.3f, 0.6f).first, -0.27814 + 0.1, 1e-5);
}

TEST(LfoTuning, SlotsBeyondTheTableUseTheNearestSlot)
{
    // Only the global cutoff LFO (slot 17) is synced.
    struct Row
    {
        int slot;
        bool synced;
    };
    const Row rows[] = {{17, true}, {25, true},  {INT_MAX, true}, {16, false},
                        {0, false}, {-3, false}, {INT_MIN, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot);
        Tuning t(row.slot);
        t.set(118, 1.0f);
        const float rate = t.play(-0.3f, 0.5f).first;
        if (row.synced) {
            EXPECT_NEAR(pitchToHz(rate), 2.0, 2e-5);
        } else {
            EXPECT_EQ(rate, -0.3f);
        }
    }
}

TEST(LfoTuning, StreamsOnlyWhatChangesAndSleepsOtherwise)
{
    // Static inputs: the outputs do not stream and the module sleeps.
    Tuning t(3, 120.0f, false);
    t.set(86, 50.0f);
    run(*t.m, 4 * kBlock, {});
    EXPECT_FALSE(t.m->outputStreaming(kRateOut));
    EXPECT_TRUE(t.m->asleep());

    // A streaming note pitch makes the rate stream through a key-follow slot...
    t.m->setStreaming(kPitchIn, true);
    run(*t.m, 4 * kBlock, {});
    EXPECT_TRUE(t.m->outputStreaming(kRateOut));
    EXPECT_FALSE(t.m->outputStreaming(kPhaseOut));
    EXPECT_FALSE(t.m->asleep());

    // ...but not when its key follow is 0, nor through a slot without one.
    t.set(86, 0.0f);
    run(*t.m, 4 * kBlock, {});
    EXPECT_FALSE(t.m->outputStreaming(kRateOut));
    EXPECT_TRUE(t.m->asleep());

    Tuning pitchOnly(0, 120.0f, false);
    pitchOnly.m->setStreaming(kPitchIn, true);
    run(*pitchOnly.m, 4 * kBlock, {});
    EXPECT_FALSE(pitchOnly.m->outputStreaming(kRateOut));

    // A streaming rate always streams.
    Tuning rate(0, 120.0f, false);
    rate.m->setStreaming(kRateIn, true);
    run(*rate.m, 4 * kBlock, {});
    EXPECT_TRUE(rate.m->outputStreaming(kRateOut));
    EXPECT_FALSE(rate.m->asleep());
}

}  // namespace
