// An audio queue on an ALSA playback device. The device is opened
// non-blocking with 512-frame periods; the queue's own thread writes the
// queued buffers into it as room appears, recovers from underruns, and hands
// a buffer back once the device has taken all of it and the clock says it
// has played. The clock matters for devices that take data faster than real
// time (the "null" device): the caller can then be no further ahead of the
// clock than the buffers it owns. Any other device error fails the queue:
// every queued buffer is handed back and later calls answer the error.

#include "platform/audio/AudioQueue.h"
#include "platform/audio/BufferPool.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace audioqueue {

namespace {

// Requested period and buffer sizes in frames; the device may choose nearby values. Example: at
// 48000 Hz, 512 frames last about 10.7 ms and the four-period buffer about 42.7 ms.
constexpr snd_pcm_uframes_t periodFrames = 512;
constexpr snd_pcm_uframes_t bufferFrames = 4 * periodFrames;
// How often the queue's thread retries while the device is full.
constexpr auto devicePoll = std::chrono::milliseconds(2);

using Clock = std::chrono::steady_clock;

// Each step runs only if every earlier one succeeded, so the first ALSA error, a negative number,
// is the one returned; hardware parameters are committed before the software ones are read.
Status configure(snd_pcm_t* pcm, const Format& format)
{
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int error = snd_pcm_hw_params_any(pcm, hw);
    if (error >= 0)
        error = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (error >= 0)
        error = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16);
    if (error >= 0)
        error = snd_pcm_hw_params_set_channels(pcm, hw, format.channels);
    // Lets ALSA resample when the hardware lacks the requested rate.
    if (error >= 0)
        error = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
    if (error >= 0)
        error = snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(format.sampleRate), 0);
    // period and buffer carry the requested sizes in and the device's choices out.
    snd_pcm_uframes_t period = periodFrames;
    snd_pcm_uframes_t buffer = bufferFrames;
    if (error >= 0)
        error = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    if (error >= 0)
        error = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (error >= 0)
        error = snd_pcm_hw_params(pcm, hw);
    if (error < 0)
        return error;

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    error = snd_pcm_sw_params_current(pcm, sw);
    // Playback starts once one chosen period has been written, and the device counts as writable
    // again when a period of room is free.
    if (error >= 0)
        error = snd_pcm_sw_params_set_start_threshold(pcm, sw, period);
    if (error >= 0)
        error = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if (error >= 0)
        error = snd_pcm_sw_params(pcm, sw);
    return error < 0 ? error : noErr;
}

class AlsaQueue final : public Queue
{
public:
    // frameBytes is two bytes per 16-bit sample times the channels, e.g. 4 for stereo. The thread
    // starts in the body, once every member it reads is constructed.
    AlsaQueue(snd_pcm_t* pcm, const Format& format, OutputCallback callback, void* user)
        : pcm(pcm), rate(format.sampleRate), frameBytes(2 * format.channels), callback(callback), user(user)
    {
        thread = std::thread([this] { run(); });
    }

    // quit is set under the lock so run sees it; the thread is joined before the device is dropped
    // and closed because run writes to it. Buffers still pending are not handed back.
    ~AlsaQueue() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
        snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
    }

    Status allocateBuffer(std::uint32_t bytes, Buffer** buffer) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The pool is guarded by the same mutex as the owns() check in enqueueBuffer.
        return buffers.allocate(bytes, buffer);
    }

    Status enqueueBuffer(Buffer* buffer) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (failure != noErr)
            return failure;
        // Refuses a buffer that is not whole frames or did not come from this queue's pool; a
        // failed queue answers its error first.
        if (!buffer || buffer->byteSize > buffer->capacity || buffer->byteSize % frameBytes != 0
            || !buffers.owns(buffer))
            return errInvalidParameter;
        // Each endFrame is the running total of frames queued. Example: at 48000 Hz stereo, two
        // 4096-byte buffers of 1024 frames end at 1024 and 2048, due back about 21.3 ms and 42.7
        // ms after start.
        queuedFrames += buffer->byteSize / frameBytes;
        pending.push_back({buffer, 0, queuedFrames});
        wake.notify_all();
        return noErr;
    }

    Status start() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (failure != noErr)
            return failure;
        // A repeated start keeps the first start time, so the end frames already counted stay
        // valid.
        if (!started) {
            started = true;
            startTime = Clock::now();
        }
        wake.notify_all();
        return noErr;
    }

    Status stop(bool) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Drops pending buffers without handing them back and restarts the frame count; drop then
        // prepare leaves the device ready for new writes. The answer is the queue's failure, if
        // any.
        started = false;
        pending.clear();
        written = 0;
        queuedFrames = 0;
        snd_pcm_drop(pcm);
        snd_pcm_prepare(pcm);
        return failure;
    }

private:
    struct Entry
    {
        Buffer* buffer;
        std::uint32_t offset;    // bytes already in the device
        std::uint64_t endFrame;  // where it ends, counted from the start
    };

    // Writes what the device takes; false when it is full for now.
    bool writePending()
    {
        while (written < pending.size()) {
            Entry& entry = pending[written];
            const snd_pcm_uframes_t frames = (entry.buffer->byteSize - entry.offset) / frameBytes;
            const snd_pcm_sframes_t n =
                frames == 0 ? 0 : snd_pcm_writei(pcm, entry.buffer->data + entry.offset, frames);
            if (n >= 0) {
                entry.offset += static_cast<std::uint32_t>(n) * frameBytes;
                // A short write means the device is full; the offset keeps where the next write
                // resumes.
                if (static_cast<snd_pcm_uframes_t>(n) < frames)
                    return false;
                ++written;
            } else if (n == -EAGAIN) {
                return false;
            } else if (n == -EPIPE || n == -ESTRPIPE || n == -EINTR) {
                // An underrun, a suspend or an interrupted call is recovered silently and the same
                // entry tried again; a failed recovery fails the queue.
                const int recovered = snd_pcm_recover(pcm, static_cast<int>(n), 1);
                if (recovered < 0) {
                    fail(recovered);
                    return true;
                }
            } else {
                fail(static_cast<Status>(n));
                return true;
            }
        }
        return true;
    }

    void fail(Status error)
    {
        // Every entry counts as written, so run hands all of them back on its next pass.
        failure = error;
        written = pending.size();
        for (Entry& entry : pending)
            entry.endFrame = 0;  // handed back at once
    }

    Clock::time_point playedAt(std::uint64_t endFrame) const
    {
        // Example: endFrame 24000 at 48000 Hz is 0.5 s after startTime.
        return startTime
               + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(endFrame) / rate));
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!quit) {
            // Nothing to do before start, unless a failure has buffers to hand back.
            if (!started && failure == noErr) {
                wake.wait(lock);
                continue;
            }
            const bool roomLeft = failure != noErr || writePending();

            // Hand back what has played, oldest first.
            while (written > 0 && (failure != noErr || Clock::now() >= playedAt(pending.front().endFrame))) {
                Buffer* done = pending.front().buffer;
                pending.pop_front();
                --written;
                // Unlocked so the callback can enqueue the buffer again; stop or the destructor
                // may run meanwhile, hence the check after relocking.
                lock.unlock();
                callback(user, *this, done);
                lock.lock();
                if (quit || !started)
                    break;
            }
            if (quit)
                break;
            if (failure != noErr) {
                // After a failure the thread only waits for quit.
                wake.wait(lock);
                continue;
            }

            // Sleeps until the oldest written buffer is due, or at most devicePoll while the
            // device is full; with neither, until enqueueBuffer, start or the destructor notify.
            auto until = Clock::time_point::max();
            if (written > 0)
                until = playedAt(pending.front().endFrame);
            if (!roomLeft)
                until = std::min(until, Clock::now() + devicePoll);
            if (until == Clock::time_point::max())
                wake.wait(lock);
            else
                wake.wait_until(lock, until);
        }
    }

    snd_pcm_t* const pcm;
    const double rate;
    const std::uint32_t frameBytes;
    const OutputCallback callback;
    void* const user;

    std::mutex mutex;
    std::condition_variable wake;
    BufferPool buffers;
    std::deque<Entry> pending;
    std::size_t written = 0;  // entries at the front wholly in the device
    // Frames enqueued since creation or the last stop.
    std::uint64_t queuedFrames = 0;
    // Set by the first start after creation or a stop; every end frame is measured from it.
    Clock::time_point startTime;
    bool started = false;
    bool quit = false;
    Status failure = noErr;
    std::thread thread;
};

}  // namespace

Factory alsaFactory(std::string device)
{
    return
        [device](const Format& format, OutputCallback callback, void* user, std::unique_ptr<Queue>& queue) -> Status {
            // Written as a negated range so that a NaN rate is refused too.
            if (!callback || format.channels < 1 || format.channels > 8
                || !(format.sampleRate >= 8000.0 && format.sampleRate <= 192000.0))
                return errInvalidParameter;
            snd_pcm_t* pcm = nullptr;
            // Non-blocking, so a write answers -EAGAIN instead of waiting when the device is full.
            int error = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
            if (error < 0)
                return error;
            error = configure(pcm, format);
            if (error != noErr) {
                snd_pcm_close(pcm);
                return error;
            }
            try {
                queue = std::make_unique<AlsaQueue>(pcm, format, callback, user);
            } catch (...) {
                snd_pcm_close(pcm);
                return errUnavailable;
            }
            return noErr;
        };
}

}  // namespace audioqueue
