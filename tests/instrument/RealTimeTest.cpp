// The audio path once prepared: 24 voices start, play, end and start again
// while the whole instrument runs, with the filter pool's workers and the
// Modern FX worker as this machine gives them. Nothing may allocate, and
// nothing may touch memory for the first time (a page the system has yet to
// map costs a fault, which can take longer than a whole block).
//
// The patch runs on a thread of its own, as a host's audio thread, whose stack
// is touched before it plays. Allocations are counted through a replacement of
// the global allocation function, the module bundle's included: those of that
// thread, and those of every thread (the workers are part of the audio path,
// and nothing else in the process runs meanwhile). Page faults are that
// thread's own minor faults: the process's total would also count a worker
// still touching its fresh stack, or the kernel's work elsewhere under load.
// The ThreadSanitizer build supplies its own allocator, so there these tests
// are left out.

#include "modules/shared/DaxelBlock.h"
#include "tests/instrument/InstrumentFixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <thread>

#if !defined(__SANITIZE_THREAD__)

#include "tests/CountingAllocator.h"

namespace {
using namespace instrument_test;

long threadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The stack a block may need, touched once, as an audio thread prepares it.
[[gnu::noinline]] void touchStack()
{
    constexpr std::size_t kStack = 256 * 1024;
    unsigned char reserve[kStack];
    for (std::size_t i = 0; i < kStack; i += 256)
        reserve[i] = 0;
    asm volatile("" : : "r"(reserve) : "memory");  // keeps the stores
}

// Runs `work` on a thread of its own, as a host runs its audio.
template <class Work>
void onAudioThread(Work work)
{
    std::thread audio([&work] {
        touchStack();
        work();
    });
    audio.join();
}

// Counts, over its lifetime on the thread that makes it, that thread's
// allocations and page faults, and the allocations of every thread.
struct AudioPathWatch
{
    long faultsAtStart = 0;
    AudioPathWatch()
    {
        // The counters are written before the faults are sampled: the first write to
        // their page is the watch's own, not the audio path's.
        counting_allocator::count = 0;
        counting_allocator::threadCount = 0;
        counting_allocator::counting = true;
        counting_allocator::threadCounting = true;
        faultsAtStart = threadMinorFaults();
    }
    ~AudioPathWatch()
    {
        counting_allocator::threadCounting = false;
        counting_allocator::counting = false;
    }
    long threadAllocations() const { return counting_allocator::threadCount; }
    long allocations() const { return counting_allocator::count.load(); }
    long faults() const { return threadMinorFaults() - faultsAtStart; }
};

// The first sound with a unison stack and, separately, the control defaults.
std::vector<ov25::instrument::InstrumentSound> sounds()
{
    std::vector<ov25::instrument::InstrumentSound> chosen{ov25::instrument::defaultInstrumentSound()};
    for (std::size_t index = 0; index < factoryBank().size(); ++index) {
        const ov25::instrument::InstrumentSound s = factorySound(index);
        constexpr int kStackMixId = ov25::kDaxelControlIdBase + 18;
        if (s.at(ov25::stackVoicesControlId) >= 2.0f && s.at(kStackMixId) > 0.0f
            && s.at(ov25::playModeControlId) < 0.5f) {
            chosen.push_back(s);
            break;
        }
    }
    return chosen;
}

TEST(RealTime, TwentyFourVoicesPlayWithoutAllocatingOrTouchingFreshMemory)
{
    constexpr int kBlock = 64;
    constexpr int kNotes = 24;
    for (ov25::instrument::InstrumentSound sound : sounds()) {
        SCOPED_TRACE(sound.name);
        sound.set(ov25::voicePoolControlId, 24.0f);
        ov25::instrument::InstrumentOptions options;
        options.voices = kNotes;
        ov25::instrument::InstrumentPatch patch(bundle(), sound, gmpi_host::HostOptions{48000.0f, kBlock, true, true},
                                                options);
        std::vector<float> l(kBlock), r(kBlock);
        auto render = [&](int blocks) {
            for (int b = 0; b < blocks; ++b)
                patch.process(kBlock, l.data(), r.data());
        };
        float peak = 0.0f;
        int fewestSounding = kNotes;
        auto chord = [&](int blocks) {
            for (int n = 0; n < kNotes; ++n)
                patch.noteOn(0, 36 + (n * 7) % 48, 100);
            for (int b = 0; b < blocks; ++b) {
                patch.process(kBlock, l.data(), r.data());
                for (int i = 0; i < kBlock; ++i)
                    peak = std::max(peak, std::fabs(l[static_cast<std::size_t>(i)]));
            }
            fewestSounding = std::min(fewestSounding, patch.activeVoices());
            for (int n = 0; n < kNotes; ++n)
                patch.noteOff(0, 36 + (n * 7) % 48);
            render(100);
        };
        long threadAllocations = -1, allocations = -1, faults = -1;
        onAudioThread([&] {
            // Prepared: every voice's modules have run their first block (a voice's
            // modules sleep until it first plays); the filter's task pool exists.
            chord(4);

            AudioPathWatch watch;
            chord(100);
            chord(100);
            threadAllocations = watch.threadAllocations();
            allocations = watch.allocations();
            faults = watch.faults();
        });
        EXPECT_GT(peak, 1e-3f);
        EXPECT_EQ(fewestSounding, kNotes);
        EXPECT_EQ(threadAllocations, 0);
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(faults, 0);
    }
}

// A host that sends the tempo every block, and a block that brings far more
// MIDI than the patch takes: the queues of the parts that rest and the block's
// MIDI stay in the room made when the patch was built, and past the room the
// mod wheel keeps its latest position.
TEST(RealTime, ATempoEveryBlockAndAFloodOfMessagesAllocateNothing)
{
    constexpr int kBlock = 64;
    ov25::instrument::InstrumentOptions options;
    options.voices = 8;
    ov25::instrument::InstrumentPatch patch(bundle(), ov25::instrument::defaultInstrumentSound(),
                                            gmpi_host::HostOptions{48000.0f, kBlock, true, true}, options);
    std::vector<float> l(kBlock), r(kBlock);
    auto render = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
            patch.process(kBlock, l.data(), r.data());
    };
    // One voice plays; the others rest, their parts not running.
    patch.noteOn(0, 60, 100);
    render(10);
    ASSERT_EQ(patch.activeVoices(), 1);

    counting_allocator::count = 0;
    counting_allocator::counting = true;
    for (int b = 0; b < 20000; ++b) {
        patch.setTempo(b % 2 == 0 ? 100.0f : 140.0f);
        patch.process(kBlock, l.data(), r.data());
    }
    const long tempoAllocations = counting_allocator::count.exchange(0);

    // All at one instant: a note, the mod wheel more times than a block takes,
    // and a second note past what it takes, which is dropped.
    patch.noteOff(0, 60);
    constexpr int kWheel = 100000;
    patch.noteOn(0, 48, 100);
    for (int i = 0; i < kWheel; ++i)
        patch.controller(0, 1, i % 128);
    patch.noteOn(0, 52, 100);
    patch.process(kBlock, l.data(), r.data());
    const int soundingAfterFlood = patch.activeVoices();
    // The next block takes its messages again.
    patch.noteOn(0, 55, 100);
    render(2);
    counting_allocator::counting = false;
    const long floodAllocations = counting_allocator::count.load();

    EXPECT_EQ(tempoAllocations, 0);
    EXPECT_EQ(floodAllocations, 0);
    // Only the note-on past the room is dropped: the wheel's moves past it
    // merge into its latest position.
    EXPECT_EQ(patch.droppedMidi(), 1);
    EXPECT_EQ(soundingAfterFlood, 2);  // 48, and 60 in its release
    EXPECT_EQ(patch.activeVoices(), 3);
}

// A block that brings a message for every place the patch keeps past its
// room: it takes kMidiTaken messages, in the room it made when it was built,
// and passes them on to every module without a module dropping one; what
// comes past that is dropped, each message counted.
TEST(RealTime, ABlockTakesAsManyMessagesAsItsRoomPromisesAndNoMore)
{
    using ov25::instrument::InstrumentPatch;
    constexpr int kBlock = 64;
    ov25::instrument::InstrumentOptions options;
    options.voices = 4;
    InstrumentPatch patch(bundle(), ov25::instrument::defaultInstrumentSound(),
                          gmpi_host::HostOptions{48000.0f, kBlock, true, true}, options);
    std::vector<float> l(kBlock), r(kBlock);
    patch.noteOn(0, 60, 100);
    for (int b = 0; b < 10; ++b)
        patch.process(kBlock, l.data(), r.data());

    constexpr int kPastThePlaces = 10;
    int sent = 0;
    auto send = [&](int status, int data1, int data2) {
        patch.midi(sent * kBlock / InstrumentPatch::kMidiTaken, static_cast<std::uint8_t>(status),
                   static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2));
        ++sent;
    };
    counting_allocator::count = 0;
    counting_allocator::counting = true;
    // The room: the mod wheel of channel 1.
    for (int i = 0; i < InstrumentPatch::kMidiPerBlock; ++i)
        send(0xB0, 1, i % 128);
    for (int channel = 0; channel < 16; ++channel) {
        // Every ending place: each key's release, 120, 121, 123-127 and, between
        // the pedal's first and latest press, the pedal up.
        for (int key = 0; key < 128; ++key)
            send(0x80 | channel, key, 0);
        for (const int number : {120, 121, 123, 124, 125, 126, 127})
            send(0xB0 | channel, number, 0);
        for (const int value : {127, 0, 127})
            send(0xB0 | channel, 64, value);
    }
    // The spare places: key pressure of channels 2 and 3, then kinds past them.
    for (int i = 0; i < InstrumentPatch::kContinuousPlaces + kPastThePlaces; ++i)
        send(0xA1 + i / 128, i % 128, 1);
    send(0x90, 64, 100);  // a note-on past the room
    patch.process(kBlock, l.data(), r.data());
    counting_allocator::counting = false;

    EXPECT_EQ(counting_allocator::count.load(), 0);
    EXPECT_EQ(sent - patch.droppedMidi(), InstrumentPatch::kMidiTaken);
    EXPECT_EQ(patch.droppedMidi(), kPastThePlaces + 1);
    for (gmpi_host::Module* m : patch.modules())
        EXPECT_EQ(m->droppedMidi(), 0);
}

// Blocks of 100,000 messages, as a flood of expression on every channel
// brings: bend, pressure, key pressure and controllers, and among them, far
// past the room of a block, the messages that end the sounding notes:
// note-offs, note-ons at velocity 0 and the sustain pedal rising in one
// block, all notes off in the next. Nothing allocates, every note ends, and
// only the note-ons past the room are dropped.
TEST(RealTime, BlocksOfAHundredThousandMessagesEndEveryNoteAndAllocateNothing)
{
    constexpr int kBlock = 64;
    constexpr int kNotes = 8;
    ov25::instrument::InstrumentOptions options;
    options.voices = 12;
    ov25::instrument::InstrumentPatch patch(bundle(), ov25::instrument::defaultInstrumentSound(),
                                            gmpi_host::HostOptions{48000.0f, kBlock, true, true}, options);
    std::vector<float> l(kBlock), r(kBlock);
    for (int n = 0; n < kNotes; ++n)
        patch.noteOn(0, 60 + n, 100, n);
    for (int b = 0; b < 10; ++b)
        patch.process(kBlock, l.data(), r.data());
    ASSERT_EQ(patch.activeVoices(), kNotes);

    constexpr int kMessages = 100000;
    constexpr int kRoom = ov25::instrument::InstrumentPatch::kMidiPerBlock;
    // Eighty kinds of expression, each of which the room of a block takes
    // before it is full.
    auto expression = [&](int offset, int i) {
        const int channel = i % 16;
        switch ((i / 16) % 5) {
        case 0: patch.pitchBend(offset, static_cast<float>(i % 200 - 100) / 100.0f, channel); break;
        case 1:
            patch.midi(offset, static_cast<std::uint8_t>(0xD0 | channel), static_cast<std::uint8_t>(i % 128));
            break;
        case 2:
            patch.midi(offset, static_cast<std::uint8_t>(0xA0 | channel), static_cast<std::uint8_t>(60 + channel % 8),
                       static_cast<std::uint8_t>(i % 128));
            break;
        case 3: patch.controller(offset, 74, i % 128, channel); break;
        default: patch.controller(offset, 1, i % 128, channel); break;
        }
    };
    // A block of kMessages: message i is `special(offset, i)` where that sends
    // one, else expression. Then three seconds for the releases and tails.
    // Answers the peak of the last block.
    auto flood = [&](auto special) {
        for (int i = 0; i < kMessages; ++i) {
            const int offset = i * kBlock / kMessages;
            if (!special(offset, i))
                expression(offset, i);
        }
        float peak = 0.0f;
        for (int b = 0; b < 48000 * 3 / kBlock; ++b) {
            patch.process(kBlock, l.data(), r.data());
            peak = 0.0f;
            for (int i = 0; i < kBlock; ++i)
                peak = std::max(
                    {peak, std::fabs(l[static_cast<std::size_t>(i)]), std::fabs(r[static_cast<std::size_t>(i)])});
        }
        return peak;
    };
    // A note-on past the room on a key of its own: dropped.
    auto noteOnPastTheRoom = [&](int offset, int i) {
        if (i % 25000 != 5000)
            return false;
        patch.noteOn(offset, 90 + i / 25000, 100, 3);
        return true;
    };

    counting_allocator::count = 0;
    counting_allocator::counting = true;
    // The pedal goes down first, holding every note released, and rises near
    // the end; each note ends in turn, even ones by note-off, odd ones by
    // note-on at velocity 0.
    const float peakAfterNoteOffs = flood([&](int offset, int i) {
        const int n = (i - 2 * kRoom) / 10000;
        if (i == 0)
            patch.controller(offset, 64, 127);
        else if (i == 95000)
            patch.controller(offset, 64, 0);
        else if (i >= 2 * kRoom && (i - 2 * kRoom) % 10000 == 0 && n < kNotes) {
            if (n % 2 == 0)
                patch.noteOff(offset, 60 + n, n);
            else
                patch.noteOn(offset, 60 + n, 0, n);
        } else
            return noteOnPastTheRoom(offset, i);
        return true;
    });
    const int soundingAfterNoteOffs = patch.activeVoices();
    // A note in the room, and all notes off on its channel near the end.
    const float peakAfterAllNotesOff = flood([&](int offset, int i) {
        if (i == 1)
            patch.noteOn(offset, 70, 100, 9);
        else if (i == 99000)
            patch.controller(offset, 123, 0, 9);
        else
            return noteOnPastTheRoom(offset, i);
        return true;
    });
    counting_allocator::counting = false;

    EXPECT_EQ(counting_allocator::count.load(), 0);
    EXPECT_EQ(soundingAfterNoteOffs, 0) << "a note still sounds three seconds after its note-off";
    EXPECT_LT(peakAfterNoteOffs, 1e-5f);
    EXPECT_EQ(patch.activeVoices(), 0) << "a note still sounds three seconds after all notes off";
    EXPECT_LT(peakAfterAllNotesOff, 1e-5f);
    EXPECT_EQ(patch.droppedMidi(), 2 * 4);
}
}  // namespace

#endif
