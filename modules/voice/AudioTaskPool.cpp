#include "modules/voice/AudioTaskPool.h"

#include "modules/shared/FloatingPointMode.h"

#include <chrono>
#include <mutex>

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace ov25 {

namespace {

// How long the worker that ran out of tasks last keeps looking before it
// blocks in the kernel. Slots of consecutive voices are published a few tens
// of microseconds apart; a worker still looking takes the next one without the
// audio thread paying for a wake-up.
constexpr auto idleSpin = std::chrono::microseconds(50);

// Stack a task may need below the worker loop, touched once when the worker
// starts: a worker that runs its first grouped filter slot long after the
// others must not fault a fresh stack page in the middle of a block.
constexpr std::size_t stackReserve = 128 * 1024;

[[gnu::noinline]] void touchStack() noexcept
{
    unsigned char reserve[stackReserve];
    for (std::size_t i = 0; i < stackReserve; i += 256)
        reserve[i] = 0;
    // Keeps the stores: the compiler must assume the asm reads the array.
    asm volatile("" : : "r"(reserve) : "memory");
}

inline void spinPause() noexcept
{
#if defined(__SSE2__) || defined(__x86_64__)
    _mm_pause();
#endif
}

}  // namespace

AudioTaskPool::AudioTaskPool(unsigned int workerCount)
{
    for (int i = 0; i < ringSize; ++i) {
        ring[i].function.store(nullptr, std::memory_order_relaxed);
        ring[i].argument.store(nullptr, std::memory_order_relaxed);
        ring[i].sequence.store(i, std::memory_order_release);
    }
    try {
        workers.reserve(workerCount);
        for (unsigned int i = 0; i < workerCount; ++i)
            workers.emplace_back([this] { workerLoop(); });
    } catch (...) {
        // The thread library refused a thread, or memory ran out: work with the
        // workers already started.
    }
}

AudioTaskPool::~AudioTaskPool()
{
    stopFlag.store(true, std::memory_order_seq_cst);
    wakeCounter.fetch_add(1, std::memory_order_seq_cst);
    wakeCounter.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

bool AudioTaskPool::tryPush(TaskFunction function, void* argument) noexcept
{
    std::int64_t position = enqueuePosition.load(std::memory_order_relaxed);
    for (;;) {
        TaskCell& cell = ring[position & (ringSize - 1)];
        const std::int64_t sequence = cell.sequence.load(std::memory_order_acquire);
        const std::int64_t difference = sequence - position;
        if (difference == 0) {
            if (enqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.function.store(function, std::memory_order_relaxed);
                cell.argument.store(argument, std::memory_order_relaxed);
                cell.sequence.store(position + 1, std::memory_order_release);
                wakeForTask();
                return true;
            }
            // The failed exchange loaded the current position: retry its cell.
        } else if (difference < 0) {
            return false;
        } else {
            position = enqueuePosition.load(std::memory_order_relaxed);
        }
    }
}

bool AudioTaskPool::takeOldest(TaskFunction only, TaskFunction& function, void*& argument) noexcept
{
    std::int64_t position = dequeuePosition.load(std::memory_order_relaxed);
    for (;;) {
        TaskCell& cell = ring[position & (ringSize - 1)];
        const std::int64_t sequence = cell.sequence.load(std::memory_order_acquire);
        const std::int64_t difference = sequence - (position + 1);
        if (difference == 0) {
            // Read before owning the cell: if another consumer takes it first,
            // the exchange below fails and what was read is dropped.
            const TaskFunction queued = cell.function.load(std::memory_order_relaxed);
            if (only != nullptr && queued != only)
                return false;
            void* const taken = cell.argument.load(std::memory_order_relaxed);
            if (dequeuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.sequence.store(position + ringSize, std::memory_order_release);
                function = queued;
                argument = taken;
                return true;
            }
        } else if (difference < 0) {
            return false;
        } else {
            position = dequeuePosition.load(std::memory_order_relaxed);
        }
    }
}

bool AudioTaskPool::tryRunOne() noexcept
{
    TaskFunction function = nullptr;
    void* argument = nullptr;
    if (!takeOldest(nullptr, function, argument))
        return false;
    function(argument);
    return true;
}

bool AudioTaskPool::tryTake(TaskFunction function, void*& argument) noexcept
{
    TaskFunction taken = nullptr;
    return takeOldest(function, taken, argument);
}

void AudioTaskPool::wakeForTask() noexcept
{
    // Sequentially consistent, against the worker's change of state followed
    // by its look at the counter (waitForPush): either the worker sees this
    // increment and does not block, or this sees the worker blocking and wakes
    // it.
    wakeCounter.fetch_add(1, std::memory_order_seq_cst);
    if (spinningWorkers.load(std::memory_order_seq_cst) == 0 && sleepingWorkers.load(std::memory_order_seq_cst) > 0)
        wakeCounter.notify_one();
}

void AudioTaskPool::waitForPush(std::uint32_t observed) noexcept
{
    // One worker at a time looks on (one is enough to take the next task
    // without a wake-up); the others block at once.
    if (spinningWorkers.fetch_add(1, std::memory_order_seq_cst) == 0) {
        const auto until = std::chrono::steady_clock::now() + idleSpin;
        for (int turn = 1;; ++turn) {
            if (wakeCounter.load(std::memory_order_acquire) != observed) {
                spinningWorkers.fetch_sub(1, std::memory_order_seq_cst);
                return;
            }
            spinPause();
            if (turn % 64 == 0 && std::chrono::steady_clock::now() >= until)
                break;
        }
    }
    // Counted as sleeping before it stops counting as spinning, so a push in
    // between sees one or the other; then the counter is looked at again.
    sleepingWorkers.fetch_add(1, std::memory_order_seq_cst);
    spinningWorkers.fetch_sub(1, std::memory_order_seq_cst);
    if (wakeCounter.load(std::memory_order_seq_cst) == observed)
        wakeCounter.wait(observed, std::memory_order_acquire);
    sleepingWorkers.fetch_sub(1, std::memory_order_seq_cst);
}

void AudioTaskPool::workerLoop() noexcept
{
    touchStack();
    ScopedFlushDenormals noDenormals;
    for (;;) {
        // Reading the counter before looking at the ring closes the race with a
        // push that lands after the ring was found empty: that push has moved
        // the counter, so the wait below returns at once.
        const std::uint32_t observed = wakeCounter.load(std::memory_order_acquire);
        TaskFunction function = nullptr;
        void* argument = nullptr;
        if (takeOldest(nullptr, function, argument)) {
            // More queued and nobody looking: another worker takes it, so that
            // a worker the audio thread did not wake still adds to the work.
            if (queuedCount() > 0)
                wakeForTask();
            function(argument);
            continue;
        }
        if (stopFlag.load(std::memory_order_acquire))
            return;
        waitForPush(observed);
    }
}

unsigned int audioTaskWorkerCount(unsigned int hardwareThreads) noexcept
{
    if (hardwareThreads < 2)
        return 0;
    return hardwareThreads - 1 < 6 ? hardwareThreads - 1 : 6;
}

std::shared_ptr<AudioTaskPool> sharedAudioTaskPool()
{
    static std::mutex mutex;
    static std::weak_ptr<AudioTaskPool> existing;

    std::lock_guard<std::mutex> lock(mutex);
    if (std::shared_ptr<AudioTaskPool> pool = existing.lock())
        return pool;
    auto pool = std::make_shared<AudioTaskPool>(audioTaskWorkerCount(std::thread::hardware_concurrency()));
    existing = pool;
    return pool;
}

}  // namespace ov25
