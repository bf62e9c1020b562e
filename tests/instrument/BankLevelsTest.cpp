// The factory bank played from standard MIDI files, as a user first tries it:
// four-note chords over a bass line, and a fast single-note line, both at
// velocity 100. Every preset leaves the Output stage's limiter for rare peaks
// (nothing above -1 dBFS reaches Output, and almost no sample of the output
// lies above the limiter's 0.95 knee), and the bank plays at one loudness:
// while the chords sound, every preset's RMS lies within -20..-10 dBFS. Notes
// that land on voices still ringing (the chords and bass notes on a full
// voice pool, the line's notes in mono play) carry them on: no step at an
// onset stands out from the sound around it.
//
// ORVANE2_PRINT_LEVELS=1 prints every preset's figures.

#include "modules/fx/DaxelOutputPins.h"
#include "platform/media/StandardMidiFile.h"
#include "tests/instrument/InstrumentFixture.h"
#include "tests/instrument/MidiFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
using namespace instrument_test;
using Part = ov25::instrument::InstrumentPatch::Part;
using OutputPins = ov25::DaxelOutputPins;

constexpr double kBpm = 120.0;

// Two bars of four-note chords in the middle of the keyboard over a bass line
// an octave and more below.
std::vector<FileNote> chordsOverBass()
{
    std::vector<FileNote> notes;
    const int chords[2][4] = {{60, 63, 67, 70}, {56, 60, 63, 68}};
    const int bass[2][2] = {{36, 43}, {32, 39}};
    for (int c = 0; c < 2; ++c) {
        for (int key : chords[c])
            notes.push_back({2.0 * c, 1.9, key, 100});
        notes.push_back({2.0 * c, 0.9, bass[c][0], 100});
        notes.push_back({2.0 * c + 1.0, 0.9, bass[c][1], 100});
    }
    return notes;
}

// Sixteenth notes, one key at a time, up and down an octave and a half.
std::vector<FileNote> fastLine()
{
    std::vector<FileNote> notes;
    const int keys[] = {48, 55, 60, 63, 67, 63, 58, 51};
    for (std::size_t i = 0; i < std::size(keys); ++i)
        notes.push_back({0.25 * static_cast<double>(i), 0.22, keys[i], 100});
    return notes;
}

struct Levels
{
    float tapPeak = 0.0f;       // ahead of Output
    double overShare = 0.0;     // share of output samples above 0.95
    double heldRmsDb = -300.0;  // output RMS while a note is held
    double onsetStep = 0.0;     // the largest onset step against the sound around it
    double onsetSeconds = 0.0;  // where it is
};

// Plays a file through the preset; the held spans are shifted by the
// instrument's latency so they line up with the sound.
Levels measure(const ov25::FactoryPreset& preset, const std::vector<gmpi_host::MidiEvent>& events)
{
    gmpi_host::HostOptions host;
    host.blockSize = 512;
    ov25::instrument::InstrumentPatch patch(bundle(), ov25::instrument::instrumentSoundFrom(preset.snapshot), host);
    const double rate = host.sampleRate;
    const auto sampleOf = [&](double seconds) { return static_cast<std::int64_t>(std::llround(seconds * rate)); };
    const std::int64_t frames = sampleOf(events.back().seconds + 0.2);
    const std::int64_t latency = patch.latency();

    // Whether a key is down at each sample of the sound, and where notes start.
    std::vector<std::uint8_t> held(static_cast<std::size_t>(frames), 0);
    std::vector<std::int64_t> onsets;
    int down = 0;
    std::int64_t from = 0;
    for (const gmpi_host::MidiEvent& e : events) {
        const int kind = e.status & 0xF0;
        if (kind != 0x80 && kind != 0x90)
            continue;
        const std::int64_t at = std::min(sampleOf(e.seconds) + latency, frames);
        if (down > 0)
            std::fill(held.begin() + from, held.begin() + at, 1);
        from = at;
        const bool on = kind == 0x90 && e.data2 > 0;
        down += on ? 1 : -1;
        if (on && (onsets.empty() || onsets.back() != at))
            onsets.push_back(at);
    }

    Levels levels;
    std::vector<float> left(static_cast<std::size_t>(host.blockSize)), right(left.size());
    Stereo sound;
    std::size_t next = 0;
    std::int64_t over = 0, heldCount = 0;
    double heldSum = 0.0;
    for (std::int64_t t = 0; t < frames; t += host.blockSize) {
        const int count = static_cast<int>(std::min<std::int64_t>(host.blockSize, frames - t));
        for (; next < events.size() && sampleOf(events[next].seconds) < t + count; ++next)
            if (!events[next].isTempo())
                patch.midi(static_cast<int>(std::max<std::int64_t>(sampleOf(events[next].seconds) - t, 0)),
                           events[next].status, events[next].data1, events[next].data2);
        patch.process(count, left.data(), right.data());
        sound.left.insert(sound.left.end(), left.begin(), left.begin() + count);
        sound.right.insert(sound.right.end(), right.begin(), right.begin() + count);
        gmpi_host::Module& output = patch.module(Part::Output);
        const float* tapLeft = output.buffer(OutputPins::inLeft);
        const float* tapRight = output.buffer(OutputPins::inRight);
        for (int i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            levels.tapPeak = std::max({levels.tapPeak, std::fabs(tapLeft[i]), std::fabs(tapRight[i])});
            over += (std::fabs(left[at]) > 0.95f) + (std::fabs(right[at]) > 0.95f);
            if (held[static_cast<std::size_t>(t + i)] != 0) {
                heldSum += static_cast<double>(left[at]) * left[at] + static_cast<double>(right[at]) * right[at];
                heldCount += 2;
            }
        }
    }
    levels.overShare = static_cast<double>(over) / static_cast<double>(2 * frames);
    if (heldCount > 0)
        levels.heldRmsDb = 10.0 * std::log10(heldSum / static_cast<double>(heldCount) + 1e-30);
    for (std::int64_t onset : onsets) {
        const double step = onsetStepRatio(sound, onset, rate);
        if (step > levels.onsetStep) {
            levels.onsetStep = step;
            levels.onsetSeconds = static_cast<double>(onset - latency) / rate;
        }
    }
    return levels;
}

// Every preset through one file, the presets spread over the machine's cores.
std::vector<Levels> measureBank(const std::vector<FileNote>& notes)
{
    const std::vector<gmpi_host::MidiEvent> events =
        gmpi_host::parseMidiEvents(standardMidiFile(notes, kBpm), "test phrase");
    const auto& bank = factoryBank();
    std::vector<Levels> levels(bank.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned w = 0; w < threads; ++w)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < bank.size(); i = next++)
                levels[i] = measure(bank[i], events);
        });
    for (std::thread& worker : workers)
        worker.join();
    if (std::getenv("ORVANE2_PRINT_LEVELS") != nullptr)
        for (std::size_t i = 0; i < bank.size(); ++i)
            std::printf(
                "%-32s tap peak %6.2f dBFS  over 0.95 %7.4f %%  held RMS %6.2f dBFS  onset step %5.2f at %5.3f s\n",
                bank[i].snapshot.name.c_str(), 20.0 * std::log10(levels[i].tapPeak + 1e-30),
                100.0 * levels[i].overShare, levels[i].heldRmsDb, levels[i].onsetStep, levels[i].onsetSeconds);
    return levels;
}

// -1 dBFS ahead of Output, and one sample in ten thousand above the knee.
constexpr float kTapPeakLimit = 0.891251f;
constexpr double kOverShareLimit = 1e-4;

void expectHeadroomAndSmoothOnsets(const std::vector<Levels>& levels)
{
    for (std::size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(factoryBank()[i].snapshot.name);
        EXPECT_LE(levels[i].tapPeak, kTapPeakLimit);
        EXPECT_LE(levels[i].overShare, kOverShareLimit);
        EXPECT_LT(levels[i].onsetStep, kLargestOnsetStep)
            << "a step at the onset at " << levels[i].onsetSeconds << " s";
    }
}

TEST(BankLevels, ChordsOverABassLineKeepHeadroomOneLoudnessAndSmoothOnsets)
{
    const std::vector<Levels> levels = measureBank(chordsOverBass());
    expectHeadroomAndSmoothOnsets(levels);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(factoryBank()[i].snapshot.name);
        EXPECT_GE(levels[i].heldRmsDb, -20.0);
        EXPECT_LE(levels[i].heldRmsDb, -10.0);
    }
}

TEST(BankLevels, AFastSingleNoteLineKeepsHeadroomAndSmoothOnsets)
{
    expectHeadroomAndSmoothOnsets(measureBank(fastLine()));
}

}  // namespace
