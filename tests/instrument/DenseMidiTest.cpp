// Files that bring more MIDI to one block than a patch takes in one call, run
// through the renderer as a user runs it: the renderer hands what does not fit
// on to the calls after it, so every note-off arrives and every note ends,
// with the instrument patch and with a text voice patch (--patch), at the
// default block size and at the largest.

#include "platform/media/WavReader.h"
#include "tests/instrument/MidiFileWriter.h"
#include "tests/instrument/RendererRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {
using namespace instrument_test;

constexpr int kDivision = 960;  // ticks per quarter note
constexpr double kBpm = 120.0;  // 1920 ticks a second; one tick is 25 samples at 48 kHz
constexpr double kRate = 48000.0;

double secondsOf(std::uint32_t tick) { return tick * 60.0 / (kBpm * kDivision); }

FileMessage message(std::uint32_t tick, int status, int data1, int data2 = 0)
{
    const int kind = status & 0xF0;
    return {tick,
            {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2)},
            kind == 0xC0 || kind == 0xD0 ? 2 : 3};
}

struct Levels
{
    float whilePlaying = 0.0f;  // peak before the last note-off
    float afterASecond = 0.0f;  // peak from a second after the last note-off to the end
    gmpi_host::WavAudio audio;
};

// Renders the file and measures the peaks around its last note-off.
Levels render(const std::vector<FileMessage>& messages, const std::string& options)
{
    std::uint32_t lastNoteOff = 0;
    for (const FileMessage& m : messages)
        if ((m.bytes[0] & 0xF0) == 0x80 || ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] == 0))
            lastNoteOff = std::max(lastNoteOff, m.tick);
    ScratchFolder folder;
    const std::string midi = folder.write("dense.mid", standardMidiFile(messages, kDivision, kBpm));
    const std::string wav = folder.path() + "/dense.wav";
    const RunResult r = runRenderer("--midi '" + midi + "' --out '" + wav + "' " + options);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Levels levels;
    if (r.exitCode != 0)
        return levels;
    levels.audio = gmpi_host::readWav(wav);
    const gmpi_host::WavAudio& audio = levels.audio;
    const auto noteOff = static_cast<std::size_t>(secondsOf(lastNoteOff) * kRate);
    const auto quietFrom = noteOff + static_cast<std::size_t>(kRate);
    for (const auto& channel : audio.channels)
        for (std::size_t i = 0; i < channel.size(); ++i) {
            float& peak = i < noteOff ? levels.whilePlaying : levels.afterASecond;
            if (i < noteOff || i >= quietFrom)
                peak = std::max(peak, std::fabs(channel[i]));
        }
    return levels;
}

const std::string kVoicePatch = "--patch '" + std::string(ORVANE2_SOURCE_DIR) + "/tests/oscillator/bank-voice-patch.txt'";

// A note, and a note-off one tick after its note-on, in one 64-sample block
// with 1,100 other messages between them: pitch bends for the instrument,
// releases of a key that never sounds for the voice patch (which takes notes
// alone).
TEST(DenseMidi, ANoteOffInAFloodedBlockEndsItsNote)
{
    constexpr std::uint32_t kOn = kDivision;  // sample 24000, the start of a 64-sample block
    struct Case
    {
        std::string options;
        int floodStatus;
    };
    for (const Case& c : {Case{"", 0xE0}, Case{"--block 4096", 0xE0}, Case{kVoicePatch, 0x80}}) {
        SCOPED_TRACE(c.options);
        std::vector<FileMessage> messages{message(kOn, 0x90, 60, 100)};
        for (int i = 0; i < 1100; ++i)
            messages.push_back(c.floodStatus == 0xE0 ? message(kOn, 0xE0, i & 0x7F, 64 + (i & 7))
                                                     : message(kOn, 0x80, 20));
        messages.push_back(message(kOn + 1, 0x80, 60));
        const Levels levels = render(messages, c.options);
        EXPECT_GT(levels.whilePlaying, 0.0f);
        EXPECT_LT(levels.afterASecond, 1e-4f) << "the note still sounds a second after its note-off";
    }
}

// Ten channels of a note each, with per-note pitch bend and channel pressure
// about a thousand times a second each, as an expressive controller records
// them: some 1,700 messages in each block of 4096 samples. The initial sound
// leaves out the parts whose output depends on the block size (see
// BlockSizeTest), so the two renders must match.
TEST(DenseMidi, AnExpressiveControllersTenChannelsEndTheirNotesAtAnyBlockSize)
{
    constexpr int kChannels = 10;
    constexpr std::uint32_t kLength = 2 * kDivision;  // a second
    std::vector<FileMessage> messages;
    for (int c = 0; c < kChannels; ++c) {
        const auto start = static_cast<std::uint32_t>(c * kDivision / 10);
        messages.push_back(message(start, 0x90 | c, 48 + 3 * c, 90));
        for (std::uint32_t tick = start + 1; tick < start + kLength; tick += 2) {
            const int bend = 8192 + static_cast<int>(600.0 * std::sin(0.01 * tick + c));
            messages.push_back(message(tick, 0xE0 | c, bend & 0x7F, bend >> 7));
            messages.push_back(message(tick, 0xD0 | c, 40 + static_cast<int>((tick / 2 + 7 * c) % 80)));
        }
        messages.push_back(message(start + kLength, 0x80 | c, 48 + 3 * c));
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const FileMessage& a, const FileMessage& b) { return a.tick < b.tick; });
    std::vector<Levels> renders;
    for (const std::string block : {"64", "4096"}) {
        SCOPED_TRACE("--block " + block);
        const Levels levels = render(messages, "--block " + block);
        EXPECT_GT(levels.whilePlaying, 1e-2f);
        EXPECT_LT(levels.afterASecond, 1e-4f) << "a note still sounds a second after the last note-off";
        renders.push_back(levels);
    }
    // Every message arrives at its own sample at either size: the same audio
    // sample for sample, up to where the shorter render stopped.
    const auto& small = renders[0].audio.channels;
    const auto& large = renders[1].audio.channels;
    ASSERT_EQ(small.size(), large.size());
    for (std::size_t c = 0; c < small.size(); ++c) {
        const std::size_t common = std::min(small[c].size(), large[c].size());
        ASSERT_GT(common, static_cast<std::size_t>(secondsOf(kDivision + kLength) * kRate));
        std::size_t firstDifference = common;
        for (std::size_t i = 0; i < common && firstDifference == common; ++i)
            if (small[c][i] != large[c][i])
                firstDifference = i;
        EXPECT_EQ(firstDifference, common) << "the renders first differ at sample " << firstDifference;
    }
}

}  // namespace
