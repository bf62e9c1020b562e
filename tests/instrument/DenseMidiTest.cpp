// Files that bring more MIDI to one block than a patch takes in one call, run
// through the renderer as a user runs it: the renderer hands what does not fit
// on to the calls after it, so every note-off arrives and every note ends,
// with the instrument patch and with a text voice patch (--patch), at the
// default block size and at the largest.

#include "instrument/InstrumentPatch.h"
#include "platform/host/VoicePatch.h"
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

struct Render
{
    gmpi_host::WavAudio audio;
    double lastNoteOff = 0.0;  // seconds

    // The peak of both channels from `from` to `to` seconds (or the end).
    float peak(double from, double to = 1e9) const
    {
        float found = 0.0f;
        for (const auto& channel : audio.channels) {
            const auto end = static_cast<std::size_t>(std::clamp(to * kRate, 0.0, static_cast<double>(channel.size())));
            for (auto i = static_cast<std::size_t>(std::max(from, 0.0) * kRate); i < end; ++i)
                found = std::max(found, std::fabs(channel[i]));
        }
        return found;
    }
    // What sounds from a second after the last note-off on.
    float afterASecond() const { return peak(lastNoteOff + 1.0); }
};

Render render(const std::vector<FileMessage>& messages, const std::string& options)
{
    Render result;
    for (const FileMessage& m : messages)
        if ((m.bytes[0] & 0xF0) == 0x80 || ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] == 0))
            result.lastNoteOff = std::max(result.lastNoteOff, secondsOf(m.tick));
    ScratchFolder folder;
    const std::string midi = folder.write("dense.mid", standardMidiFile(messages, kDivision, kBpm));
    const std::string wav = folder.path() + "/dense.wav";
    const RunResult r = runRenderer("--midi '" + midi + "' --out '" + wav + "' " + options);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (r.exitCode == 0)
        result.audio = gmpi_host::readWav(wav);
    return result;
}

const std::string kVoicePatch =
    "--patch '" + std::string(ORVANE2_SOURCE_DIR) + "/tests/oscillator/bank-voice-patch.txt'";

// A note, and a note-off one tick after its note-on, in one 64-sample block
// with 1,100 other messages between them: pitch bends for the instrument,
// releases of a key that never sounds for the voice patch (which takes notes
// alone). A second note starts after them in that block and lasts half a
// second.
TEST(DenseMidi, ANoteOffInAFloodedBlockEndsItsNote)
{
    constexpr std::uint32_t kOn = kDivision;  // sample 24000, the start of a 64-sample block
    const double on = secondsOf(kOn);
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
        messages.push_back(message(kOn, 0x90, 67, 100));
        messages.push_back(message(kOn + 1, 0x80, 60));
        messages.push_back(message(kOn + kDivision, 0x80, 67));
        const Render r = render(messages, c.options);
        EXPECT_GT(r.peak(on + 0.2, on + 0.45), 1e-2f) << "the note after the flood does not sound";
        EXPECT_LT(r.afterASecond(), 1e-4f) << "a note still sounds a second after its note-off";
    }
}
// Where a block brings more than a patch takes in one call, the renderer
// splits the call at a sample: the messages of that sample that fit must still
// arrive at it, and one that does not fit at the next sample with room. A
// file whose note-on shares its sample with a flood of releases of a key that
// never sounds must render sample for sample as the note alone, started at the
// sample the room gives it, with the instrument and with a text voice patch.
// One tick is one sample here.
TEST(DenseMidi, AtTheSampleWhereACallIsSplitEveryMessageArrivesAtItsOwnSample)
{
    constexpr int kSampleDivision = 24000;  // 48,000 ticks a second at 120 beats a minute
    constexpr std::uint32_t kAt = 24025;    // within a 64-sample block, neither first nor last
    constexpr int kRoom = 1024;             // either patch's messages of one call
    static_assert(kRoom == ov25::instrument::InstrumentPatch::kMidiPerBlock
                  && kRoom == gmpi_host::VoicePatch::kNotesPerBlock);
    struct Case
    {
        const char* what;
        int atTheSample, before, after;  // releases at kAt, at kAt - 1 and after the note-on at kAt
        std::uint32_t noteAt;            // where the note must start
    };
    const Case cases[] = {
        {"the note-on fits: it plays at its sample", kRoom - 1, 0, 1, kAt},
        {"the sample before filled the room: the note-on plays at its sample", 0, kRoom, 0, kAt},
        {"its own sample is full: the note-on plays at the next", kRoom, 0, 0, kAt + 1},
    };
    auto file = [](const std::vector<FileMessage>& messages) {
        return standardMidiFile(messages, kSampleDivision, kBpm);
    };
    for (const std::string& options : {std::string(), kVoicePatch}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + options);
            std::vector<FileMessage> flooded;
            for (int i = 0; i < c.before; ++i)
                flooded.push_back(message(kAt - 1, 0x80, 20));
            for (int i = 0; i < c.atTheSample; ++i)
                flooded.push_back(message(kAt, 0x80, 20));
            flooded.push_back(message(kAt, 0x90, 60, 100));
            for (int i = 0; i < c.after; ++i)
                flooded.push_back(message(kAt, 0x80, 20));
            flooded.push_back(message(kAt + 12000, 0x80, 60));
            const std::vector<FileMessage> alone{message(c.noteAt, 0x90, 60, 100), message(kAt + 12000, 0x80, 60)};
            ScratchFolder folder;
            const std::string a = folder.write("flooded.mid", file(flooded));
            const std::string b = folder.write("alone.mid", file(alone));
            const RunResult ra = runRenderer("--midi '" + a + "' --out '" + folder.path() + "/a.wav' " + options);
            const RunResult rb = runRenderer("--midi '" + b + "' --out '" + folder.path() + "/b.wav' " + options);
            ASSERT_EQ(ra.exitCode, 0) << ra.output;
            ASSERT_EQ(rb.exitCode, 0) << rb.output;
            const auto flood = gmpi_host::readWav(folder.path() + "/a.wav").channels;
            const auto single = gmpi_host::readWav(folder.path() + "/b.wav").channels;
            ASSERT_EQ(flood.size(), single.size());
            for (std::size_t ch = 0; ch < flood.size(); ++ch) {
                ASSERT_GT(std::min(flood[ch].size(), single[ch].size()), static_cast<std::size_t>(kAt + 12000));
                std::size_t firstDifference = flood[ch].size();
                for (std::size_t i = 0; i < std::min(flood[ch].size(), single[ch].size()); ++i)
                    if (flood[ch][i] != single[ch][i]) {
                        firstDifference = i;
                        break;
                    }
                EXPECT_EQ(firstDifference, flood[ch].size())
                    << "the renders first differ at sample " << firstDifference;
                EXPECT_EQ(flood[ch].size(), single[ch].size());
            }
        }
    }
}

// Ten channels of three notes each, one after the other, with per-note pitch
// bend and channel pressure about a thousand times a second each, as an
// expressive controller records them: some 1,700 messages in each block of
// 4096 samples, and notes that start past the first 1,024 of a block. The
// initial sound leaves out the parts whose output depends on the block size
// (see BlockSizeTest), so the two renders must match.
TEST(DenseMidi, AnExpressiveControllersTenChannelsEndTheirNotesAtAnyBlockSize)
{
    constexpr int kChannels = 10, kNotesEach = 3;
    constexpr std::uint32_t kLength = 4 * kDivision / 5;  // 0.4 s
    std::vector<FileMessage> messages;
    for (int c = 0; c < kChannels; ++c) {
        const auto start = static_cast<std::uint32_t>(c * kDivision / 10);
        for (int n = 0; n < kNotesEach; ++n) {
            const std::uint32_t on = start + n * kLength;
            const int key = 48 + 3 * c + n;
            messages.push_back(message(on, 0x90 | c, key, 90));
            for (std::uint32_t tick = on + 1; tick < on + kLength; tick += 2) {
                const int bend = 8192 + static_cast<int>(600.0 * std::sin(0.01 * tick + c));
                messages.push_back(message(tick, 0xE0 | c, bend & 0x7F, bend >> 7));
                messages.push_back(message(tick, 0xD0 | c, 40 + static_cast<int>((tick / 2 + 7 * c) % 80)));
            }
            messages.push_back(message(on + kLength, 0x80 | c, key));
        }
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const FileMessage& a, const FileMessage& b) { return a.tick < b.tick; });
    std::vector<Render> renders;
    for (const std::string block : {"64", "4096"}) {
        SCOPED_TRACE("--block " + block);
        const Render r = render(messages, "--block " + block);
        EXPECT_GT(r.peak(0.0, r.lastNoteOff), 1e-2f);
        EXPECT_LT(r.afterASecond(), 1e-4f) << "a note still sounds a second after the last note-off";
        renders.push_back(r);
    }
    // Every message arrives at its own sample at either size: the same audio
    // sample for sample, up to where the shorter render stopped.
    const auto& small = renders[0].audio.channels;
    const auto& large = renders[1].audio.channels;
    ASSERT_EQ(small.size(), large.size());
    for (std::size_t c = 0; c < small.size(); ++c) {
        const std::size_t common = std::min(small[c].size(), large[c].size());
        ASSERT_GT(common, static_cast<std::size_t>(secondsOf(kDivision + kNotesEach * kLength) * kRate));
        std::size_t firstDifference = common;
        for (std::size_t i = 0; i < common && firstDifference == common; ++i)
            if (small[c][i] != large[c][i])
                firstDifference = i;
        EXPECT_EQ(firstDifference, common) << "the renders first differ at sample " << firstDifference;
    }
}

}  // namespace
