// A note that lands on a voice which still sounds carries the voice on: a mono
// note struck while the one before rings in its release, or a chord that finds
// the voice pool full of releasing voices, starts without a step in the
// output. So do the ways a sounding voice is silenced at once: all sound off
// and a change of preset.

#include "tests/instrument/InstrumentFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
using namespace instrument_test;

constexpr int kEnhanced = 500;
constexpr int kPlayMode = 518;  // 0 poly, 1 mono

std::size_t presetNamed(const std::string& name)
{
    const auto& bank = factoryBank();
    for (std::size_t i = 0; i < bank.size(); ++i)
        if (bank[i].snapshot.name == name)
            return i;
    ADD_FAILURE() << "no factory preset " << name;
    return 0;
}

// Notes of `length` samples every `spacing` samples: single keys in turn, or
// four-note chords.
std::vector<TimedMidi> notes(int count, std::int64_t spacing, std::int64_t length, bool chords)
{
    const int keys[] = {40, 47, 52, 45, 43, 50, 55, 48};
    const int chordShape[] = {0, 4, 7, 11};
    std::vector<TimedMidi> midi;
    for (int n = 0; n < count; ++n) {
        const std::int64_t at = spacing * n + 300;
        for (int k = 0; k < (chords ? 4 : 1); ++k) {
            const auto key = static_cast<std::uint8_t>(keys[n % 8] + 12 + chordShape[k]);
            midi.push_back({at, 0x90, key, 100});
            midi.push_back({at + length, 0x80, key, 0});
        }
    }
    return midi;
}

struct Played
{
    Stereo out;
    std::vector<std::int64_t> onsets;  // where each note-on reaches the output
};

Played playNotes(ov25::instrument::InstrumentPatch& patch, const std::vector<TimedMidi>& midi, std::int64_t frames)
{
    Played p;
    play(patch, midi, frames, p.out);
    for (const TimedMidi& m : midi)
        if (m.status == 0x90 && (p.onsets.empty() || p.onsets.back() != m.sample + patch.latency()))
            p.onsets.push_back(m.sample + patch.latency());
    return p;
}

TEST(NoteOnsets, ANoteOnAVoiceThatStillSoundsCarriesItOnWithoutAStep)
{
    struct Case
    {
        const char* preset;
        bool mono;
        float enhanced;  // NaN: as the preset has it
        const char* what;
    };
    const float asIs = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"Soft Transformer", true, asIs, "mono bass retriggered while its release rings"},
        {"Velvet FM", true, asIs, "mono FM bass retriggered while its release rings"},
        {"Velvet Horizon II", false, asIs, "pad chords on a full voice pool"},
        {"Velvet Horizon II", true, 0.0f, "the earlier edition's path, retriggered in mono play"},
        {"Velvet Horizon II", false, 0.0f, "the earlier edition's path on a full voice pool"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + ": " + c.what);
        ov25::instrument::InstrumentSound sound = factorySound(presetNamed(c.preset));
        sound.set(kPlayMode, c.mono ? 1.0f : 0.0f);
        if (!std::isnan(c.enhanced))
            sound.set(kEnhanced, c.enhanced);
        ov25::instrument::InstrumentOptions options;
        options.voices = 6;  // a second chord finds four of them releasing
        ov25::instrument::InstrumentPatch patch(bundle(), sound, {}, options);
        // Mono: 0.2 s notes every quarter of a second. Poly: chords held
        // 0.45 s, every half second.
        const std::vector<TimedMidi> midi = c.mono ? notes(6, 12000, 9600, false) : notes(4, 24000, 21600, true);
        const Played p = playNotes(patch, midi, midi.back().sample + 9600);
        ASSERT_GT(p.out.peak(), 1e-3f);
        for (std::size_t n = 1; n < p.onsets.size(); ++n) {
            SCOPED_TRACE("onset " + std::to_string(n));
            EXPECT_LT(onsetStepRatio(p.out, p.onsets[n], patch.sampleRate()), kLargestOnsetStep);
        }
    }
}

// A chord rings; at one sample all sound stops (all sound off, or a preset
// change, which sends it). The voices fade out in a few milliseconds: no step
// at the change stands out from the sound's own.
TEST(NoteOnsets, AllSoundOffAndAPresetChangeFadeTheVoicesOut)
{
    for (bool presetChange : {false, true}) {
        for (float enhanced : {1.0f, 0.0f}) {
            SCOPED_TRACE(std::string(presetChange ? "preset change" : "all sound off")
                         + (enhanced > 0.5f ? "" : ", the earlier edition's path"));
            ov25::instrument::InstrumentSound sound = factorySound(presetNamed("Soft Transformer"));
            sound.set(kEnhanced, enhanced);
            ov25::instrument::InstrumentOptions options;
            options.voices = 6;
            ov25::instrument::InstrumentPatch patch(bundle(), sound, {}, options);
            constexpr std::int64_t kChange = 24000;
            Played p = playNotes(patch, notes(1, 0, 48000, true), kChange);
            if (presetChange)
                patch.setSound(factorySound(presetNamed("Velvet Horizon II")), 7);
            else
                patch.controller(0, 120, 0);
            play(patch, {}, 9600, p.out, kChange);
            ASSERT_GT(p.out.peak(kChange - 4800), 1e-3f);
            const auto ms = [&](double m) { return static_cast<std::int64_t>(m * patch.sampleRate() / 1000.0); };
            // The output's own crossfade (on a preset change) starts at once;
            // the voices' end reaches the output a latency later.
            const float before = largestStep(p.out, kChange - ms(25.0), kChange);
            const float cut = largestStep(p.out, kChange, kChange + patch.latency() + ms(6.0));
            EXPECT_LT(cut, kLargestOnsetStep * before);
            // Silent soon after, apart from the effects' tails.
            EXPECT_LT(largestStep(p.out, kChange + patch.latency() + ms(60.0), kChange + 9600), 0.5f * before);
        }
    }
}

}  // namespace
