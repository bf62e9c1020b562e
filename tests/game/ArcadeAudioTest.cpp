// The game's sound player over a device the test drives by hand: the worker
// starts with the first cue, keeps four buffers queued, takes cues once per
// buffer with their cooldowns, drops what does not fit, and fails until
// stopped. One case plays through ALSA's "null" device in real time.

#include "game/ArcadeAudio.h"
#include "game/ArcadeSynth.h"
#include "platform/audio/ManualAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

using audioqueue::ManualAudioDevice;
using vesk::arcade::ArcadeAudio;
using vesk::arcade::Cue;
using namespace std::chrono_literals;

namespace {

constexpr int frames = ArcadeAudio::bufferFrames;
constexpr std::size_t bufferSamples = 2 * frames;

struct Start
{
    int buffer;
    int kind;
};

// What the player should enqueue: effects starting at the head of the given
// buffers, in one sound set, as 16-bit samples.
std::vector<std::int16_t> expected(int row, const std::vector<Start>& starts, int buffers)
{
    vesk::arcade::ArcadeSynth synth;
    EXPECT_TRUE(synth.prepare(48000.0));
    synth.setSoundSet(row);
    std::vector<std::int16_t> out;
    for (int b = 0; b < buffers; ++b) {
        for (const Start& start : starts)
            if (start.buffer == b)
                synth.queueEffect(start.kind);
        for (int i = 0; i < frames; ++i) {
            const auto [left, right] = synth.sampleStereo();
            out.push_back(static_cast<std::int16_t>(std::clamp(left, -0.3f, 0.3f) * 32767.0f));
            out.push_back(static_cast<std::int16_t>(std::clamp(right, -0.3f, 0.3f) * 32767.0f));
        }
    }
    return out;
}

class Player : public ::testing::Test
{
protected:
    ManualAudioDevice device;
    ArcadeAudio audio{device.factory()};
    int warmBuffer = -1;  // where the first cue landed

    // Starts the worker with a gameStart cue and waits for its four buffers;
    // the cue sounds in the first.
    void startWorker()
    {
        ASSERT_TRUE(audio.play(Cue::gameStart));
        ASSERT_TRUE(device.waitForEnqueued(4, 5s));
        const std::vector<std::int16_t> first = device.samples();
        for (int b = 0; b < 4 && warmBuffer < 0; ++b)
            if (first == expected(0, {{b, 3}}, 4))
                warmBuffer = b;
        ASSERT_EQ(warmBuffer, 0) << "the first cue sounds in the first buffer";
        // The queue starts once the four buffers are in.
        for (int i = 0; i < 5000 && !device.started(); ++i)
            std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(device.started());
        EXPECT_EQ(device.enqueued(), 4u) << "no buffer comes back until one has played";
    }

    // One buffer plays; the worker fills it again.
    void playOne()
    {
        const std::size_t before = device.enqueued();
        ASSERT_TRUE(device.playOldest());
        ASSERT_TRUE(device.waitForEnqueued(before + 1, 5s));
    }
};

}  // namespace

TEST_F(Player, CuesAreTakenOncePerBufferWithTheirCooldowns)
{
    startWorker();
    // Buffer 4: two pieceMoved in one drain sound once; buffer 5: another
    // pieceMoved 512 frames later is still within its 2200-frame cooldown.
    ASSERT_TRUE(audio.play(Cue::pieceMoved));
    ASSERT_TRUE(audio.play(Cue::pieceMoved));
    playOne();
    ASSERT_TRUE(audio.play(Cue::pieceMoved));
    // Buffer 6: pieceRotated; buffer 7: pieceRotated again, 512 frames later,
    // past its 500-frame cooldown.
    playOne();
    ASSERT_TRUE(audio.play(Cue::pieceRotated));
    playOne();
    ASSERT_TRUE(audio.play(Cue::pieceRotated));
    playOne();
    // Buffer 8: pieceMoved 4 x 512 frames after buffer 4 is still cooling
    // down; in buffer 9, 2560 frames after, it sounds.
    ASSERT_TRUE(audio.play(Cue::pieceMoved));
    playOne();
    ASSERT_TRUE(audio.play(Cue::pieceMoved));
    playOne();
    EXPECT_EQ(device.samples(), expected(0, {{warmBuffer, 3}, {4, 0}, {6, 13}, {7, 13}, {9, 0}}, 10));
}

TEST_F(Player, AFullRingDropsTheCueAndStillAnswersTrue)
{
    startWorker();
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(audio.play(Cue::pieceMoved));
    EXPECT_TRUE(audio.play(Cue::fourLinesCleared)) << "the 129th cue";
    playOne();
    // The ring has room again.
    ASSERT_TRUE(audio.play(Cue::levelUp));
    playOne();
    EXPECT_EQ(device.samples(), expected(0, {{warmBuffer, 3}, {4, 0}, {5, 7}}, 6));
}

TEST_F(Player, ValuesThatAreNotCuesAreDropped)
{
    for (int value : {1, 2, 3, 5, 14, 18, 20, 21, 22, 255, -1, 0x7FFFFFFF})
        EXPECT_TRUE(audio.play(static_cast<Cue>(value))) << value;
    EXPECT_EQ(device.queuesMade(), 0) << "nothing to play starts nothing";

    startWorker();
    for (int value : {22, -1, 1000000})
        EXPECT_TRUE(audio.play(static_cast<Cue>(value)));
    playOne();
    EXPECT_EQ(device.samples(), expected(0, {{warmBuffer, 3}}, 5));
}

TEST_F(Player, SoundSetsWrapAroundTen)
{
    for (const auto& [theme, row] :
         {std::pair{0, 0}, std::pair{-7, 0}, std::pair{11, 0}, std::pair{10, 9}, std::pair{4, 3}}) {
        SCOPED_TRACE(testing::Message() << "theme " << theme);
        ManualAudioDevice fresh;
        ArcadeAudio player(fresh.factory());
        player.theme = theme;
        ASSERT_TRUE(player.play(Cue::soundOn));
        ASSERT_TRUE(fresh.waitForEnqueued(4, 5s));
        EXPECT_EQ(fresh.samples(), expected(row, {{0, 13}}, 4));
    }
}

TEST_F(Player, StopEndsTheWorkerAndTheNextCueStartsAfresh)
{
    startWorker();
    ASSERT_TRUE(audio.play(Cue::linesCleared));
    audio.stop();
    EXPECT_EQ(device.queuesLive(), 0);
    EXPECT_FALSE(device.started());

    // Pending cues were dropped; a new worker starts silent, echo and all.
    const std::size_t before = device.enqueued();
    ASSERT_TRUE(audio.play(Cue::pieceHeld));
    ASSERT_TRUE(device.waitForEnqueued(before + 4, 5s));
    EXPECT_EQ(device.queuesMade(), 2);
    const std::vector<std::int16_t> all = device.samples();
    const std::vector<std::int16_t> fresh(all.begin() + static_cast<long>(before * bufferSamples), all.end());
    EXPECT_EQ(fresh, expected(0, {{0, 12}}, 4));
}

TEST_F(Player, AFailedOutputRefusesCuesUntilStopped)
{
    for (const auto step : {ManualAudioDevice::Step::create, ManualAudioDevice::Step::allocate,
                            ManualAudioDevice::Step::enqueue, ManualAudioDevice::Step::start}) {
        SCOPED_TRACE(static_cast<int>(step));
        device.fail(step, -5);
        // The failure is the worker's: play answers false once it has ended.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (audio.play(Cue::pieceLocked) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_FALSE(audio.play(Cue::pieceLocked));
        EXPECT_EQ(device.queuesLive(), 0) << "a failed worker disposes of its queue";
        device.clearFailures();
        EXPECT_FALSE(audio.play(Cue::pieceLocked)) << "still failed until stop";

        audio.stop();
        const std::size_t before = device.enqueued();
        EXPECT_TRUE(audio.play(Cue::pieceLocked));
        EXPECT_TRUE(device.waitForEnqueued(before + 4, 5s));
        audio.stop();
    }
}

namespace {

// Counts the buffers a real queue is given.
class CountingQueue final : public audioqueue::Queue
{
public:
    CountingQueue(std::unique_ptr<audioqueue::Queue> inner, std::atomic<int>& count)
        : inner(std::move(inner)), count(count)
    {}
    audioqueue::Status allocateBuffer(std::uint32_t bytes, audioqueue::Buffer** buffer) override
    {
        return inner->allocateBuffer(bytes, buffer);
    }
    audioqueue::Status enqueueBuffer(audioqueue::Buffer* buffer) override
    {
        const audioqueue::Status status = inner->enqueueBuffer(buffer);
        if (status == audioqueue::noErr)
            ++count;
        return status;
    }
    audioqueue::Status start() override { return inner->start(); }
    audioqueue::Status stop(bool immediate) override { return inner->stop(immediate); }

private:
    std::unique_ptr<audioqueue::Queue> inner;
    std::atomic<int>& count;
};

}  // namespace

TEST(ArcadeAudioOnAlsa, TheNullDeviceIsPlayedInRealTimeFourBuffersAhead)
{
    std::atomic<int> enqueued{0};
    audioqueue::Factory alsa = audioqueue::alsaFactory("null");
    ArcadeAudio audio([&](const audioqueue::Format& format, audioqueue::OutputCallback callback, void* user,
                          std::unique_ptr<audioqueue::Queue>& queue) {
        std::unique_ptr<audioqueue::Queue> inner;
        const audioqueue::Status status = alsa(format, callback, user, inner);
        if (status == audioqueue::noErr)
            queue = std::make_unique<CountingQueue>(std::move(inner), enqueued);
        return status;
    });

    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(audio.play(Cue::fourLinesCleared));
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(10ms);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const int count = enqueued.load();
        // The device takes data at once; the worker may still be no more than
        // four buffers ahead of the clock (one more for the reading's delay).
        ASSERT_LE(count, elapsed * 48000.0 / frames + 5) << "after " << elapsed << " s";
    }
    // And it keeps going past its first four buffers. No rate is asked of it here:
    // a busy machine (or a sanitizer) may slow the worker down, never stop it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (enqueued.load() < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(enqueued.load(), 8);
    EXPECT_TRUE(audio.play(Cue::gameOver)) << "the device did not fail";
    audio.stop();
}
