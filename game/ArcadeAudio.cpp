/*
 * Plays the game's sound on a worker thread. play pushes cues into a single-producer ring and
 * starts the worker when none runs. The worker opens an audio queue, allocates four buffers and
 * keeps refilling whichever ones the queue's callback has marked free. Before each refill it reads
 * the theme and drains the ring into the synth; it then renders 512 frames as clamped 16-bit
 * stereo and counts down the per-cue cooldowns. Any output failure latches `failed` until stop,
 * which joins the worker and discards pending cues.
 */
#include "game/ArcadeAudio.h"

#include "game/ArcadeSynth.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <system_error>

namespace vesk::arcade {

namespace {

// Samples are clamped to ±0.3 before scaling, so the loudest sample is 0.3 × 32767, truncated to
// 9830.
constexpr float outputLimit = 0.3f;
// The worker sleeps this long on each pass that finds no free buffer, instead of spinning.
constexpr auto idlePause = std::chrono::milliseconds(2);

// The queue hands back a played buffer: its flag says it may be filled again.
void bufferPlayed(void*, audioqueue::Queue&, audioqueue::Buffer* buffer)
{
    // This release store pairs with the acq_rel exchange in work, so the worker sees the buffer as
    // finished before it refills it.
    static_cast<std::atomic<bool>*>(buffer->userData)->store(true, std::memory_order_release);
}

std::int16_t toSample(float value)
{
    // Non-finite values become silence instead of reaching the integer conversion.
    if (!std::isfinite(value))
        return 0;
    return static_cast<std::int16_t>(std::clamp(value, -outputLimit, outputLimit) * 32767.0f);
}

}  // namespace

ArcadeAudio::ArcadeAudio() : ArcadeAudio(audioqueue::defaultFactory()) {}

ArcadeAudio::ArcadeAudio(audioqueue::Factory output) : output(std::move(output)) {}

ArcadeAudio::~ArcadeAudio() { stop(); }

bool ArcadeAudio::play(Cue cue)
{
    if (failed.load(std::memory_order_acquire))
        return false;
    if (!cueSpec(static_cast<std::int32_t>(cue)))
        return true;
    // The cue goes into the ring before a new worker starts, so that it sounds
    // in the worker's first buffer.
    const std::uint32_t write = writeIndex.load(std::memory_order_relaxed);
    const std::uint32_t read = readIndex.load(std::memory_order_acquire);
    // The unsigned difference stays correct when the indices wrap. Because 2^32 is a multiple of
    // 128, the slot sequence carries on unbroken across the wrap. A full ring drops the cue.
    if (write - read < ringSize) {
        ring[write % ringSize] = cue;
        writeIndex.store(write + 1, std::memory_order_release);
    }
    // stopping is cleared before the thread starts, so a worker started after stop does not exit
    // at once.
    if (!worker.joinable()) {
        stopping.store(false, std::memory_order_relaxed);
        try {
            worker = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // If the thread cannot be created, the failure latches like an output failure.
            failed.store(true, std::memory_order_release);
            return false;
        }
    }
    return true;
}

void ArcadeAudio::stop()
{
    // Set before the join so the worker's loops see it and return.
    stopping.store(true, std::memory_order_release);
    if (worker.joinable())
        worker.join();
    worker = std::thread();
    // The worker has been joined, so moving readIndex up to writeIndex discards pending cues
    // without racing a reader.
    readIndex.store(writeIndex.load(std::memory_order_relaxed), std::memory_order_release);
    // Cleared so that the next play tries the output again.
    failed.store(false, std::memory_order_release);
}

void ArcadeAudio::drain(ArcadeSynth& synth, std::int32_t (&cooldowns)[cueValueCount])
{
    const std::uint32_t write = writeIndex.load(std::memory_order_acquire);
    std::uint32_t read = readIndex.load(std::memory_order_relaxed);
    // Reads only up to the write index loaded with acquire above, so every slot it reads was fully
    // written.
    for (; read != write; ++read) {
        const std::int32_t value = static_cast<std::int32_t>(ring[read % ringSize]);
        const CueSpec* spec = cueSpec(value);
        // A cue still in its cooldown is consumed and dropped, not held back.
        if (!spec || cooldowns[value] > 0)
            continue;
        synth.queueEffect(spec->effectKind);
        // Counts output samples. For example, pieceMoved's 2200 samples at 48 kHz keep it quiet
        // for about 46 ms.
        cooldowns[value] = spec->cooldownSamples;
    }
    readIndex.store(read, std::memory_order_release);
}

void ArcadeAudio::work()
{
    std::unique_ptr<audioqueue::Queue> queue;
    audioqueue::Buffer* buffers[bufferCount] = {};
    // These flags are what the buffers' userData points to. shutDown stops and frees the queue
    // before they go out of scope.
    std::atomic<bool> bufferFree[bufferCount];
    std::int32_t cooldowns[cueValueCount] = {};
    ArcadeSynth synth;

    // Ends the worker: the echo memory goes first, then the queue.
    const auto shutDown = [&](bool failure) {
        synth.release();
        if (queue) {
            queue->stop(true);
            queue.reset();
        }
        if (failure)
            failed.store(true, std::memory_order_release);
    };

    // No factory, a factory error or a null queue all end the worker and latch `failed`.
    if (!output || output({outputRate, 2}, bufferPlayed, nullptr, queue) != audioqueue::noErr || !queue)
        return shutDown(true);
    for (int i = 0; i < bufferCount; ++i) {
        // Four bytes per frame: two channels of 16 bits.
        if (queue->allocateBuffer(bufferFrames * 4, &buffers[i]) != audioqueue::noErr || !buffers[i])
            return shutDown(true);
        buffers[i]->userData = &bufferFree[i];
        bufferFree[i].store(true, std::memory_order_relaxed);
    }
    if (!synth.prepare(outputRate))
        return shutDown(true);

    bool started = false;
    int filled = 0;
    while (!stopping.load(std::memory_order_acquire)) {
        bool anyFree = false;
        // stopping is checked per buffer, so stop need not wait for a full pass.
        for (int i = 0; i < bufferCount && !stopping.load(std::memory_order_acquire); ++i) {
            if (!bufferFree[i].exchange(false, std::memory_order_acq_rel))
                continue;
            anyFree = true;
            // Theme 0 or below gives row 0, theme 3 gives row 2, and theme 11 gives (11 − 1) % 10
            // = row 0 again.
            synth.setSoundSet((std::max(theme.load(std::memory_order_relaxed), 1) - 1) % soundSetCount);
            drain(synth, cooldowns);

            auto* samples = reinterpret_cast<std::int16_t*>(buffers[i]->data);
            for (int frame = 0; frame < bufferFrames; ++frame) {
                const auto [left, right] = synth.sampleStereo();
                samples[2 * frame] = toSample(left);
                samples[2 * frame + 1] = toSample(right);
                // Decremented once per frame, so each cooldown measures output samples.
                for (std::int32_t& cooldown : cooldowns)
                    if (cooldown > 0)
                        --cooldown;
            }
            buffers[i]->byteSize = bufferFrames * 4;
            if (queue->enqueueBuffer(buffers[i]) != audioqueue::noErr)
                return shutDown(true);
            ++filled;
        }
        // The first pass fills all four buffers, since all start free. Playback therefore starts
        // with four buffers queued and begins only once.
        if (!started && filled >= bufferCount) {
            if (queue->start() != audioqueue::noErr)
                return shutDown(true);
            started = true;
        }
        if (!anyFree)
            std::this_thread::sleep_for(idlePause);
    }
    shutDown(false);
}

}  // namespace vesk::arcade
