// The instrument's play state as a player meets it: which notes sound after a
// run of keys, pedal and channel messages, the key mono play returns to, where
// the bend takes the pitch, and how a voice closes at the end of its tail. Each
// case plays MIDI bytes into the patch and reads the output: a note's level
// by the component at its fundamental, a pitch by its fundamental.

#include "tests/instrument/InstrumentFixture.h"
#include "tests/instrument/PitchAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {
using namespace instrument_test;

constexpr double kRate = 48000.0;

// Control ids.
constexpr int kEnhanced = 500, kPlayMode = 518, kMidiChannel = 117;
constexpr int kPitchUp = 72, kPitchDown = 73;
constexpr int kCutoff = 32, kResonance = 208, kAmpAttack = 15, kAmpRelease = 200;

double noteHz(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

// Oscillator 1 alone as a sine, with the shortest attack (31 ms) and release
// (3.9 ms), full sustain.
ov25::instrument::InstrumentSound pureTone(std::initializer_list<std::pair<int, float>> changes = {})
{
    ov25::instrument::InstrumentSound sound = oscillatorOneAlone();
    for (auto [id, value] :
         std::initializer_list<std::pair<int, float>>{{250, 0.0f}, {kAmpAttack, 3.0f}, {kAmpRelease, 0.0f}})
        sound.set(id, value);
    for (auto [id, value] : changes)
        sound.set(id, value);
    return sound;
}

Stereo render(const ov25::instrument::InstrumentSound& sound, const std::vector<TimedMidi>& midi, std::int64_t frames)
{
    ov25::instrument::InstrumentOptions options;
    options.voices = 4;
    ov25::instrument::InstrumentPatch patch(bundle(), sound, {}, options);
    Stereo out;
    play(patch, midi, frames, out);
    return out;
}

// The level of a note's fundamental over [from, from + count) of the left
// channel: a Hann-windowed Fourier sum, whose side lobes keep another note a
// few semitones away from reading as this one.
double levelOf(const Stereo& out, int note, std::int64_t from, std::int64_t count)
{
    const double w = 2.0 * std::numbers::pi * noteHz(note) / kRate;
    const double n = static_cast<double>(count);
    double re = 0.0, im = 0.0;
    for (std::int64_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i);
        const double x =
            out.left[static_cast<std::size_t>(from + i)] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / n));
        re += x * std::cos(w * t);
        im -= x * std::sin(w * t);
    }
    // The window's mean is 1/2: a sine of amplitude a reads a.
    return 4.0 * std::sqrt(re * re + im * im) / n;
}

std::string describe(const std::vector<TimedMidi>& midi)
{
    std::string text;
    char item[40];
    for (const TimedMidi& m : midi) {
        std::snprintf(item, sizeof item, "%s%02X %d %d", text.empty() ? "" : ", ", m.status, m.data1, m.data2);
        text += item;
    }
    return text;
}

// Messages a fifth of a second apart, the first at 0.
std::vector<TimedMidi> spaced(std::initializer_list<TimedMidi> messages)
{
    std::vector<TimedMidi> midi(messages);
    for (std::size_t i = 0; i < midi.size(); ++i)
        midi[i].sample = static_cast<std::int64_t>(i) * 9600;
    return midi;
}

// A note that sounds reads about 0.05 at its fundamental; one that has ended,
// its release and tail over, reads below 1e-5 (beside another note, its
// window's side lobes leave about 1.5e-6). These bounds sit far from both.
constexpr double kSounding = 0.01, kSilent = 1e-4;

struct Outcome
{
    int note;
    bool sounds;
};

// Which notes sound over the 4800 samples from `from`.
void expectOutcomes(const Stereo& out, const std::vector<Outcome>& after, std::int64_t from)
{
    for (const Outcome& o : after) {
        const double level = levelOf(out, o.note, from, 4800);
        if (o.sounds)
            EXPECT_GT(level, kSounding) << "note " << o.note << " should sound";
        else
            EXPECT_LT(level, kSilent) << "note " << o.note << " should have ended";
    }
}

struct PlayCase
{
    const char* what;
    float midiChannel;  // MIDI CHANNEL: -1 all, 0..15 one
    std::vector<TimedMidi> midi;
    std::vector<Outcome> after;  // which notes sound a fifth of a second after the last message
};

TEST(PlayState, NotesSoundOrEndAsTheKeysPedalAndChannelSay)
{
    const PlayCase cases[] = {
        // Note-on with velocity 0.
        {"a note-on with velocity 0 ends the note", -1, spaced({{0, 0x90, 57, 100}, {0, 0x90, 57, 0}}), {{57, false}}},
        {"velocity 0 ends only its own key",
         -1,
         spaced({{0, 0x90, 57, 100}, {0, 0x90, 64, 100}, {0, 0x90, 64, 0}}),
         {{57, true}, {64, false}}},
        // The sustain pedal (controller 64).
        {"a key released under the pedal sounds on",
         -1,
         spaced({{0, 0x90, 57, 100}, {0, 0xB0, 64, 127}, {0, 0x80, 57, 0}}),
         {{57, true}}},
        {"lifting the pedal ends the notes it held",
         -1,
         spaced({{0, 0xB0, 64, 127}, {0, 0x90, 57, 100}, {0, 0x80, 57, 0}, {0, 0xB0, 64, 0}}),
         {{57, false}}},
        {"lifting the pedal leaves a key still held",
         -1,
         spaced({{0, 0x90, 57, 100}, {0, 0xB0, 64, 127}, {0, 0xB0, 64, 0}}),
         {{57, true}}},
        {"lifting the pedal ends the released key and leaves the held one",
         -1,
         spaced({{0, 0xB0, 64, 127}, {0, 0x90, 57, 100}, {0, 0x90, 64, 100}, {0, 0x80, 57, 0}, {0, 0xB0, 64, 0}}),
         {{57, false}, {64, true}}},
        {"a key struck again under the pedal and held sounds on when it lifts",
         -1,
         spaced({{0, 0xB0, 64, 127}, {0, 0x90, 57, 100}, {0, 0x80, 57, 0}, {0, 0x90, 57, 100}, {0, 0xB0, 64, 0}}),
         {{57, true}}},
        {"pedal values below 64 count as up",
         -1,
         spaced({{0, 0xB0, 64, 64}, {0, 0x90, 57, 100}, {0, 0x80, 57, 0}, {0, 0xB0, 64, 63}}),
         {{57, false}}},
        // All notes off and all sound off release the pedal with the notes.
        {"all notes off under the pedal ends the notes",
         -1,
         spaced({{0, 0xB0, 64, 127}, {0, 0x90, 57, 100}, {0, 0x90, 64, 100}, {0, 0xB0, 123, 0}}),
         {{57, false}, {64, false}}},
        {"after all notes off the pedal is up",
         -1,
         spaced({{0, 0xB0, 64, 127}, {0, 0x90, 57, 100}, {0, 0xB0, 123, 0}, {0, 0x90, 64, 100}, {0, 0x80, 64, 0}}),
         {{57, false}, {64, false}}},
        {"after all sound off the pedal is up",
         -1,
         spaced({{0, 0xB0, 64, 127}, {0, 0x90, 57, 100}, {0, 0xB0, 120, 0}, {0, 0x90, 64, 100}, {0, 0x80, 64, 0}}),
         {{57, false}, {64, false}}},
        // The mode messages act as all notes off.
        {"omni off ends the notes", -1, spaced({{0, 0x90, 57, 100}, {0, 0xB0, 124, 0}}), {{57, false}}},
        {"omni on ends the notes", -1, spaced({{0, 0x90, 57, 100}, {0, 0xB0, 125, 0}}), {{57, false}}},
        {"mono on ends the notes", -1, spaced({{0, 0x90, 57, 100}, {0, 0xB0, 126, 1}}), {{57, false}}},
        {"poly on ends the notes", -1, spaced({{0, 0x90, 57, 100}, {0, 0xB0, 127, 0}}), {{57, false}}},
        // Reset all controllers lifts the pedal.
        {"reset all controllers ends the notes the pedal held",
         -1,
         spaced({{0, 0xB0, 64, 127}, {0, 0x90, 57, 100}, {0, 0x80, 57, 0}, {0, 0xB0, 121, 0}}),
         {{57, false}}},
        {"reset all controllers leaves a key still held",
         -1,
         spaced({{0, 0xB0, 64, 127}, {0, 0x90, 57, 100}, {0, 0xB0, 121, 0}}),
         {{57, true}}},
        {"after reset all controllers the pedal is up",
         -1,
         spaced({{0, 0xB0, 64, 127}, {0, 0xB0, 121, 0}, {0, 0x90, 57, 100}, {0, 0x80, 57, 0}}),
         {{57, false}}},
        // MIDI CHANNEL.
        {"all channels: a note on channel 10 plays", -1, spaced({{0, 0x99, 57, 100}}), {{57, true}}},
        {"channel 1 plays its own notes", 0, spaced({{0, 0x90, 57, 100}}), {{57, true}}},
        {"channel 1 ignores channel 2", 0, spaced({{0, 0x91, 57, 100}, {0, 0x90, 64, 100}}), {{57, false}, {64, true}}},
        {"channel 1 ignores channel 16", 0, spaced({{0, 0x9F, 57, 100}}), {{57, false}}},
        {"channel 10 plays its own notes and ignores channel 1",
         9,
         spaced({{0, 0x99, 57, 100}, {0, 0x90, 64, 100}}),
         {{57, true}, {64, false}}},
        {"channel 1 ignores a pedal and a note-off on channel 2",
         0,
         spaced({{0, 0xB1, 64, 127}, {0, 0x90, 57, 100}, {0, 0x81, 57, 0}, {0, 0x90, 64, 100}, {0, 0x80, 64, 0}}),
         {{57, true}, {64, false}}},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " (MIDI CHANNEL " + std::to_string(static_cast<int>(c.midiChannel))
                     + "): " + describe(c.midi));
        const std::int64_t from = c.midi.back().sample + 9600;
        const Stereo out = render(pureTone({{kMidiChannel, c.midiChannel}}), c.midi, from + 4800);
        expectOutcomes(out, c.after, from);
    }
}

// A block that brings more than the patch takes: each case's `late` messages
// come after a flood of key pressure that fills the block's room, in the same
// block as the messages `before` it. Messages that end notes still arrive,
// in the order they came, continuous ones with their latest value, and only a
// note-on past the room is dropped; `next` messages follow a fifth of a
// second apart.
TEST(PlayState, PastABlocksRoomNotesStillEndAndValuesTakeTheirLatest)
{
    struct FloodCase
    {
        const char* what;
        std::vector<TimedMidi> before, late, next;
        std::vector<Outcome> after;
    };
    const FloodCase cases[] = {
        {"note-offs and a note-on at velocity 0 end their notes",
         {{0, 0x90, 57, 100}, {0, 0x90, 64, 100}},
         {{0, 0x80, 57, 0}, {0, 0x90, 64, 0}},
         {},
         {{57, false}, {64, false}}},
        {"lifting the pedal ends the notes it held",
         {{0, 0xB0, 64, 127}, {0, 0x90, 57, 100}},
         {{0, 0x80, 57, 0}, {0, 0xB0, 64, 0}},
         {},
         {{57, false}}},
        {"the pedal moved up and down ends the note released under it and stays down",
         {{0, 0x90, 57, 100}, {0, 0xB0, 64, 127}},
         {{0, 0x80, 57, 0}, {0, 0xB0, 64, 0}, {0, 0xB0, 64, 127}, {0, 0xB0, 64, 0}, {0, 0xB0, 64, 127}},
         {{0, 0x90, 64, 100}, {0, 0x80, 64, 0}},
         {{57, false}, {64, true}}},
        {"all notes off ends every note",
         {{0, 0x90, 57, 100}, {0, 0x90, 64, 100}},
         {{0, 0xB0, 123, 0}},
         {},
         {{57, false}, {64, false}}},
        {"a note-on is dropped", {{0, 0x90, 57, 100}}, {{0, 0x90, 64, 100}}, {}, {{57, true}, {64, false}}},
        // PITCH DOWN is an octave: full throw down plays key 57 as 45.
        {"the bend takes its latest value",
         {{0, 0xE0, 0, 127}, {0, 0x90, 57, 100}},
         {{0, 0xE0, 0, 64}, {0, 0xE0, 0, 32}, {0, 0xE0, 0, 0}},
         {},
         {{45, true}, {57, false}}},
    };
    constexpr int kRoom = ov25::instrument::InstrumentPatch::kMidiPerBlock;
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + describe(c.before) + " | flood | " + describe(c.late));
        std::vector<TimedMidi> midi = c.before;
        while (midi.size() < static_cast<std::size_t>(kRoom) + 100)
            midi.push_back({0, 0xA0, 100, static_cast<std::uint8_t>(midi.size() % 128)});
        midi.insert(midi.end(), c.late.begin(), c.late.end());
        for (std::size_t i = 0; i < c.next.size(); ++i)
            midi.push_back(
                {static_cast<std::int64_t>(i + 1) * 9600, c.next[i].status, c.next[i].data1, c.next[i].data2});
        const std::int64_t from = midi.back().sample + 9600;
        const Stereo out = render(pureTone({{kPitchDown, -1.0f}}), midi, from + 4800);
        expectOutcomes(out, c.after, from);
    }
}

// Past the room the pedal and the note-offs keep the order they came in, at
// the samples they came at: in a flooded block (samples 64 to 127) each
// case's `late` messages come after a flood of key pressure that fills the
// room, with the messages `before` them in that block or the one before. A
// note released while the pedal is down sounds until the pedal goes up, never
// ends earlier and never hangs; `next` messages follow a fifth of a second
// apart.
TEST(PlayState, PastABlocksRoomThePedalHoldsTheNotesItHeldInTheMessagesAsTheyCame)
{
    constexpr std::int64_t kFlood = 64;
    struct PedalCase
    {
        const char* what;
        std::vector<TimedMidi> before, late, next;
        std::vector<Outcome> after;
        bool spareFull = false;  // the late messages start with a continuous message of every spare place
    };
    const PedalCase cases[] = {
        {"a note released under the pedal and a pedal pressed again sounds on",
         {{kFlood, 0xB0, 64, 127}, {kFlood, 0x90, 57, 100}},
         {{kFlood + 10, 0x80, 57, 0}, {kFlood + 20, 0xB0, 64, 100}},
         {},
         {{57, true}}},
        {"... until the pedal rises",
         {{kFlood, 0xB0, 64, 127}, {kFlood, 0x90, 57, 100}},
         {{kFlood + 10, 0x80, 57, 0}, {kFlood + 20, 0xB0, 64, 100}},
         {{0, 0xB0, 64, 0}},
         {{57, false}}},
        {"a pedal pressed twice past the room holds a note released in between",
         {{kFlood, 0x90, 57, 100}},
         {{kFlood + 5, 0xB0, 64, 100}, {kFlood + 10, 0x80, 57, 0}, {kFlood + 20, 0xB0, 64, 127}},
         {},
         {{57, true}}},
        {"up, down and up again leave the pedal up",
         {{kFlood, 0xB0, 64, 127}, {kFlood, 0x90, 57, 100}},
         {{kFlood + 5, 0x80, 57, 0},
          {kFlood + 10, 0xB0, 64, 0},
          {kFlood + 20, 0xB0, 64, 127},
          {kFlood + 30, 0xB0, 64, 0}},
         {{0, 0x90, 64, 100}, {0, 0x80, 64, 0}},
         {{57, false}, {64, false}}},
        {"down, up and down again end what the pedal held before it rose and hold what it holds since",
         {{kFlood, 0x90, 57, 100}, {kFlood, 0x90, 64, 100}},
         {{kFlood + 10, 0xB0, 64, 127},
          {kFlood + 15, 0x80, 57, 0},
          {kFlood + 20, 0xB0, 64, 0},
          {kFlood + 30, 0xB0, 64, 127},
          {kFlood + 40, 0x80, 64, 0}},
         {},
         {{57, false}, {64, true}}},
        {"a pedal pressed in the block before rises past the room with every spare place taken",
         {{0, 0xB0, 64, 127}, {0, 0x90, 57, 100}},
         {{kFlood + 10, 0x80, 57, 0}, {kFlood + 20, 0xB0, 64, 0}},
         {},
         {{57, false}},
         true},
        {"reset all controllers past the room lifts the pedal",
         {{kFlood, 0xB0, 64, 127}, {kFlood, 0x90, 57, 100}},
         {{kFlood + 10, 0x80, 57, 0}, {kFlood + 20, 0xB0, 121, 0}},
         {},
         {{57, false}}},
        {"the mode messages past the room end the notes of their channels",
         {{kFlood, 0x90, 57, 100}, {kFlood, 0x91, 60, 100}, {kFlood, 0x92, 64, 100}, {kFlood, 0x93, 67, 100}},
         {{kFlood + 10, 0xB0, 124, 0},
          {kFlood + 10, 0xB1, 125, 0},
          {kFlood + 10, 0xB2, 126, 1},
          {kFlood + 10, 0xB3, 127, 0}},
         {},
         {{57, false}, {60, false}, {64, false}, {67, false}}},
    };
    constexpr int kRoom = ov25::instrument::InstrumentPatch::kMidiPerBlock;
    constexpr int kSpare = ov25::instrument::InstrumentPatch::kContinuousPlaces;
    for (const PedalCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + describe(c.before) + " | flood | " + describe(c.late));
        std::vector<TimedMidi> midi = c.before;
        while (midi.size() < static_cast<std::size_t>(kRoom) + 100)
            midi.push_back({kFlood, 0xA0, 100, static_cast<std::uint8_t>(midi.size() % 128)});
        // Key pressure on keys the room did not take, on channels 5 and 6.
        for (int i = 0; c.spareFull && i < kSpare; ++i)
            midi.push_back({kFlood, static_cast<std::uint8_t>(0xA5 + i / 128), static_cast<std::uint8_t>(i % 128), 1});
        midi.insert(midi.end(), c.late.begin(), c.late.end());
        for (std::size_t i = 0; i < c.next.size(); ++i)
            midi.push_back(
                {static_cast<std::int64_t>(i + 1) * 9600, c.next[i].status, c.next[i].data1, c.next[i].data2});
        const std::int64_t from = midi.back().sample + 9600;
        const Stereo out = render(pureTone(), midi, from + 4800);
        expectOutcomes(out, c.after, from);
    }
}

// Mono play follows the keys held, newest last: releasing the sounding key
// returns to the one pressed before it (last-note priority), and releasing a
// key that does not sound changes nothing.
TEST(PlayState, MonoPlayReturnsToTheKeyHeldBeforeTheReleasedOne)
{
    struct Case
    {
        const char* what;
        std::vector<TimedMidi> midi;
        int heard;  // the key sounding a fifth of a second after the last message
    };
    const Case cases[] = {
        {"the newest of three released",
         spaced({{0, 0x90, 57, 100}, {0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x80, 64, 0}}), 60},
        {"the newest two released, newest first",
         spaced({{0, 0x90, 57, 100}, {0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x80, 64, 0}, {0, 0x80, 60, 0}}), 57},
        {"the middle key released, then the newest",
         spaced({{0, 0x90, 57, 100}, {0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x80, 60, 0}, {0, 0x80, 64, 0}}), 57},
        {"the oldest released", spaced({{0, 0x90, 57, 100}, {0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x80, 57, 0}}),
         64},
        {"a key pressed again is the newest",
         spaced({{0, 0x90, 57, 100},
                 {0, 0x90, 60, 100},
                 {0, 0x90, 64, 100},
                 {0, 0x80, 57, 0},
                 {0, 0x90, 57, 100},
                 {0, 0x80, 57, 0}}),
         64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + describe(c.midi));
        const std::int64_t from = c.midi.back().sample + 4800;
        const Stereo out = render(pureTone({{kPlayMode, 1.0f}}), c.midi, from + 4800);
        const double heard = fundamentalHz(out.left.data() + from, 4800, kRate, 100.0, 1000.0);
        // Keys a minor third or more apart; 20 cents tells them apart with room.
        EXPECT_NEAR(1200.0 * std::log2(heard / noteHz(c.heard)), 0.0, 20.0)
            << heard << " Hz, key " << c.heard << " is " << noteHz(c.heard) << " Hz";
    }
}

// The bend moves the pitch up by PITCH UP and down by PITCH DOWN at full
// throw (1 = an octave), in proportion between, on both editions' paths.
TEST(PlayState, TheBendMovesThePitchByItsRangeInItsDirection)
{
    struct Case
    {
        float up, down;  // PITCH UP 0..1, PITCH DOWN -1..0
        int bend;        // the 14-bit bend value, 8192 at rest
        double semitones;
    };
    const Case cases[] = {
        {0.5f, -0.5f, 0, -6.0},     {0.5f, -0.5f, 16383, 6.0 * 8191.0 / 8192.0},
        {0.0f, -1.0f, 0, -12.0},    {0.0f, -1.0f, 4096, -6.0},
        {0.25f, -1.0f, 12288, 1.5}, {1.0f, 0.0f, 0, 0.0},
        {0.5f, -0.25f, 8192, 0.0},
    };
    for (const bool enhanced : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE((enhanced ? "enhanced" : "earlier edition") + std::string(", PITCH UP ") + std::to_string(c.up)
                         + ", PITCH DOWN " + std::to_string(c.down) + ", bend " + std::to_string(c.bend));
            const auto lsb = static_cast<std::uint8_t>(c.bend & 0x7F), msb = static_cast<std::uint8_t>(c.bend >> 7);
            const std::vector<TimedMidi> midi = {{0, 0xE0, lsb, msb}, {0, 0x90, 57, 100}};
            const Stereo out = render(
                pureTone({{kEnhanced, enhanced ? 1.0f : 0.0f}, {kPitchUp, c.up}, {kPitchDown, c.down}}), midi, 14400);
            const double heard = fundamentalHz(out.left.data() + 4800, 9600, kRate, 80.0, 1000.0);
            // Within 2 cents, as the oscillators' own tuning is.
            EXPECT_NEAR(1200.0 * std::log2(heard / noteHz(57)), 100.0 * c.semitones, 2.0) << heard << " Hz";
        }
}

// A voice whose filter still rings when its tail ends (resonance just short of
// self-oscillation keeps it going) fades out in the voice sum before it
// closes: no step at its end stands out from the ringing itself.
TEST(PlayState, AVoiceStillRingingAtTheEndOfItsTailFadesOut)
{
    constexpr std::int64_t kRelease = 4800;
    const Stereo out = render(pureTone({{kCutoff, 3.0f}, {kResonance, 18.0f}}),
                              {{0, 0x90, 57, 100}, {kRelease, 0x80, 57, 0}}, kRelease + 7200);
    // The release (3.9 ms) is long over; the filter rings on through the tail
    // (50 ms and 256 samples), and the voice closes before the render ends.
    const std::int64_t ringing = kRelease + 1200;
    ASSERT_GT(largestStep(out, ringing, ringing + 480), 1e-4f) << "the filter no longer rings";
    ASSERT_LT(out.peak(static_cast<std::size_t>(kRelease + 6000)), 1e-4f) << "the voice has not closed";
    double worst = 0.0;
    std::int64_t at = 0;
    for (std::int64_t t = ringing; t < kRelease + 6000; t += 8) {
        const double ratio = onsetStepRatio(out, t, kRate);
        if (ratio > worst) {
            worst = ratio;
            at = t;
        }
    }
    EXPECT_LT(worst, kLargestOnsetStep) << "a step at sample " << at;
}

}  // namespace
