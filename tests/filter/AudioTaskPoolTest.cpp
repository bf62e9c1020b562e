#include "modules/voice/AudioTaskPool.h"
#include "modules/shared/FloatingPointMode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

// Suites named *Threaded start threads; they are the ones to run under
// ThreadSanitizer (ORVANE2_TSAN) together with the rest of the "filter" label.

namespace {

TEST(AudioTaskPool, WorkerCountFollowsTheHardwareThreads)
{
    struct Case
    {
        unsigned int hardwareThreads;
        unsigned int workers;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2},  {4, 3},  {5, 4},
                          {6, 5}, {7, 6}, {8, 6}, {16, 6}, {64, 6}, {4294967295u, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardwareThreads);
        EXPECT_EQ(ov25::audioTaskWorkerCount(c.hardwareThreads), c.workers);
    }
}

void countTask(void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(1, std::memory_order_relaxed); }

TEST(AudioTaskPool, RingRefusesTheTaskAfterTwoHundredFiftySix)
{
    ov25::AudioTaskPool pool(0);
    EXPECT_FALSE(pool.hasWorkers());
    std::atomic<int> runs{0};
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(pool.tryPush(countTask, &runs)) << "push " << i;
    EXPECT_FALSE(pool.tryPush(countTask, &runs));
    EXPECT_TRUE(pool.tryRunOne());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(pool.tryPush(countTask, &runs));
    EXPECT_FALSE(pool.tryPush(countTask, &runs));
    while (pool.tryRunOne()) {
    }
    EXPECT_EQ(runs.load(), 257);
    EXPECT_FALSE(pool.tryRunOne());
}

// Taking leaves the queue as it was for everything else: only the oldest
// task is taken, only when it is the named function's, never run, and the
// rest still runs in order.
TEST(AudioTaskPool, TakesOnlyTheOldestTaskOfTheNamedFunction)
{
    ov25::AudioTaskPool pool(0);
    std::atomic<int> counted{0};
    std::atomic<int> other{0};
    const auto otherTask = [](void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(10); };
    int a = 1, b = 2;
    ASSERT_TRUE(pool.tryPush(countTask, &a));
    ASSERT_TRUE(pool.tryPush(countTask, &b));
    ASSERT_TRUE(pool.tryPush(otherTask, &other));
    ASSERT_TRUE(pool.tryPush(countTask, &counted));
    EXPECT_EQ(pool.queuedCount(), 4);

    void* taken = nullptr;
    EXPECT_FALSE(pool.tryTake(otherTask, taken));
    ASSERT_TRUE(pool.tryTake(countTask, taken));
    EXPECT_EQ(taken, &a);
    ASSERT_TRUE(pool.tryTake(countTask, taken));
    EXPECT_EQ(taken, &b);
    EXPECT_FALSE(pool.tryTake(countTask, taken));  // the oldest is now the other function's
    EXPECT_EQ(pool.queuedCount(), 2);
    EXPECT_EQ(a + b, 3);  // taken, not run

    EXPECT_TRUE(pool.tryRunOne());
    EXPECT_EQ(other.load(), 10);
    EXPECT_TRUE(pool.tryRunOne());
    EXPECT_EQ(counted.load(), 1);
    EXPECT_FALSE(pool.tryTake(countTask, taken));
    EXPECT_EQ(pool.queuedCount(), 0);
}

TEST(AudioTaskPool, EveryTaskRunsOnceInPushOrder)
{
    ov25::AudioTaskPool pool(0);
    struct Log
    {
        std::vector<int> order;
    } log;
    struct Entry
    {
        Log* log;
        int index;
        static void run(void* argument)
        {
            auto* e = static_cast<Entry*>(argument);
            e->log->order.push_back(e->index);
        }
    };
    std::vector<Entry> entries(1600);
    std::vector<int> expected;
    // 1000 one at a time, each run before the next push: positions run far
    // past the ring's 256 cells.
    int next = 0;
    for (; next < 1000; ++next) {
        entries[static_cast<std::size_t>(next)] = {&log, next};
        ASSERT_TRUE(pool.tryPush(Entry::run, &entries[static_cast<std::size_t>(next)]));
        ASSERT_TRUE(pool.tryRunOne());
        ASSERT_FALSE(pool.tryRunOne());
        expected.push_back(next);
    }
    // Then bursts and partial drains, so positions cross the last cell with
    // the ring partly full.
    while (next < 1600) {
        for (int i = 0; i < 150 && next < 1600; ++i, ++next) {
            entries[static_cast<std::size_t>(next)] = {&log, next};
            ASSERT_TRUE(pool.tryPush(Entry::run, &entries[static_cast<std::size_t>(next)]));
            expected.push_back(next);
        }
        for (int i = 0; i < 120; ++i)
            ASSERT_TRUE(pool.tryRunOne());
    }
    while (pool.tryRunOne()) {
    }
    EXPECT_EQ(log.order, expected);
}

TEST(AudioTaskPool, SharedWhileHeldAndRebuiltAfterRelease)
{
    std::weak_ptr<ov25::AudioTaskPool> first;
    {
        const std::shared_ptr<ov25::AudioTaskPool> a = ov25::sharedAudioTaskPool();
        const std::shared_ptr<ov25::AudioTaskPool> b = ov25::sharedAudioTaskPool();
        ASSERT_TRUE(a);
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(a->workerCount(), ov25::audioTaskWorkerCount(std::thread::hardware_concurrency()));
        first = a;
    }
    // The registry keeps no pool alive: the last holder's release destroyed it.
    EXPECT_TRUE(first.expired());
    const std::shared_ptr<ov25::AudioTaskPool> again = ov25::sharedAudioTaskPool();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->workerCount(), ov25::audioTaskWorkerCount(std::thread::hardware_concurrency()));
    EXPECT_EQ(again.use_count(), 1);
}

// Waits for a counter without hanging the suite if a wake-up is lost.
bool waitForCount(const std::atomic<int>& counter, int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (counter.load(std::memory_order_acquire) < expected) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(AudioTaskPoolThreaded, WorkersRunEveryTaskFromManyProducersExactlyOnce)
{
    ov25::AudioTaskPool pool(3);
    ASSERT_EQ(pool.workerCount(), 3u);
    constexpr int producers = 3;
    constexpr int perProducer = 4000;
    std::vector<std::atomic<int>> runs(producers * perProducer);
    struct Item
    {
        std::atomic<int>* counter;
        static void run(void* argument) { static_cast<Item*>(argument)->counter->fetch_add(1); }
    };
    std::vector<Item> items(runs.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].counter = &runs[i];

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                Item* item = &items[static_cast<std::size_t>(p * perProducer + i)];
                // A producer that finds the ring full helps, as the pipeline does.
                while (!pool.tryPush(Item::run, item))
                    pool.tryRunOne();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        while (runs[i].load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(runs[i].load(), 1) << "task " << i;
    }
}

// A worker that has just found the ring empty must not sleep through the next
// push: one task at a time, each awaited before the next is pushed.
TEST(AudioTaskPoolThreaded, PushAfterTheRingRanEmptyIsRunPromptly)
{
    ov25::AudioTaskPool pool(1);
    std::atomic<int> runs{0};
    for (int i = 1; i <= 2000; ++i) {
        ASSERT_TRUE(pool.tryPush(countTask, &runs));
        ASSERT_TRUE(waitForCount(runs, i)) << "task " << i << " was not run";
    }
}

// Workers that ran out of tasks look on for a short while, then block; a push
// must reach a blocked worker too, also while another worker is busy (a
// running task is no reason to leave the new one queued behind it).
TEST(AudioTaskPoolThreaded, PushReachesWorkersThatHaveGoneToSleep)
{
    ov25::AudioTaskPool pool(2);
    std::atomic<int> runs{0};
    for (int i = 1; i <= 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // long past the spin
        ASSERT_TRUE(pool.tryPush(countTask, &runs));
        ASSERT_TRUE(waitForCount(runs, i)) << "task " << i << " was not run";
    }
}

// A task that keeps its worker until released.
struct HeldTask
{
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    static void run(void* argument)
    {
        auto* self = static_cast<HeldTask*>(argument);
        self->started.store(true, std::memory_order_release);
        while (!self->release.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
};

// Declared after the pool: lets the held task go before the pool joins its workers.
struct ReleaseOnExit
{
    HeldTask& held;
    ~ReleaseOnExit() { held.release.store(true, std::memory_order_release); }
};

TEST(AudioTaskPoolThreaded, TaskQueuedWhileAnotherRunsGoesToAnIdleWorker)
{
    // Asleep: the other worker blocked long before the push.
    {
        HeldTask held;
        std::atomic<int> runs{0};
        ov25::AudioTaskPool pool(2);
        const ReleaseOnExit releaser{held};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(pool.tryPush(HeldTask::run, &held));
        while (!held.started.load(std::memory_order_acquire))
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(pool.tryPush(countTask, &runs));
        EXPECT_TRUE(waitForCount(runs, 1));
    }
    // Back to back, right after a task, while the worker that ran it still
    // looks for work and the other sleeps: whoever takes the held task leaves
    // the next one to the other worker.
    for (int round = 0; round < 100; ++round) {
        HeldTask held;
        std::atomic<int> runs{0};
        ov25::AudioTaskPool pool(2);
        const ReleaseOnExit releaser{held};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(pool.tryPush(countTask, &runs));
        ASSERT_TRUE(waitForCount(runs, 1));
        ASSERT_TRUE(pool.tryPush(HeldTask::run, &held));
        ASSERT_TRUE(pool.tryPush(countTask, &runs));
        ASSERT_TRUE(waitForCount(runs, 2)) << "round " << round;
    }
}

TEST(AudioTaskPoolThreaded, DestructionJoinsWaitingWorkersAndRunsWhatIsQueued)
{
    std::atomic<int> runs{0};
    {
        ov25::AudioTaskPool pool(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let them fall asleep
    }
    {
        ov25::AudioTaskPool pool(2);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(pool.tryPush(countTask, &runs));
    }
    // Workers look at the stop flag only once the ring is empty.
    EXPECT_EQ(runs.load(), 100);
}

TEST(ScopedFlushDenormals, FlushesWhileAliveAndRestoresAfter)
{
    volatile float tiny = std::numeric_limits<float>::min();
    volatile float half = 0.5f;
    {
        ov25::ScopedFlushDenormals guard;
        EXPECT_EQ(tiny * half, 0.0f);
        volatile float subnormal = std::numeric_limits<float>::denorm_min();
        EXPECT_EQ(subnormal + 0.0f, 0.0f);  // read as zero
    }
    EXPECT_GT(tiny * half, 0.0f);
    std::thread worker([&] {
        // A fresh thread starts with the default mode.
        EXPECT_GT(tiny * half, 0.0f);
    });
    worker.join();
}

}  // namespace
