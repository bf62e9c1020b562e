/*
 * Implements the manual device. The device and every queue its factory makes share one State,
 * guarded by a single mutex. Enqueued samples are appended to the State's log, and the buffers
 * wait in the queue's own list until playOldest hands one back through the callback on the
 * caller's thread, with the mutex held. The newest queue made is the live one that playOldest and
 * waiting address. Any failure set for a step is answered before that step does anything.
 */
#include "platform/audio/ManualAudioDevice.h"

#include "platform/audio/BufferPool.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace audioqueue {

// Shared through shared_ptr, so the factory's closure and its queues keep it alive after the
// device object is gone.
struct ManualAudioDevice::State
{
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<Step, Status> failures;
    std::vector<std::int16_t> samples;
    // Counts buffers across all queues and is never reset, not even by stop.
    std::size_t enqueued = 0;
    int made = 0;
    int live = 0;
    bool started = false;
    // Replaced by each new queue; cleared only by the destructor of the queue it points at.
    class ManualQueue* queue = nullptr;  // the live one

    Status failureAt(Step step) const
    {
        const auto found = failures.find(step);
        return found == failures.end() ? noErr : found->second;
    }
};

class ManualQueue final : public Queue
{
public:
    ManualQueue(std::shared_ptr<ManualAudioDevice::State> state, OutputCallback callback, void* user)
        : state(std::move(state)), callback(callback), user(user)
    {}

    ~ManualQueue() override
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // An older queue replaced as live leaves the newer one's pointer and started flag alone.
        if (state->queue == this) {
            state->queue = nullptr;
            state->started = false;
        }
        --state->live;
        state->changed.notify_all();
    }

    Status allocateBuffer(std::uint32_t bytes, Buffer** buffer) override
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (const Status failure = state->failureAt(ManualAudioDevice::Step::allocate))
            return failure;
        return buffers.allocate(bytes, buffer);
    }

    Status enqueueBuffer(Buffer* buffer) override
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (const Status failure = state->failureAt(ManualAudioDevice::Step::enqueue))
            return failure;
        // Checks whole 16-bit samples, not whole frames, since no format is kept; e.g. 6 bytes
        // append 3 samples.
        if (!buffer || buffer->byteSize > buffer->capacity || buffer->byteSize % 2 != 0 || !buffers.owns(buffer))
            return errInvalidParameter;
        const std::size_t count = buffer->byteSize / 2;
        const std::size_t at = state->samples.size();
        state->samples.resize(at + count);
        std::memcpy(state->samples.data() + at, buffer->data, count * 2);
        queued.push_back(buffer);
        ++state->enqueued;
        state->changed.notify_all();
        return noErr;
    }

    Status start() override
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (const Status failure = state->failureAt(ManualAudioDevice::Step::start))
            return failure;
        state->started = true;
        return noErr;
    }

    Status stop(bool) override
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->started = false;
        // Drops queued buffers without handing them back; their samples stay in the log.
        queued.clear();
        return noErr;
    }

    // Called with the device's lock held.
    bool playOldest()
    {
        if (queued.empty())
            return false;
        Buffer* done = queued.front();
        queued.pop_front();
        // Runs with the mutex held, so the callback must not call a method here that locks that
        // same mutex.
        callback(user, *this, done);
        return true;
    }

    std::size_t waiting() const { return queued.size(); }

private:
    std::shared_ptr<ManualAudioDevice::State> state;
    OutputCallback callback;
    void* user;
    BufferPool buffers;
    std::deque<Buffer*> queued;
};

ManualAudioDevice::ManualAudioDevice() : state(std::make_shared<State>()) {}

Factory ManualAudioDevice::factory() const
{
    return
        [state = state](const Format&, OutputCallback callback, void* user, std::unique_ptr<Queue>& queue) -> Status {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (const Status failure = state->failureAt(Step::create))
                return failure;
            if (!callback)
                return errInvalidParameter;
            auto made = std::make_unique<ManualQueue>(state, callback, user);
            // Becomes the live queue even while an older one still exists.
            state->queue = made.get();
            ++state->made;
            ++state->live;
            queue = std::move(made);
            return noErr;
        };
}

bool ManualAudioDevice::playOldest()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->queue && state->queue->playOldest();
}

bool ManualAudioDevice::waitForEnqueued(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(state->mutex);
    // Answers false when the timeout passes before the count is reached.
    return state->changed.wait_for(lock, timeout, [&] { return state->enqueued >= count; });
}

std::size_t ManualAudioDevice::enqueued() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->enqueued;
}

std::size_t ManualAudioDevice::waiting() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->queue ? state->queue->waiting() : 0;
}

std::vector<std::int16_t> ManualAudioDevice::samples() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->samples;
}

int ManualAudioDevice::queuesMade() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->made;
}

int ManualAudioDevice::queuesLive() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->live;
}

bool ManualAudioDevice::started() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->started;
}

void ManualAudioDevice::fail(Step step, Status status)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->failures[step] = status;
}

void ManualAudioDevice::clearFailures()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->failures.clear();
}

}  // namespace audioqueue
