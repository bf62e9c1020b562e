// Every factory preset through the whole instrument: the bundle's modules in
// the instrument patch, the preset's values on their pins.

#include "tests/instrument/InstrumentFixture.h"

#include <gtest/gtest.h>

namespace {
using namespace instrument_test;

TEST(FactoryPresets, EachPlaysAShortPhraseFiniteAudibleAndBelowFullScale)
{
    ASSERT_EQ(factoryBank().size(), 101u);
    gmpi_host::HostOptions host;
    host.blockSize = 256;
    const auto phrase = shortPhrase();
    for (std::size_t index = 0; index < factoryBank().size(); ++index) {
        const ov25::instrument::InstrumentSound sound = factorySound(index);
        SCOPED_TRACE(sound.name);
        ov25::instrument::InstrumentPatch patch(bundle(), sound, host);
        EXPECT_EQ(patch.voiceCount(), std::clamp(static_cast<int>(std::lround(sound.at(587))), 6, 24));
        Stereo out;
        play(patch, phrase, 24000, out);
        EXPECT_TRUE(out.finite());
        // The Output stage's soft limiter lets no sample reach 1.0.
        EXPECT_LT(out.peak(), 1.0f);
        // Audible: the slowest factory attack still rises well above -80 dBFS
        // within the 0.35 s the chord is held.
        EXPECT_GT(out.peak(), 1e-4f);
    }
}

// The voice pool bounds the voices that sound at once; PLAY MODE mono plays
// one voice, legato.
TEST(FactoryPresets, VoicePoolAndMonoPlayLimitTheSoundingVoices)
{
    ov25::instrument::InstrumentSound sound = factorySound(0);
    sound.set(587, 6.0f);  // VOICE POOL
    ov25::instrument::InstrumentOptions options;
    options.voices = 12;
    ov25::instrument::InstrumentPatch patch(bundle(), sound, {}, options);
    std::vector<TimedMidi> notes;
    for (int n = 0; n < 9; ++n)
        notes.push_back({n * 10, 0x90, static_cast<std::uint8_t>(48 + n), 100});
    Stereo out;
    play(patch, notes, 4800, out);
    EXPECT_EQ(patch.activeVoices(), 6);

    sound.set(518, 1.0f);  // PLAY MODE mono
    ov25::instrument::InstrumentPatch mono(bundle(), sound, {}, options);
    Stereo monoOut;
    play(mono, notes, 4800, monoOut);
    EXPECT_EQ(mono.activeVoices(), 1);
    EXPECT_GT(monoOut.peak(), 1e-3f);
}

// With ENHANCED off the earlier edition's path sounds: legacy carriers, ladder
// and gate into the Stereo Branch, and the Output's plain path.
TEST(FactoryPresets, EarlierEditionPathPlaysWithEnhancedOff)
{
    ov25::instrument::InstrumentSound sound = factorySound(0);
    sound.set(500, 0.0f);
    ov25::instrument::InstrumentPatch patch(bundle(), sound);
    EXPECT_FALSE(patch.enhanced());
    EXPECT_EQ(patch.latency(), 64);
    Stereo out;
    play(patch, shortPhrase(), 24000, out);
    EXPECT_TRUE(out.finite());
    EXPECT_GT(out.peak(), 1e-3f);
    EXPECT_LT(out.peak(), 4.0f);
    EXPECT_FALSE(patch.module(ov25::instrument::InstrumentPatch::Part::LegacyLadder).asleep());
}

}  // namespace
