// Polyphony gain compensation: the gain 1/sqrt(notes) the module applies for
// the notes its MIDI says are sounding, measured through the host on a constant
// input (every mix at 0, so the output is the compensated input 64 samples
// late), the hold time of released notes, and the note counts themselves.

#include "ModernFxRig.h"

#include "modules/fx/PolyCompensation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {
using mfxtest::ModernFxRig;
using Midi = std::vector<std::uint8_t>;

constexpr float kLevel = 0.5f;
constexpr int kBlock = 64;

Midi noteOn(int channel, int key, int velocity = 100)
{
    return {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key),
            static_cast<std::uint8_t>(velocity)};
}
Midi noteOff(int channel, int key)
{
    return {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 64};
}
Midi controller(int channel, int number, int value)
{
    return {static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(number),
            static_cast<std::uint8_t>(value)};
}

// The module on a constant input with compensation on.
struct CompensationRig
{
    ModernFxRig rig{kBlock};
    std::vector<float> input;

    explicit CompensationRig(float compHold = 0.0f, int channel = -1, float polyComp = 1.0f, float enable = 1.0f)
        : input(48000 * 30, kLevel)
    {
        rig.module->setFloat(mfxtest::parameterPin(mfxtest::kPolyComp), polyComp);
        rig.module->setFloat(mfxtest::parameterPin(mfxtest::kCompHold), compHold);
        rig.module->setInt(mfxtest::kChannel, channel);
        rig.module->setFloat(mfxtest::kEnable, enable);
        advance(4 * kBlock);  // past the warm-up
    }

    void send(const Midi& message) { rig.module->sendMidi(mfxtest::kMidi, message); }

    void advance(std::size_t samples) { rig.run(input, input, std::vector<int>(samples / kBlock, kBlock)); }

    // Output gain once it has settled: the 3 ms smoothing snaps to its target
    // within 1e-5, long before 40 ms.
    float settledGain()
    {
        advance(40 * kBlock);
        return rig.outLeft.back() / kLevel;
    }
};

float expectedGain(int notes)
{
    const int v = std::clamp(notes, 1, 24);
    return static_cast<float>(1.0 / std::sqrt(static_cast<double>(v)));
}

TEST(PolyCompensation, GainFollowsTheSoundingNotes)
{
    struct Row
    {
        const char* what;
        int channelFilter;
        std::vector<Midi> messages;
        int sounding;
    };
    std::vector<Midi> thirty;
    for (int k = 0; k < 30; ++k)
        thirty.push_back(noteOn(0, 40 + k));
    std::vector<Midi> thirtyReleasedByAllNotesOff = thirty;
    thirtyReleasedByAllNotesOff.push_back(controller(0, 123, 0));

    const std::vector<Row> rows = {
        {"nothing", -1, {}, 0},
        {"one note", -1, {noteOn(0, 60)}, 1},
        {"two notes", -1, {noteOn(0, 60), noteOn(0, 64)}, 2},
        {"four notes on four channels", -1, {noteOn(0, 60), noteOn(1, 60), noteOn(2, 60), noteOn(15, 60)}, 4},
        {"the same key twice counts twice", -1, {noteOn(0, 60), noteOn(0, 60)}, 2},
        {"a note off for a key not held changes nothing", -1, {noteOn(0, 60), noteOff(0, 61), noteOff(1, 60)}, 1},
        {"note off and velocity-0 note on release",
         -1,
         {noteOn(0, 60), noteOn(0, 62), noteOn(0, 64), noteOff(0, 60), noteOn(0, 62, 0)},
         1},
        {"thirty notes count as twenty-four", -1, thirty, 30},
        {"all notes off releases every held key", -1, thirtyReleasedByAllNotesOff, 0},
        {"sustained releases stay counted",
         -1,
         {controller(0, 64, 127), noteOn(0, 60), noteOn(0, 62), noteOn(0, 64), noteOff(0, 60), noteOff(0, 62),
          noteOff(0, 64)},
         3},
        {"pedal up releases them",
         -1,
         {controller(0, 64, 127), noteOn(0, 60), noteOn(0, 62), noteOff(0, 60), noteOff(0, 62), controller(0, 64, 0)},
         0},
        {"a pedal value of 63 is up", -1, {controller(0, 64, 63), noteOn(0, 60), noteOff(0, 60)}, 0},
        {"the pedal of another channel holds nothing here",
         -1,
         {controller(1, 64, 127), noteOn(0, 60), noteOff(0, 60)},
         0},
        {"all notes off under the pedal keeps them",
         -1,
         {controller(0, 64, 127), noteOn(0, 60), noteOn(0, 61), controller(0, 123, 0)},
         2},
        {"the mode messages act as all notes off",
         -1,
         {noteOn(0, 60), noteOn(1, 61), noteOn(2, 62), noteOn(3, 63), controller(0, 124, 0), controller(1, 125, 0),
          controller(2, 126, 1), controller(3, 127, 0)},
         0},
        {"reset all controllers lifts the pedal",
         -1,
         {controller(0, 64, 127), noteOn(0, 60), noteOff(0, 60), controller(0, 121, 0)},
         0},
        {"all sound off clears only its channel",
         -1,
         {noteOn(1, 60), noteOn(1, 61), noteOn(2, 60), noteOn(2, 61), noteOn(2, 62), controller(2, 120, 0)},
         2},
        {"all sound off clears pedal-held notes",
         -1,
         {controller(2, 64, 127), noteOn(2, 60), noteOff(2, 60), controller(2, 120, 0)},
         0},
        {"other controllers do nothing", -1, {noteOn(0, 60), controller(0, 7, 0), controller(0, 1, 127)}, 1},
        {"channel filter 5 takes channel 5 only", 5, {noteOn(5, 60), noteOn(5, 61), noteOn(3, 60), noteOn(0, 62)}, 2},
        {"channel filter 5 ignores other channels' releases",
         5,
         {noteOn(5, 60), noteOff(4, 60), controller(4, 123, 0)},
         1},
        {"other message kinds are ignored",
         -1,
         {noteOn(0, 60), {0xA0, 60, 10}, {0xE0, 0, 64}, {0xD0, 20}, {0xC0, 3}},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // COMP HOLD 0: a released note stays counted for 1 ms, under one block.
        CompensationRig rig(0.0f, row.channelFilter);
        for (const Midi& m : row.messages)
            rig.send(m);
        EXPECT_EQ(rig.settledGain(), expectedGain(row.sounding));
    }
}

TEST(PolyCompensation, GainStaysOneWhenSwitchedOffOrDisabled)
{
    for (const auto& [polyComp, enable] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}, std::pair{0.5f, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << "POLY COMP " << polyComp << ", enable " << enable);
        CompensationRig rig(0.0f, -1, polyComp, enable);
        for (int k = 0; k < 4; ++k)
            rig.send(noteOn(0, 60 + k));
        EXPECT_EQ(rig.settledGain(), 1.0f);
    }
}

// Four notes settle to 0.5 along a 3 ms one-pole: after 3 ms the gain has gone
// 1 - 1/e of the way. Changing the channel filter clears the counts at once.
TEST(PolyCompensation, GainGlidesWithThreeMillisecondsAndFilterChangesClear)
{
    CompensationRig rig;
    for (int k = 0; k < 4; ++k)
        rig.send(noteOn(0, 60 + k));
    const std::size_t start = rig.rig.outLeft.size() + 64;  // the first compensated output
    rig.advance(10 * kBlock);
    // 144 samples = 3 ms; the recursion in float drifts from the closed form by a
    // few float roundings per step, far below 1e-4.
    const float atThreeMs = rig.rig.outLeft[start + 143] / kLevel;
    EXPECT_NEAR(atThreeMs, 1.0 - 0.5 * (1.0 - std::exp(-1.0)), 1e-4);
    EXPECT_EQ(rig.settledGain(), 0.5f);

    rig.rig.module->setInt(mfxtest::kChannel, 0);
    EXPECT_EQ(rig.settledGain(), 1.0f);
    rig.send(noteOn(0, 60));
    rig.send(noteOn(0, 61));
    EXPECT_EQ(rig.settledGain(), expectedGain(2));
}

// Released notes stay counted for the COMP HOLD time 10^(0.4 h - 3) s, counted
// down in whole host blocks: released at a block start, the gain starts to
// return at the first block start at least that many samples later, heard 64
// samples after that.
TEST(PolyCompensation, ReleasedNotesCountForTheHoldTime)
{
    // h limited to 11; below 0 the hold is 1 ms. 0 gives 1 ms (48 samples), 7.5
    // one second, 11 about 25.1 s.
    const auto seconds = [](float h) {
        return h < 0.0f ? 0.001 : std::pow(10.0, 0.4 * std::min(static_cast<double>(h), 11.0) - 3.0);
    };
    EXPECT_EQ(std::trunc(48000.0 * seconds(0.0f)), 48.0);
    EXPECT_EQ(std::trunc(48000.0 * seconds(7.5f)), 48000.0);
    struct Row
    {
        float compHold;
    };
    const Row rows[] = {{0.0f}, {-3.0f}, {7.11274528503418f}, {7.5f}, {11.0f}, {20.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "COMP HOLD " << row.compHold);
        CompensationRig rig(row.compHold);
        for (int k = 0; k < 4; ++k)
            rig.send(noteOn(0, 60 + k));
        rig.advance(60 * kBlock);  // the gain has snapped to 0.5
        const std::size_t release = rig.rig.outLeft.size();
        for (int k = 0; k < 4; ++k)
            rig.send(noteOff(0, 60 + k));
        const auto holdSamples = static_cast<std::size_t>(std::trunc(48000.0 * seconds(row.compHold)));
        const std::size_t blocks = (holdSamples + kBlock - 1) / kBlock;
        const std::size_t returns = release + blocks * kBlock + 64;
        rig.advance(returns - release + 2 * kBlock);
        const auto& out = rig.rig.outLeft;
        EXPECT_EQ(out[returns - 1], kLevel * 0.5f);
        EXPECT_GT(out[returns], kLevel * 0.5f);
        EXPECT_EQ(rig.settledGain(), 1.0f);
    }
}

// The note counts themselves, where the gain cannot show them.
TEST(PolyCompensation, CountsStayBoundedPerKey)
{
    ov25::PolyCompensation counts;
    // Strikes under the pedal: held plus deferred of a key never pass 127.
    counts.midi(0xB3, 64, 127);
    for (int strike = 0; strike < 70000; ++strike) {
        counts.midi(0x93, 60, 90);
        counts.midi(0x83, 60, 0);
    }
    EXPECT_EQ(counts.held[3][60] + counts.deferred[3][60], 127);
    EXPECT_EQ(counts.heldTotal, 127);
    counts.midi(0x93, 60, 90);
    EXPECT_EQ(counts.heldTotal, 127);
    counts.midi(0xB0, 64, 0);  // another channel's pedal
    EXPECT_EQ(counts.heldTotal, 127);
    counts.midi(0xB3, 64, 0);
    EXPECT_EQ(counts.heldTotal, 0);
    EXPECT_EQ(counts.deferred[3][60], 0);
    EXPECT_EQ(counts.soundingNotes(), 64);  // every hold slot taken

    // Held counts saturate at 127 too.
    ov25::PolyCompensation held;
    for (int strike = 0; strike < 200; ++strike)
        held.midi(0x90, 10, 1);
    EXPECT_EQ(held.held[0][10], 127);
    EXPECT_EQ(held.heldTotal, 127);
}

// Data bytes with bit 7 set never index the tables.
TEST(PolyCompensation, DataBytesWithBitSevenAreDropped)
{
    ov25::PolyCompensation counts;
    counts.midi(0x90, 0x80 | 60, 100);
    counts.midi(0x90, 200, 100);
    counts.midi(0x90, 60, 0xFF);
    counts.midi(0xB0, 0x80 | 64, 127);
    EXPECT_EQ(counts.heldTotal, 0);
    EXPECT_FALSE(counts.pedal[0]);
    counts.midi(0x90, 60, 100);
    counts.midi(0x80, 60, 0x90);  // a release with a broken velocity is dropped too
    EXPECT_EQ(counts.heldTotal, 1);
    // A status byte without bit 7 is no message.
    counts.midi(0x10, 60, 100);
    EXPECT_EQ(counts.heldTotal, 1);
}

// With every hold slot busy, a new release reuses the slot closest to expiry.
TEST(PolyCompensation, AFullHoldTableReusesTheSlotClosestToExpiry)
{
    ov25::PolyCompensation counts;
    counts.sampleRate = 1000.0;
    counts.holdSeconds = 1.0;
    for (int k = 0; k < 64; ++k) {
        counts.midi(0x90, static_cast<std::uint8_t>(k), 100);
        counts.midi(0x80, static_cast<std::uint8_t>(k), 0);
        counts.advance(1);  // slot k starts one sample later than slot k - 1
    }
    EXPECT_EQ(counts.holdSlots[0].samplesLeft, 936);
    counts.midi(0x95, 100, 100);
    counts.midi(0x85, 100, 0);
    EXPECT_EQ(counts.holdSlots[0].samplesLeft, 1000);
    EXPECT_EQ(counts.holdSlots[0].channel, 5);
    EXPECT_EQ(counts.soundingNotes(), 64);
    counts.advance(999);
    EXPECT_EQ(counts.soundingNotes(), 1);
}

}  // namespace
