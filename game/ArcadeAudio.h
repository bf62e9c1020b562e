#pragma once

#include "game/ArcadeCue.h"
#include "platform/audio/AudioQueue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace vesk::arcade {

// The game's sound player. The GUI thread queues cues through a lock-free
// ring; a worker thread, started by the first cue, turns them into effects,
// renders them 512 frames at a time with an ArcadeSynth and feeds an audio
// queue at 48 kHz, 16-bit stereo, keeping four buffers in flight.
//
// GUI thread: play, stop, the destructor and writes of `theme`.
class ArcadeAudio
{
public:
    static constexpr std::uint32_t ringSize = 128;
    static constexpr int bufferCount = 4;
    static constexpr int bufferFrames = 512;
    static constexpr double outputRate = 48000.0;

    // Plays through the process-wide default output, as it is now.
    ArcadeAudio();
    // Plays through queues that `output` makes.
    explicit ArcadeAudio(audioqueue::Factory output);
    ~ArcadeAudio();
    ArcadeAudio(const ArcadeAudio&) = delete;
    ArcadeAudio& operator=(const ArcadeAudio&) = delete;

    // Queues a cue, starting the worker when none runs. False when sound is
    // unavailable (the output failed; `stop` clears that). A full ring or a
    // value that is not a cue drops the cue and still answers true.
    bool play(Cue cue);
    // Ends the worker and drops pending cues; the next `play` starts afresh.
    void stop();

    // The sound set, 1..10 (0 or below plays set 1, 11 set 1 again); read by
    // the worker once per buffer.
    std::atomic<int> theme{1};

private:
    void work();
    // Moves waiting cues into the synthesiser, honouring each cue's cooldown.
    void drain(class ArcadeSynth& synth, std::int32_t (&cooldowns)[cueValueCount]);

    audioqueue::Factory output;
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<bool> failed{false};
    std::atomic<std::uint32_t> readIndex{0};
    std::atomic<std::uint32_t> writeIndex{0};
    std::array<Cue, ringSize> ring{};
};

}  // namespace vesk::arcade
