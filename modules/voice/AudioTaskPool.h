#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace ov25 {

// Process-wide pool of worker threads for short pieces of audio work. A task
// is a plain function pointer and one untyped argument, published through a
// bounded lock-free ring (multi-producer, multi-consumer, one sequence number
// per cell). Callers that find no workers or a full ring do the work
// themselves, so the pool only decides where work runs, never whether.
class alignas(64) AudioTaskPool
{
public:
    using TaskFunction = void (*)(void*);
    static constexpr int ringSize = 256;

    // Starts up to workerCount threads; a thread that cannot be started ends
    // the starting, and the pool keeps the ones already running (maybe none).
    explicit AudioTaskPool(unsigned int workerCount);
    // Stops the workers after the queue has drained and joins them.
    ~AudioTaskPool();

    AudioTaskPool(const AudioTaskPool&) = delete;
    AudioTaskPool& operator=(const AudioTaskPool&) = delete;

    bool hasWorkers() const noexcept { return !workers.empty(); }
    std::size_t workerCount() const noexcept { return workers.size(); }

    // Queues one task; false when the ring is full (the task is not queued).
    bool tryPush(TaskFunction function, void* argument) noexcept;
    // Takes one task and runs it on the calling thread; false when the ring is empty.
    bool tryRunOne() noexcept;

    // Takes the oldest queued task without running it, when it is a call of
    // `function`: its argument goes to `argument`. False when the ring is
    // empty or the oldest task is another function's.
    bool tryTake(TaskFunction function, void*& argument) noexcept;

    // Tasks queued and not yet taken (a snapshot; others may push or take).
    std::int64_t queuedCount() const noexcept
    {
        return enqueuePosition.load(std::memory_order_relaxed) - dequeuePosition.load(std::memory_order_relaxed);
    }

private:
    struct TaskCell
    {
        // p: free for the producer of position p; p + 1: holds that task;
        // p + 256 after its consumer read it.
        std::atomic<std::int64_t> sequence{0};
        // Atomic (relaxed) only so that a consumer may look at a cell before it
        // owns it; the sequence orders every access.
        std::atomic<TaskFunction> function{nullptr};
        std::atomic<void*> argument{nullptr};
    };

    // Takes the oldest queued task, when `only` is null or the task is a call
    // of `only`; the task's function and argument go to the last two.
    bool takeOldest(TaskFunction only, TaskFunction& function, void*& argument) noexcept;
    // Wakes one sleeping worker for a task just queued, unless a worker is
    // awake without work (it takes the task without the kernel's help).
    void wakeForTask() noexcept;
    // Returns once the wake counter differs from `observed`: a short spin, then
    // a blocking wait.
    void waitForPush(std::uint32_t observed) noexcept;
    void workerLoop() noexcept;

    TaskCell ring[ringSize];
    alignas(64) std::atomic<std::int64_t> enqueuePosition{0};
    alignas(64) std::atomic<std::int64_t> dequeuePosition{0};
    // Carries wake-ups only: incremented on every push (and by a worker that
    // hands queued work on to another) and once on stop.
    std::atomic<std::uint32_t> wakeCounter{0};
    std::atomic<bool> stopFlag{false};
    // Workers spinning on the wake counter, and workers in (or entering) the
    // blocking wait: a push needs the kernel only when none spins.
    std::atomic<std::int32_t> spinningWorkers{0};
    std::atomic<std::int32_t> sleepingWorkers{0};
    std::vector<std::thread> workers;
};

// Workers for a machine reporting the given number of hardware threads (0 when
// it cannot tell): none below two, else one fewer than the threads, at most six,
// so the host's own audio thread keeps a core.
unsigned int audioTaskWorkerCount(unsigned int hardwareThreads) noexcept;

// The one pool of the process, shared while anyone holds it; the last holder's
// release stops and joins its workers, and the next call builds a fresh pool.
// Throws what creating a pool throws (allocation failure).
std::shared_ptr<AudioTaskPool> sharedAudioTaskPool();

}  // namespace ov25
