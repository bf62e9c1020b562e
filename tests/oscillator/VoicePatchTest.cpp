// The renderer's host patch run through the module host: voices, envelope and
// wiring as written in tests/oscillator/bank-voice-patch.txt (the renderer patch
// of the Analog Bank alone).

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/shared/DaxelBlock.h"
#include "platform/host/PatchDescription.h"
#include "platform/host/VoicePatch.h"
#include "tests/oscillator/BankRig.h"

#if !defined(__SANITIZE_THREAD__)
#include "tests/CountingAllocator.h"
#endif

namespace {

int bankParameterPin(const std::wstring& id, int k)
{
    return id == ov25::DaxelAnalogBankPins::kModuleId ? ov25::bankPin(ov25::kDaxelPinBase + k) : -1;
}

const gmpi_host::PatchDescription& rendererPatch()
{
    static const auto patch =
        gmpi_host::PatchDescription::load(std::string(ORVANE2_SOURCE_DIR) + "/tests/oscillator/bank-voice-patch.txt");
    return patch;
}

struct Take
{
    std::vector<float> left, right;
};

// Runs the patch for `samples`, calling `events(patch, blockStart)` before
// each block so it can place notes.
template <class Events>
Take play(gmpi_host::VoicePatch& patch, int samples, Events events)
{
    Take t;
    std::vector<float> l(static_cast<std::size_t>(patch.blockSize())), r(l.size());
    for (int start = 0; start < samples; start += patch.blockSize()) {
        events(patch, start);
        patch.process(patch.blockSize(), l.data(), r.data());
        t.left.insert(t.left.end(), l.begin(), l.end());
        t.right.insert(t.right.end(), r.begin(), r.end());
    }
    return t;
}

double largestStep(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double m = 0.0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < x.size(); ++i)
        m = std::max(m, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
    return m;
}

TEST(VoicePatch, RendererPatchStartsNotesWithoutAClick)
{
    gmpi_host::HostOptions options;
    gmpi_host::VoicePatch patch(osctest::bundle(), rendererPatch(), options, &bankParameterPin);
    const int noteAt = 64 * 10 + 17;  // mid-block, after the voices have settled asleep
    const auto take = play(patch, 48000, [&](gmpi_host::VoicePatch& p, int start) {
        if (start <= noteAt && noteAt < start + p.blockSize())
            p.noteOn(noteAt - start, 57, 0.9f);
    });
    ASSERT_EQ(patch.latency(), 12);
    const auto onset = static_cast<std::size_t>(noteAt + patch.latency());

    for (const auto* channel : {&take.left, &take.right}) {
        const auto& y = *channel;
        // Silence before the note; until the decimator's latency has passed its
        // outer taps (1e-9 to 1e-3 of the centre) let only a trace of the
        // rising attack through (below -80 dBFS).
        for (std::size_t i = 0; i <= static_cast<std::size_t>(noteAt); ++i)
            ASSERT_EQ(y[i], 0.0f) << i;
        for (std::size_t i = static_cast<std::size_t>(noteAt); i < onset; ++i)
            ASSERT_LT(std::fabs(y[i]), 1e-4f) << i;
        // The sustained sound's steepest sample-to-sample step sets the scale.
        const double steady = largestStep(y, 24000, 48000);
        ASSERT_GT(steady, 0.01);
        // The attack rises linearly over 6 ms (288 samples): within the first
        // 48 samples the envelope is at most 1/6, and the decimator spreads the
        // start over its 24-sample kernel, so no step may reach a third of the
        // sustained sound's largest. A voice starting on stale state or at full
        // level would jump by the whole step at once.
        EXPECT_LT(largestStep(y, onset, onset + 48), steady / 3.0);
        // The first samples of the note carry the envelope's first 16 steps,
        // under 0.06 of the peak, against the sustain's 0.72: a tenth of the
        // sustained level bounds them.
        double sustained = 0.0;
        for (std::size_t i = 24000; i < 48000; ++i)
            sustained = std::max(sustained, std::fabs(static_cast<double>(y[i])));
        for (std::size_t i = onset; i < onset + 4; ++i)
            EXPECT_LT(std::fabs(y[i]), 0.1 * sustained) << i - onset;
    }
}

TEST(VoicePatch, RetriggeredAndStolenVoicesDoNotJump)
{
    // Two voices for three overlapping notes: the third takes the older voice
    // over while it sounds; the same key struck again during its release takes
    // its own voice back. Both keep the envelope where it was, so no sample
    // jumps by more than the sustained sound's own largest step.
    auto description = rendererPatch();
    description.voices = 2;
    gmpi_host::VoicePatch patch(osctest::bundle(), description, {}, &bankParameterPin);
    const auto take = play(patch, 96000, [](gmpi_host::VoicePatch& p, int start) {
        auto at = [&](int sample, auto action) {
            if (start <= sample && sample < start + p.blockSize())
                action(sample - start);
        };
        at(100, [&](int o) { p.noteOn(o, 60, 0.8f); });
        at(9000, [&](int o) { p.noteOn(o, 64, 0.8f); });
        at(24000, [&](int o) { p.noteOn(o, 67, 0.8f); });  // steals the voice of 60
        at(40000, [&](int o) { p.noteOff(o, 67); });
        at(44000, [&](int o) { p.noteOn(o, 67, 0.8f); });  // its own voice, mid-release
        at(60000, [&](int o) { p.noteOff(o, 64); });
        at(60000, [&](int o) { p.noteOff(o, 67); });
    });
    EXPECT_EQ(patch.activeVoices(), 0);
    const double steady = std::max(largestStep(take.left, 12000, 23000), largestStep(take.left, 30000, 39000));
    for (int event : {24000, 44000}) {
        SCOPED_TRACE(event);
        const auto at = static_cast<std::size_t>(event);
        EXPECT_LT(largestStep(take.left, at, at + 1200), 1.3 * steady);
    }
    // Released voices end in silence, and the voices go idle after their tail.
    for (std::size_t i = 90000; i < take.left.size(); ++i)
        ASSERT_EQ(take.left[i], 0.0f) << i;
}

TEST(VoicePatch, VoicesAreAllocatedAndFreed)
{
    auto description = rendererPatch();
    description.voices = 3;
    gmpi_host::VoicePatch patch(osctest::bundle(), description, {}, &bankParameterPin);
    std::vector<float> l(64), r(64);
    patch.process(64, l.data(), r.data());
    EXPECT_EQ(patch.activeVoices(), 0);
    for (int note : {60, 62, 64, 65})
        patch.noteOn(0, note, 1.0f);
    patch.process(64, l.data(), r.data());
    EXPECT_EQ(patch.activeVoices(), 3);  // the fourth note took a voice over
    // Voice active reached the modules of the busy voices only.
    int awake = 0;
    for (int v = 0; v < 3; ++v)
        awake += patch.module("bank", v).asleep() ? 0 : 1;
    EXPECT_EQ(awake, 3);
    for (int note : {60, 62, 64, 65})
        patch.noteOff(0, note);
    // Release (480 ms) plus tail (50 ms and 256 samples) later, all are free.
    for (int i = 0; i < (48000 * 6 / 10) / 64; ++i)
        patch.process(64, l.data(), r.data());
    EXPECT_EQ(patch.activeVoices(), 0);
    for (int v = 0; v < 3; ++v)
        EXPECT_TRUE(patch.module("bank", v).asleep()) << v;
}

#if !defined(__SANITIZE_THREAD__)
// A block takes kNotesPerBlock events, the last of them a note-on that
// sounds, and none past them starts a note; past the room every note-off still
// arrives, each key's in a place of its own, and nothing grows.
TEST(VoicePatch, ABlockTakesItsRoomOfEventsAndPastItOnlyNoteOffs)
{
    constexpr int kRoom = static_cast<int>(gmpi_host::VoicePatch::kNotesPerBlock);
    auto description = rendererPatch();
    description.voices = 4;
    gmpi_host::VoicePatch patch(osctest::bundle(), description, {}, &bankParameterPin);
    std::vector<float> l(64), r(64);
    patch.process(64, l.data(), r.data());

    counting_allocator::count = 0;
    counting_allocator::counting = true;
    for (int i = 0; i < kRoom - 1; ++i)
        patch.noteOff(i % 64, 20);  // a key that does not sound
    patch.noteOn(63, 60, 1.0f);     // the last event the block takes
    patch.noteOn(63, 62, 1.0f);     // past the room
    patch.process(64, l.data(), r.data());
    const int soundingAtTheRoom = patch.activeVoices();

    // A room full of note-ons of one key, a note-on past it, and then a
    // note-off of every key, the sounding ones twice.
    for (int i = 0; i < kRoom; ++i)
        patch.noteOn(i % 64, 64, 1.0f);
    patch.noteOn(63, 66, 1.0f);
    for (int key = 0; key < gmpi_host::VoicePatch::kKeys; ++key)
        patch.noteOff(63, key);
    patch.noteOff(63, 60);
    patch.noteOff(63, 64);
    patch.process(64, l.data(), r.data());
    const int soundingPastTheRoom = patch.activeVoices();
    counting_allocator::counting = false;
    // Release (480 ms) plus tail (50 ms and 256 samples) later, all are free.
    for (int i = 0; i < (48000 * 6 / 10) / 64; ++i)
        patch.process(64, l.data(), r.data());

    EXPECT_EQ(counting_allocator::count.load(), 0);
    EXPECT_EQ(soundingAtTheRoom, 1) << "a note-on past the room started a note";
    EXPECT_EQ(soundingPastTheRoom, 2);  // 60 and 64, both released
    EXPECT_EQ(patch.activeVoices(), 0) << "a note-off past the room was lost";
}
#endif

TEST(PatchDescription, MistakesAreReportedWithTheirLine)
{
    const std::string header =
        "module bank \"Vesk Orvane2Daxel Analog Bank\"\noutput left mix.left\noutput right mix.right\n";
    struct Row
    {
        std::string text;
        std::string fragment;
    };
    const Row rows[] = {
        {"voices 0\n" + header, "line 1"},
        {"voices 2.5\n" + header, "whole number"},
        {"gain loud\n" + header, "\"loud\" is not a number"},
        {"envelope 1 2 3\n" + header, "envelope ATTACK_MS"},
        {"envelope 1 2 1.5 3\n" + header, "sustain level"},
        {header + "frobnicate 3\n", "\"frobnicate\" is not a patch statement"},
        {header + "set bank25 1\n", "module.pin"},
        {header + "module bank \"Other\"\n", "used twice"},
        {header + "module mix \"Other\"\n", "cannot name a module"},
        {header + "connect voice.pitch bank.0 detune 3\n", "neither offset nor scale"},
        {"module x \"unclosed\n", "not closed"},
        {"module bank \"Vesk Orvane2Daxel Analog Bank\"\n", "no left and right output"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            gmpi_host::PatchDescription::parse(row.text, "test.patch");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(row.fragment), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).back(), '.');
        }
    }
}

TEST(VoicePatch, WiringThatDoesNotFitTheModulesIsRefused)
{
    const std::string bank = "module bank \"Vesk Orvane2Daxel Analog Bank\"\n";
    const std::string outputs = "output left mix.left\noutput right mix.right\n";
    struct Row
    {
        std::string text;
        std::string fragment;
    };
    const Row rows[] = {
        {"module nope \"Vesk Orvane2Daxel Nothing\"\n" + outputs, "does not offer"},
        {bank + "connect voice.pitch bank.13\n" + outputs, "it is an output"},
        {bank + "connect voice.pitch bank.99\n" + outputs, "does not have"},
        {bank + "connect voice.pitch bank.k0\n" + outputs, "does not own"},
        {bank + "connect voice.tempo bank.0\n" + outputs, "no voice signal"},
        {bank + "connect voice.pitch ghost.0\n" + outputs, "no module of the patch"},
        {bank + "connect voice.pitch bank.k13\nconnect voice.gate bank.k13\n" + outputs, "a second time"},
        {bank + "set bank.0 0.5\nconnect voice.pitch bank.0\n" + outputs, "also wired"},
        {bank + "mix left bank.0\n" + outputs, "it is an input"},
        {bank + "output left bank.13\noutput right mix.right\n", "belongs to a voice module"},
        // The line of the output statement that names what is not there.
        {bank + "mix left bank.13\noutput left mix.left\noutput right out.99\n",
         "on line 4 names \"out\", which is no module of the patch"},
        {bank + "bus out \"Vesk Orvane2Daxel Analog Bank\"\noutput left out.99\noutput right mix.right\n",
         "on line 3 "},
        {bank + "bus b \"Vesk Orvane2Daxel Analog Bank\"\nconnect voice.pitch b.0\n" + outputs, "into a bus module"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            const auto description = gmpi_host::PatchDescription::parse(row.text, "test.patch");
            gmpi_host::VoicePatch patch(osctest::bundle(), description, {}, &bankParameterPin);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(row.fragment), std::string::npos) << e.what();
        }
    }
}

// Wires into one audio input are summed, and the input streams while any of
// them carries a streaming signal: an Envelope Gate (open) fed the envelope
// twice, once scaled by 0.5, passes 1.5 times the envelope and stays awake
// only while the voice sounds.
TEST(VoicePatch, WiresIntoOneAudioInputAreSummedAndCarryStreaming)
{
    const auto description = gmpi_host::PatchDescription::parse("voices 1\nenvelope 0 0 1 0\n"
                                                                "module gate \"Vesk Orvane2Daxel Envelope Gate\"\n"
                                                                "connect voice.envelope gate.0\n"
                                                                "connect voice.envelope gate.0 scale 0.5\n"
                                                                "set gate.1 1\n"
                                                                "mix left gate.2\nmix right gate.2\n"
                                                                "output left mix.left\noutput right mix.right\n",
                                                                "test.patch");
    gmpi_host::VoicePatch patch(osctest::bundle(), description, {}, &bankParameterPin);
    std::vector<float> l(64), r(64);
    patch.process(64, l.data(), r.data());
    patch.process(64, l.data(), r.data());
    EXPECT_FALSE(patch.module("gate").outputStreaming(2));

    patch.noteOn(0, 60, 0.5f);
    patch.process(64, l.data(), r.data());
    EXPECT_TRUE(patch.module("gate").outputStreaming(2));
    EXPECT_FLOAT_EQ(l[63], 0.75f);

    patch.noteOff(0, 60);
    for (int i = 0; i < 100; ++i)
        patch.process(64, l.data(), r.data());
    EXPECT_EQ(patch.activeVoices(), 0);
    EXPECT_FALSE(patch.module("gate").outputStreaming(2));
    EXPECT_TRUE(patch.module("gate").asleep());
}

}  // namespace
