// The host patch's own duties: voice allocation across changes of PLAY MODE,
// host automation that leaves the sound alone when nothing changes, and what
// it answers when asked for what it does not have.

#include "tests/instrument/InstrumentFixture.h"

#include <gtest/gtest.h>

namespace {
using namespace instrument_test;

constexpr int kPlayMode = 518;  // PLAY MODE: 0 poly, 1 mono
constexpr int kAmpRelease = 200;

// Renders until the releases (3.9 ms at RAMP 0) and the voice tail (about
// 2700 samples at 48 kHz) are over.
void playOut(ov25::instrument::InstrumentPatch& patch, const std::vector<TimedMidi>& midi)
{
    Stereo out;
    play(patch, midi, 9600, out);
}

ov25::instrument::InstrumentPatch makePatch(float playMode)
{
    ov25::instrument::InstrumentSound sound = factorySound(0);
    sound.set(kAmpRelease, 0.0f);
    sound.set(kPlayMode, playMode);
    ov25::instrument::InstrumentOptions options;
    options.voices = 6;
    return ov25::instrument::InstrumentPatch(bundle(), sound, {}, options);
}

TEST(PlayMode, KeysReleasedAfterTheModeChangedEndTheirNotes)
{
    {
        SCOPED_TRACE("poly chord, released in mono play");
        ov25::instrument::InstrumentPatch patch = makePatch(0.0f);
        playOut(patch, {{0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x90, 67, 100}});
        ASSERT_EQ(patch.activeVoices(), 3);
        patch.setControl(kPlayMode, 1.0f);
        // A key pressed in mono play takes the first voice over, legato.
        playOut(patch, {{0, 0x90, 72, 100}});
        playOut(patch, {{0, 0x80, 72, 0}, {10, 0x80, 67, 0}, {20, 0x80, 64, 0}, {30, 0x80, 60, 0}});
        EXPECT_EQ(patch.activeVoices(), 0);
    }
    {
        SCOPED_TRACE("keys held in mono play, released in poly play, then a mono note");
        ov25::instrument::InstrumentPatch patch = makePatch(1.0f);
        playOut(patch, {{0, 0x90, 60, 100}, {10, 0x90, 64, 100}});
        patch.setControl(kPlayMode, 0.0f);
        playOut(patch, {{0, 0x80, 60, 0}, {10, 0x80, 64, 0}});
        EXPECT_EQ(patch.activeVoices(), 0);
        patch.setControl(kPlayMode, 1.0f);
        playOut(patch, {{0, 0x90, 67, 100}, {100, 0x80, 67, 0}});
        EXPECT_EQ(patch.activeVoices(), 0);
    }
    {
        SCOPED_TRACE("mono legato still returns to the key held");
        ov25::instrument::InstrumentPatch patch = makePatch(1.0f);
        playOut(patch, {{0, 0x90, 60, 100}, {10, 0x90, 64, 100}, {20, 0x80, 64, 0}});
        EXPECT_EQ(patch.activeVoices(), 1);
        playOut(patch, {{0, 0x80, 60, 0}});
        EXPECT_EQ(patch.activeVoices(), 0);
    }
}

}  // namespace

namespace {
using namespace instrument_test;

// Host automation that sends a control its present value changes nothing:
// it neither resets the effect chain, nor restarts the voices' filters, nor
// crossfades the output. A sample-for-sample match (the same operations in
// the same order) in both editions' paths.
TEST(Automation, AControlSetToItsOwnValueLeavesTheSoundUntouched)
{
    for (float enhanced : {1.0f, 0.0f}) {
        SCOPED_TRACE(enhanced);
        ov25::instrument::InstrumentSound sound = factorySound(0);
        sound.set(500, enhanced);  // ENHANCED
        sound.set(575, 40.0f);     // DELAY MIX: a tail the chain's reset would cut
        ov25::instrument::InstrumentOptions options;
        options.voices = 6;
        ov25::instrument::InstrumentPatch plain(bundle(), sound, {}, options), automated(bundle(), sound, {}, options);
        const std::vector<TimedMidi> chord{{0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {4800, 0x80, 60, 0}};
        Stereo a, b;
        play(plain, chord, 9600, a);
        play(automated, chord, 9600, b);
        for (int id : {500, 501, 502, 503, 32, 517})
            automated.setControl(id, sound.at(id));
        play(plain, {}, 9600, a, 9600);
        play(automated, {}, 9600, b, 9600);
        ASSERT_GT(a.peak(9600), 1e-3f);
        std::size_t firstDifference = a.left.size();
        for (std::size_t i = 0; i < a.left.size() && firstDifference == a.left.size(); ++i)
            if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
                firstDifference = i;
        EXPECT_EQ(firstDifference, a.left.size()) << "the audio first differs at sample " << firstDifference;
    }
}

}  // namespace

namespace {
using namespace instrument_test;

// Asking the patch for what it does not have: a sentence, not a range error
// from inside the library; an empty block renders nothing and writes nothing.
TEST(PatchLimits, UnknownVoiceOrPartIsASentenceAndAnEmptyBlockWritesNothing)
{
    ov25::instrument::InstrumentOptions options;
    options.voices = 6;
    ov25::instrument::InstrumentPatch patch(bundle(), factorySound(0), {}, options);
    using Part = ov25::instrument::InstrumentPatch::Part;
    for (const auto& [part, voice] : {std::pair{Part::Glide, 6}, std::pair{Part::AnalogBank, -1},
                                      std::pair{Part::PartCount, 0}, std::pair{static_cast<Part>(-1), 0}}) {
        try {
            patch.module(part, voice);
            ADD_FAILURE() << "no error for part " << static_cast<int>(part) << ", voice " << voice;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("The instrument patch has no ", 0), 0u) << what;
            EXPECT_EQ(what.back(), '.') << what;
        }
    }
    EXPECT_NO_THROW(patch.module(Part::Glide, 5));

    std::vector<float> left(1, 7.0f), right(1, 7.0f);
    patch.process(0, left.data() + 1, right.data() + 1);  // one past the end: nothing may be written
    patch.process(-5, nullptr, nullptr);
    EXPECT_EQ(left[0], 7.0f);
}

}  // namespace

namespace {
using namespace instrument_test;

// Mono play with GLIDE MODE "Auto": a key pressed while another is held glides
// (GLIDE TIME is the time constant), a key pressed after the release jumps.
TEST(PlayMode, MonoLegatoGlidesAndADetachedNoteJumps)
{
    ov25::instrument::InstrumentSound sound = factorySound(0);
    sound.set(518, 1.0f);    // PLAY MODE mono
    sound.set(585, 1.0f);    // GLIDE MODE Auto
    sound.set(586, 100.0f);  // GLIDE TIME, ms
    gmpi_host::HostOptions host;
    host.blockSize = 64;
    ov25::instrument::InstrumentPatch patch(bundle(), sound, host);
    const float* glide = patch.module(ov25::instrument::InstrumentPatch::Part::Glide, 0).buffer(4);

    // A4 (0.5), then A5 (0.6) legato at 4800: 4800 samples (100 ms, one time
    // constant) later the pitch is 0.5 + 0.1 (1 - 1/e); one sample either way
    // moves it by 0.1 / e / 4800 = 8e-6.
    Stereo out;
    play(patch, {{0, 0x90, 69, 100}, {4800, 0x90, 81, 100}}, 9600, out);
    EXPECT_NEAR(glide[63], 0.5 + 0.1 * (1.0 - std::exp(-1.0)), 2e-5);

    // Both keys up, then A3 (0.4) while the voice still rings: no glide.
    play(patch, {{9600, 0x80, 69, 0}, {9600, 0x80, 81, 0}, {12000, 0x90, 57, 100}}, 2432, out, 9600);
    EXPECT_EQ(patch.activeVoices(), 1);
    EXPECT_FLOAT_EQ(glide[63], 0.4f);
}

}  // namespace

namespace {
using namespace instrument_test;

double differenceEnergy(const Stereo& a, const Stereo& b, std::size_t from)
{
    double e = 0.0;
    for (std::size_t i = from; i < a.left.size(); ++i) {
        const double l = static_cast<double>(a.left[i]) - b.left[i];
        const double r = static_cast<double>(a.right[i]) - b.right[i];
        e += l * l + r * r;
    }
    return e;
}

// Host automation reaches the pins its control drives, whichever way the
// control is read (a block parameter of a voice module or of the effect
// chain, a stand-in the host turns into a module setting, one the host keeps
// for its own signals, an engine control): a change between blocks sounds, once
// the modules' smoothers have settled, as the sound that had the value all
// along, and clearly unlike the sound without it.
TEST(Automation, AChangedControlSoundsLikeTheSoundThatHadItFromTheStart)
{
    struct Case
    {
        int id;
        float value;
        float enhanced;
        const char* what;
    };
    const Case cases[] = {
        {504, 90.0f, 1.0f, "MIXER DRIVE, an Analog Filter parameter"},
        {575, 40.0f, 1.0f, "DELAY MIX, a Modern FX parameter"},
        {98, 3.0f, 1.0f, "FIL 1 LP, a Micro Filters setting"},
        {74, 6.0f, 1.0f, "GLBFIL TENVHP, the Analog Filter's high-pass"},
        {15, 9.0f, 1.0f, "AAMP, the host's amplitude envelope"},
        {503, -12.0f, 1.0f, "OUTPUT TRIM, an Output setting"},
        {115, 0.1f, 0.0f, "MASTER LEVEL, the earlier edition's level"},
        {208, 18.0f, 0.0f, "GLBFIL TENVRESO, the Legacy Ladder's resonance"},
    };
    const std::vector<TimedMidi> chord{{0, 0x90, 48, 100}, {0, 0x90, 55, 100}, {0, 0x90, 64, 100}};
    constexpr std::int64_t kFrames = 14400;
    constexpr std::size_t kSettled = 9600;  // a fifth of a second after the change
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ov25::instrument::InstrumentSound sound = factorySound(0);
        sound.set(500, c.enhanced);
        ov25::instrument::InstrumentSound target = sound;
        target.set(c.id, c.value);
        ov25::instrument::InstrumentOptions options;
        options.voices = 6;
        ov25::instrument::InstrumentPatch before(bundle(), sound, {}, options), automated(bundle(), sound, {}, options),
            all(bundle(), target, {}, options);
        Stereo silent, a, b, t;
        for (auto* patch : {&before, &automated, &all})
            play(*patch, {}, 512, silent);
        automated.setControl(c.id, c.value);
        play(before, chord, kFrames, b);
        play(automated, chord, kFrames, a);
        play(all, chord, kFrames, t);
        ASSERT_GT(t.peak(kSettled), 1e-3f);
        const double unchanged = differenceEnergy(b, t, kSettled);
        ASSERT_GT(unchanged, 0.0) << "the control is not heard in this sound";
        EXPECT_LT(differenceEnergy(a, t, kSettled), 1e-4 * unchanged);
    }
}

}  // namespace
