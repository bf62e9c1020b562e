#pragma once
// An audio device for tests and tools: queues made through its factory play
// nothing and hand a buffer back only when told to, so a test decides when
// each buffer has "played" and reads every sample enqueued. Any step of a
// queue's life can be made to fail.

#include "platform/audio/AudioQueue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace audioqueue {

class ManualAudioDevice
{
public:
    enum class Step
    {
        create,
        allocate,
        enqueue,
        start,
    };

    ManualAudioDevice();

    // Makes queues on this device.
    Factory factory() const;

    // Hands the oldest enqueued buffer of the live queue back to its owner,
    // as if it had played; false when there is none. The callback runs on the
    // calling thread, and a queue being disposed waits for it.
    bool playOldest();
    // Waits until `count` buffers have been enqueued in all.
    bool waitForEnqueued(std::size_t count, std::chrono::milliseconds timeout) const;

    std::size_t enqueued() const;               // buffers enqueued since the device was made
    std::size_t waiting() const;                // enqueued, not yet handed back
    std::vector<std::int16_t> samples() const;  // every sample enqueued, in order
    int queuesMade() const;
    int queuesLive() const;
    bool started() const;

    // Makes the step answer `status` until cleared.
    void fail(Step step, Status status);
    void clearFailures();

    struct State;

private:
    std::shared_ptr<State> state;
};

}  // namespace audioqueue
