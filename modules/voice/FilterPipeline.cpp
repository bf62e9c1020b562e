#include "modules/voice/FilterPipeline.h"

#include "modules/shared/FloatingPointMode.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ov25 {

namespace {

// A pipeline whose published slot waits to be filtered together with the next
// one a pipeline without workers publishes (see parkOrPair); null for none.
std::atomic<FilterPipeline*>& parkedPipeline() noexcept
{
    static std::atomic<FilterPipeline*> parked{nullptr};
    return parked;
}

} // namespace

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
        // Its own slot waiting for a partner is filtered now, alone.
        FilterPipeline* self = this;
        if (parkedPipeline().load(std::memory_order_relaxed) == this
            && parkedPipeline().compare_exchange_strong(self, nullptr, std::memory_order_acq_rel)) {
            const std::shared_ptr<Completion> hold = completion;
            runTaskLoop(*hold);
            continue;
        }
        // Help instead of blocking while anything is queued, also other
        // pipelines' slots: the slot awaited may be queued behind them.
        if (pool && pool->tryRunOne())
            continue;
        done.completed.wait(completed, std::memory_order_acquire);
    }
}

void FilterPipeline::process(const float* const* inputs, float* left, float* right,
                             int n) noexcept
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
                parkOrPair();
            } else if (!queued) {
                const std::shared_ptr<Completion> hold = completion;
                runTaskLoop(*hold);
            }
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
    const std::shared_ptr<Completion> hold = self->completion;
    self->runTaskLoop(*hold);
}

void FilterPipeline::parkOrPair() noexcept
{
    // Without workers the slot is filtered on this thread. Two voices' kernels
    // filtered together run faster than one after the other, so the first
    // slot waits (its output is read two slots later, and waitFor filters it
    // alone if no partner came by then) and the next one published takes it.
    std::atomic<FilterPipeline*>& parked = parkedPipeline();
    FilterPipeline* partner = parked.exchange(nullptr, std::memory_order_acq_rel);
    if (partner == nullptr) {
        FilterPipeline* empty = nullptr;
        if (parked.compare_exchange_strong(empty, this, std::memory_order_acq_rel))
            return;
        const std::shared_ptr<Completion> hold = completion;
        runTaskLoop(*hold);
        return;
    }
    const std::shared_ptr<Completion> holdPartner = partner->completion;
    const std::shared_ptr<Completion> hold = completion;
    runTaskLoops(*partner, *holdPartner, *this, *hold);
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

void FilterPipeline::runTaskLoops(FilterPipeline& a, Completion& doneA, FilterPipeline& b,
                                  Completion& doneB) noexcept
{
    bool busyA = true;
    bool busyB = true;
    while (busyA || busyB) {
        const std::int64_t nextA = busyA ? doneA.completed.load(std::memory_order_acquire) + 1 : 0;
        const std::int64_t nextB = busyB ? doneB.completed.load(std::memory_order_acquire) + 1 : 0;
        if (busyA && busyB)
            executeTogether(a.slots[nextA % slotCount], b.slots[nextB % slotCount]);
        else if (busyA)
            a.execute(a.slots[nextA % slotCount]);
        else
            b.execute(b.slots[nextB % slotCount]);
        // A pipeline whose work is done may be gone at once: not touched again.
        if (busyA)
            busyA = !finishedSlot(doneA, nextA);
        if (busyB)
            busyB = !finishedSlot(doneB, nextB);
    }
}

void FilterPipeline::executeTogether(Slot& slotA, Slot& slotB) noexcept
{
    // Each slot's events apply at the same samples as in `execute`; the
    // kernels run together between any event of either slot.
    ScopedFlushDenormals noDenormals;
    FilterPipeline& a = *slotA.owner;
    FilterPipeline& b = *slotB.owner;
    const int count = std::clamp(slotA.sampleCount, 0, slotLength);
    if (std::clamp(slotB.sampleCount, 0, slotLength) != count) {
        a.execute(slotA);
        b.execute(slotB);
        return;
    }
    int eventA = 0;
    int eventB = 0;
    int position = 0;
    for (;;) {
        auto applyDue = [position, count](FilterPipeline& p, Slot& slot, int& e) {
            for (; e < slot.eventCount && std::clamp(static_cast<int>(slot.events[e].offset), position, count) == position;
                 ++e) {
                p.kernelSettings = slot.events[e].settings;
                if (slot.events[e].reset)
                    p.core.resetState();
            }
        };
        applyDue(a, slotA, eventA);
        applyDue(b, slotB, eventB);
        if (position == count)
            break;
        auto nextStop = [position, count](const Slot& slot, int e) {
            return e < slot.eventCount ? std::clamp(static_cast<int>(slot.events[e].offset), position, count) : count;
        };
        const int to = std::min(nextStop(slotA, eventA), nextStop(slotB, eventB));
        const float* inputsA[streamCount];
        const float* inputsB[streamCount];
        for (int k = 0; k < streamCount; ++k) {
            inputsA[k] = &slotA.inputs[k][position];
            inputsB[k] = &slotB.inputs[k][position];
        }
        ParallelFilterCore::runKernels(
            a.core, {to - position, inputsA, &slotA.outputs[0][position], &slotA.outputs[1][position], &a.kernelSettings},
            b.core, {to - position, inputsB, &slotB.outputs[0][position], &slotB.outputs[1][position], &b.kernelSettings});
        position = to;
    }

    for (Slot* slot : {&slotA, &slotB}) {
        Completion& done = *slot->owner->completion;
        done.completed.store(slot->sequence, std::memory_order_release);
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
        core.runKernel(to - from, inputs, &slot.outputs[0][from], &slot.outputs[1][from],
                       kernelSettings);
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

} // namespace ov25
