#include "modules/voice/FilterPipeline.h"

#include "modules/shared/FloatingPointMode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace ov25 {

namespace {

// Pipelines without workers whose published slot waits to be filtered
// together with the next ones published (see parkOrGroup); null where free.
using Parking = std::array<std::atomic<FilterPipeline*>, ParallelFilterCore::maxTogether - 1>;

Parking& parkedPipelines() noexcept
{
    static Parking parked{};
    return parked;
}

}  // namespace

FilterPipeline::FilterPipeline() : completion(std::make_shared<Completion>())
{
    for (Slot& slot : slots)
        slot.owner = this;
}

FilterPipeline::~FilterPipeline()
{
    waitUntilIdle();
    completion.reset();
    pool.reset();
}

void FilterPipeline::prepare(double sampleRate, bool usePool)
{
    std::shared_ptr<AudioTaskPool> shared;
    if (usePool) {
        try {
            shared = sharedAudioTaskPool();
        } catch (...) {
            // No pool to be had: every slot is filtered on the audio thread.
        }
    }
    prepare(sampleRate, std::move(shared));
}

void FilterPipeline::prepare(double sampleRate, std::shared_ptr<AudioTaskPool> taskPool) noexcept
{
    waitUntilIdle();
    pool = std::move(taskPool);
    core.prepare(sampleRate);
    restart();
}

void FilterPipeline::restart() noexcept
{
    fillPosition = 0;
    slotIndex = 0;
    startedSlots = 0;
    lastPublished = -1;
    completion->completed.store(-1, std::memory_order_release);
    completion->state.store(0, std::memory_order_release);
    settingsPending = true;
    resetPending = false;
    for (Slot& slot : slots) {
        slot.eventCount = 0;
        slot.sampleCount = slotLength;
        std::fill(&slot.outputs[0][0], &slot.outputs[0][0] + 2 * slotLength, 0.0f);
    }
}

void FilterPipeline::waitUntilIdle() noexcept
{
    waitFor(lastPublished);
    Completion& done = *completion;
    for (;;) {
        const std::int64_t state = done.state.load(std::memory_order_acquire);
        if ((state & 1) == 0)
            return;
        done.state.wait(state, std::memory_order_acquire);
    }
}

void FilterPipeline::waitFor(long long sequence) noexcept
{
    Completion& done = *completion;
    for (;;) {
        const std::int64_t completed = done.completed.load(std::memory_order_acquire);
        if (completed >= sequence)
            return;
        // Its own slot waiting for partners is filtered now, with those parked.
        if (filterParkedGroup())
            continue;
        // Help instead of blocking while anything is queued, also other
        // pipelines' slots: the slot awaited may be queued behind them.
        if (pool && pool->tryRunOne())
            continue;
        done.completed.wait(completed, std::memory_order_acquire);
    }
}

void FilterPipeline::process(const float* const* inputs, float* left, float* right, int n) noexcept
{
    int handled = 0;
    while (handled < n) {
        // The slot about to be filled last held sequence startedSlots - 3, and
        // its samples read the output of startedSlots - 2: both must be done.
        if (fillPosition == 0 && startedSlots >= 2)
            waitFor(startedSlots - 2);

        Slot& slot = slots[slotIndex];
        if (settingsPending) {
            const std::int32_t eventIndex = std::min(slot.eventCount, slotLength - 1);
            SettingsEvent& event = slot.events[eventIndex];
            event.offset = fillPosition;
            event.settings = currentSettings;
            event.reset = resetPending;
            slot.eventCount = eventIndex + 1;
            settingsPending = false;
            resetPending = false;
        }

        const int m = std::min(slotLength - fillPosition, n - handled);
        const std::size_t bytes = static_cast<std::size_t>(m) * sizeof(float);
        for (int k = 0; k < streamCount; ++k)
            std::memcpy(&slot.inputs[k][fillPosition], inputs[k] + handled, bytes);

        if (startedSlots >= 2) {
            const Slot& ready = slots[(slotIndex + 1) % slotCount];
            std::memcpy(left + handled, &ready.outputs[0][fillPosition], bytes);
            std::memcpy(right + handled, &ready.outputs[1][fillPosition], bytes);
        } else {
            std::fill(left + handled, left + handled + m, 0.0f);
            std::fill(right + handled, right + handled + m, 0.0f);
        }

        fillPosition += m;
        handled += m;
        if (fillPosition < slotLength)
            continue;

        slot.sequence = startedSlots;
        slot.sampleCount = slotLength;
        lastPublished = startedSlots;
        Completion& done = *completion;
        const std::int64_t previous = done.state.fetch_add(2, std::memory_order_acq_rel);
        // With the busy bit set, the running task picks this slot up itself.
        if ((previous & 1) == 0) {
            done.state.fetch_or(1, std::memory_order_acq_rel);
            const bool workers = pool && pool->hasWorkers();
            const bool queued = workers && pool->tryPush(&FilterPipeline::task, this);
            if (!workers) {
                parkOrGroup();
            } else if (!queued) {
                const std::shared_ptr<Completion> hold = completion;
                runTaskLoop(*hold);
            }
        } else {
            // Still parked from its last slot: no group filled up in a whole
            // round of publishing (fewer voices than a group), so what is
            // parked runs now rather than piling up.
            filterParkedGroup();
        }
        startedSlots += 1;
        slotIndex = static_cast<std::int32_t>(startedSlots % slotCount);
        fillPosition = 0;
        slots[slotIndex].eventCount = 0;
    }
}

void FilterPipeline::idle() noexcept
{
    waitUntilIdle();
    if (fillPosition > 0) {
        // The kernel state follows the samples already taken in; their output
        // is never read.
        Slot& slot = slots[slotIndex];
        slot.sequence = startedSlots;
        slot.sampleCount = fillPosition;
        execute(slot);
    }
    restart();
}

void FilterPipeline::task(void* pipeline) noexcept
{
    auto* self = static_cast<FilterPipeline*>(pipeline);
    // While more slots wait than there are workers to take them, the ones
    // queued right behind this one are filtered with it: no worker is left
    // idle for it, and the group runs faster than its slots one by one.
    FilterPipeline* group[ParallelFilterCore::maxTogether];
    int count = 0;
    group[count++] = self;
    if (AudioTaskPool* pool = self->pool.get()) {
        void* next = nullptr;
        while (count < ParallelFilterCore::maxTogether
               && pool->queuedCount() > static_cast<std::int64_t>(pool->workerCount())
               && pool->tryTake(&FilterPipeline::task, next))
            group[count++] = static_cast<FilterPipeline*>(next);
    }
    runGroup(group, count);
}

void FilterPipeline::parkOrGroup() noexcept
{
    // Without workers the slot is filtered on this thread. Several voices'
    // kernels filtered together run faster than one after the other, so a
    // published slot waits in a free parking place (its output is read two
    // slots later, and waitFor filters it if no group formed by then); the
    // pipeline that finds every place taken filters them all with its own.
    for (std::atomic<FilterPipeline*>& place : parkedPipelines()) {
        FilterPipeline* empty = nullptr;
        if (place.load(std::memory_order_relaxed) == nullptr
            && place.compare_exchange_strong(empty, this, std::memory_order_acq_rel))
            return;
    }
    runWithParked(this);
}

bool FilterPipeline::filterParkedGroup() noexcept
{
    for (std::atomic<FilterPipeline*>& place : parkedPipelines()) {
        FilterPipeline* self = this;
        if (place.load(std::memory_order_relaxed) == this
            && place.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel)) {
            runWithParked(this);
            return true;
        }
    }
    return false;
}

void FilterPipeline::runWithParked(FilterPipeline* own) noexcept
{
    // Whatever is taken out of a place is this thread's to filter; a pipeline
    // cannot go away while its slot is parked (its busy bit is set).
    FilterPipeline* group[ParallelFilterCore::maxTogether];
    int count = 0;
    for (std::atomic<FilterPipeline*>& place : parkedPipelines()) {
        if (place.load(std::memory_order_relaxed) == nullptr)
            continue;
        if (FilterPipeline* parked = place.exchange(nullptr, std::memory_order_acq_rel))
            group[count++] = parked;
    }
    group[count++] = own;
    runGroup(group, count);
}

void FilterPipeline::runGroup(FilterPipeline* const* group, int count) noexcept
{
    // Each pipeline's completion outlives the moment its work is done.
    std::shared_ptr<Completion> holds[ParallelFilterCore::maxTogether];
    Completion* done[ParallelFilterCore::maxTogether];
    for (int m = 0; m < count; ++m) {
        holds[m] = group[m]->completion;
        done[m] = holds[m].get();
    }
    runTaskLoops(group, done, count);
}

bool FilterPipeline::finishedSlot(Completion& done, std::int64_t sequence) noexcept
{
    // Succeeds exactly when the slot just executed is the last one published,
    // and clears the busy bit; otherwise more slots came in.
    std::int64_t expected = 2 * (sequence + 1) + 1;
    if (!done.state.compare_exchange_strong(expected, 2 * (sequence + 1), std::memory_order_acq_rel,
                                            std::memory_order_acquire))
        return false;
    // The pipeline may be gone from here on; `done` is kept alive by the caller.
    done.state.notify_all();
    return true;
}

void FilterPipeline::runTaskLoop(Completion& done) noexcept
{
    for (;;) {
        const std::int64_t next = done.completed.load(std::memory_order_acquire) + 1;
        execute(slots[next % slotCount]);
        if (finishedSlot(done, next))
            return;
    }
}

void FilterPipeline::runTaskLoops(FilterPipeline* const* group, Completion* const* done, int count) noexcept
{
    bool busy[ParallelFilterCore::maxTogether];
    std::int64_t next[ParallelFilterCore::maxTogether];
    for (int m = 0; m < count; ++m)
        busy[m] = true;
    for (;;) {
        Slot* slots[ParallelFilterCore::maxTogether];
        int members = 0;
        for (int m = 0; m < count; ++m) {
            if (!busy[m])
                continue;
            next[m] = done[m]->completed.load(std::memory_order_acquire) + 1;
            slots[members++] = &group[m]->slots[next[m] % slotCount];
        }
        if (members == 0)
            return;
        if (members == 1)
            slots[0]->owner->execute(*slots[0]);
        else
            executeTogether(slots, members);
        // A pipeline whose work is done may be gone at once: not touched again.
        for (int m = 0; m < count; ++m)
            if (busy[m])
                busy[m] = !finishedSlot(*done[m], next[m]);
    }
}

void FilterPipeline::executeTogether(Slot* const* slots, int count) noexcept
{
    // Each slot's events apply at the same samples as in `execute`; the
    // kernels run together between any event of any slot.
    ScopedFlushDenormals noDenormals;
    const int length = std::clamp(slots[0]->sampleCount, 0, slotLength);
    for (int m = 1; m < count; ++m) {
        if (std::clamp(slots[m]->sampleCount, 0, slotLength) != length) {
            for (int k = 0; k < count; ++k)
                slots[k]->owner->execute(*slots[k]);
            return;
        }
    }
    int event[ParallelFilterCore::maxTogether] = {};
    int position = 0;
    for (;;) {
        int to = length;
        for (int m = 0; m < count; ++m) {
            Slot& slot = *slots[m];
            FilterPipeline& p = *slot.owner;
            int& e = event[m];
            for (; e < slot.eventCount
                   && std::clamp(static_cast<int>(slot.events[e].offset), position, length) == position;
                 ++e) {
                p.kernelSettings = slot.events[e].settings;
                if (slot.events[e].reset)
                    p.core.resetState();
            }
            if (e < slot.eventCount)
                to = std::min(to, std::clamp(static_cast<int>(slot.events[e].offset), position, length));
        }
        if (position == length)
            break;
        const float* inputs[ParallelFilterCore::maxTogether][streamCount];
        ParallelFilterCore* cores[ParallelFilterCore::maxTogether];
        ParallelFilterCore::KernelCall calls[ParallelFilterCore::maxTogether];
        for (int m = 0; m < count; ++m) {
            Slot& slot = *slots[m];
            for (int k = 0; k < streamCount; ++k)
                inputs[m][k] = &slot.inputs[k][position];
            cores[m] = &slot.owner->core;
            calls[m] = {to - position, inputs[m], &slot.outputs[0][position], &slot.outputs[1][position],
                        &slot.owner->kernelSettings};
        }
        ParallelFilterCore::runKernels(cores, calls, count);
        position = to;
    }

    for (int m = 0; m < count; ++m) {
        Completion& done = *slots[m]->owner->completion;
        done.completed.store(slots[m]->sequence, std::memory_order_release);
        done.completed.notify_all();
    }
}

void FilterPipeline::execute(Slot& slot) noexcept
{
    ScopedFlushDenormals noDenormals;
    const auto runRange = [this, &slot](int from, int to) {
        const float* inputs[streamCount];
        for (int k = 0; k < streamCount; ++k)
            inputs[k] = &slot.inputs[k][from];
        core.runKernel(to - from, inputs, &slot.outputs[0][from], &slot.outputs[1][from], kernelSettings);
    };

    const int count = std::clamp(slot.sampleCount, 0, slotLength);
    int position = 0;
    for (int e = 0; e < slot.eventCount; ++e) {
        const SettingsEvent& event = slot.events[e];
        const int offset = std::clamp(static_cast<int>(event.offset), position, count);
        if (offset > position) {
            runRange(position, offset);
            position = offset;
        }
        kernelSettings = event.settings;
        if (event.reset)
            core.resetState();
    }
    if (position < count)
        runRange(position, count);

    Completion& done = *completion;
    done.completed.store(slot.sequence, std::memory_order_release);
    done.completed.notify_all();
}

}  // namespace ov25
