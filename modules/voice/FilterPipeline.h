#pragma once

#include "modules/voice/AudioTaskPool.h"
#include "modules/voice/ParallelFilterCore.h"
#include "modules/voice/ParallelFilterSettings.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ov25 {

// Moves the Analog Filter's kernel off the host's audio thread. The audio
// thread copies its input streams into 64-sample slots and publishes each full
// slot to the shared task pool (or filters it itself when that is not
// possible); it reads every slot's output two slots later, so the signal is
// delayed by exactly 128 samples whichever thread ran the kernel. Settings
// changes travel with the samples as events stamped with their slot position.
class FilterPipeline
{
public:
    static constexpr int slotLength = 64;
    static constexpr int slotCount = 3;
    static constexpr int streamCount = ParallelFilterCore::streamCount;
    static constexpr int latencySamples = 2 * slotLength;

    struct SettingsEvent
    {
        std::int32_t offset = 0;  // sample position in the slot
        ParallelFilterSettings settings;
        bool reset = false;  // reset the kernel state at this position
    };

    struct Slot
    {
        FilterPipeline* owner = nullptr;
        std::int64_t sequence = 0;
        float inputs[streamCount][slotLength] = {};
        float outputs[2][slotLength] = {};
        // One event at most per stretch copied in, and every stretch holds a
        // sample, so a slot never needs more events than samples.
        SettingsEvent events[slotLength];
        std::int32_t eventCount = 0;
        std::int32_t sampleCount = slotLength;
    };

    // Shared by the pipeline and every running task, so that a task can still
    // wake waiters after the pipeline, seeing its work done, has gone away.
    struct Completion
    {
        std::atomic<std::int64_t> completed{-1};  // sequence of the last executed slot
        // Twice the slots published since the last restart, plus the busy bit
        // (bit 0) while a task of this pipeline is queued or running.
        std::atomic<std::int64_t> state{0};
    };

    FilterPipeline();
    // Waits until every published slot has been executed, then lets go of the pool.
    ~FilterPipeline();

    FilterPipeline(const FilterPipeline&) = delete;
    FilterPipeline& operator=(const FilterPipeline&) = delete;

    // Drains outstanding work, attaches the shared pool when usePool is set
    // (working inline if none can be had), prepares the kernel and restarts.
    // May allocate (the pool's first creation); call it off the hot path.
    void prepare(double sampleRate, bool usePool);
    // The same with a given pool, or none (an empty pointer).
    void prepare(double sampleRate, std::shared_ptr<AudioTaskPool> taskPool) noexcept;

    // The audio-thread entry: takes n samples of the eleven streams, gives n
    // samples of filtered output, 128 samples late.
    void process(const float* const* inputs, float* left, float* right, int n) noexcept;

    // Module switched off: drains, runs the partly filled slot so the kernel
    // state follows the samples it took in, and restarts.
    void idle() noexcept;

    // Returns once slot `sequence` has been executed, running queued pool
    // tasks (any pipeline's) while it waits.
    void waitFor(long long sequence) noexcept;

    // Audio thread: a published slot has not been executed yet.
    [[nodiscard]] bool slotInFlight() const noexcept
    {
        return completion->completed.load(std::memory_order_acquire) < lastPublished;
    }

    // Filters one slot; on whichever thread holds the busy bit.
    void execute(Slot& slot) noexcept;

    // The function published to the pool, with the pipeline as argument.
    static void task(void* pipeline) noexcept;

    // Written by the owner from the audio thread, between calls of process.
    ParallelFilterSettings currentSettings;
    bool settingsPending = true;
    bool resetPending = false;

private:
    void parkOrGroup() noexcept;
    bool filterParkedGroup() noexcept;
    static void runWithParked(FilterPipeline* own) noexcept;
    static void runGroup(FilterPipeline* const* group, int count) noexcept;
    static bool finishedSlot(Completion& done, std::int64_t sequence) noexcept;
    void runTaskLoop(Completion& done) noexcept;
    static void runTaskLoops(FilterPipeline* const* group, Completion* const* done, int count) noexcept;
    static void executeTogether(Slot* const* slots, int count) noexcept;
    void waitUntilIdle() noexcept;
    void restart() noexcept;

    ParallelFilterCore core;
    std::shared_ptr<AudioTaskPool> pool;
    Slot slots[slotCount];
    ParallelFilterSettings kernelSettings;  // written only by slot execution
    std::shared_ptr<Completion> completion;
    std::int32_t fillPosition = 0;
    std::int32_t slotIndex = 0;
    std::int64_t startedSlots = 0;
    std::int64_t lastPublished = -1;
};

}  // namespace ov25
