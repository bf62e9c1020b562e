/*
 * Runs the effect chain in a double-buffered slot pipeline. process gathers one frame per sample
 * into the current slot and returns the same frame of the other slot's output. Every 64th frame it
 * either hands the full slot to the worker or runs it inline. The audio thread and the worker
 * share only the pendingSlot and completed atomics. A slot index in pendingSlot is claimed by
 * swapping it for kTakenSlot, so exactly one thread runs each slot. prepare must come before
 * process, and reset and stop first wait for the last submitted slot, so the chain is never used
 * by two threads at once.
 */
#include "modules/fx/ModernFxPipeline.h"

namespace ov25 {
ModernFxPipeline::~ModernFxPipeline() { stop(); }

void ModernFxPipeline::prepare(double sampleRate, bool threaded)
{
    // The worker is joined before core.prepare, so it cannot be running a slot while the chain is
    // rebuilt.
    stop();
    core.prepare(sampleRate);
    reset();
    // stop left kStopSlot and stopRequested set; without clearing them a new worker would return
    // at once.
    pendingSlot.store(kNoSlot, std::memory_order_relaxed);
    stopRequested.store(false, std::memory_order_relaxed);
    workerSlots = 0;
    // hardware_concurrency returns 0 when unknown, which also selects inline processing.
    if (threaded && std::thread::hardware_concurrency() >= 2) {
        try {
            worker = std::thread([this] { workerLoop(); });
            threadRunning = true;
        } catch (...) {
            // No thread (std::system_error, or no memory for its state): every
            // slot runs inline on the audio thread.
            threadRunning = false;
        }
    }
}

void ModernFxPipeline::reset() noexcept
{
    // Waits for any slot still in flight before touching the chain; with lastSubmitted at -1 and
    // completed at -1 this returns at once.
    awaitCompleted(lastSubmitted);
    core.reset();
    for (Slot& slot : slots) {
        slot.outputLeft.fill(0.0f);
        slot.outputRight.fill(0.0f);
        slot.eventCount = 0;
    }
    frameIndex = 0;
    currentSlot = 0;
    blockRemaining = 0;
    submitted = 0;
    lastSubmitted = -1;
    chainEnabled = false;
    ringIndex = 0;
    warmup = 0;
    // completed back to -1 matches lastSubmitted, so slotInFlight reads false and sequences
    // restart at 0.
    completed.store(-1, std::memory_order_release);
    // Stale publications are dropped; appliedSerial 0 differs from any nonzero settingsSerial, so
    // the next process call republishes the current snapshot.
    ringSerials.fill(0);
    appliedSerial = 0;
}

void ModernFxPipeline::stop() noexcept
{
    if (!worker.joinable())
        return;
    // stopRequested is stored before kStopSlot, so a worker woken by the pendingSlot change also
    // sees the stop.
    awaitCompleted(lastSubmitted);
    stopRequested.store(true, std::memory_order_release);
    pendingSlot.store(kStopSlot, std::memory_order_release);
    pendingSlot.notify_one();
    worker.join();
    threadRunning = false;
}

void ModernFxPipeline::awaitCompleted(std::int64_t sequence) noexcept
{
    while (true) {
        const std::int64_t done = completed.load(std::memory_order_acquire);
        if (done >= sequence)
            return;
        // 0 and 1 are slot indices not yet claimed; a failed swap reloads pending and the loop
        // retries.
        std::int32_t pending = pendingSlot.load(std::memory_order_acquire);
        if (pending == 0 || pending == 1) {
            // The worker has not taken it yet: run it here rather than wait.
            if (pendingSlot.compare_exchange_strong(pending, kTakenSlot, std::memory_order_acq_rel,
                                                    std::memory_order_acquire))
                finish(slots[static_cast<std::size_t>(pending)]);
            continue;
        }
        // Sleeps until completed differs from the value just read; finish notifies.
        completed.wait(done, std::memory_order_acquire);
    }
}

void ModernFxPipeline::workerLoop() noexcept
{
    while (true) {
        std::int32_t pending = pendingSlot.load(std::memory_order_acquire);
        if (pending >= 0) {
            if (pendingSlot.compare_exchange_strong(pending, kTakenSlot, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
                // The chain runs under the audio thread's floating-point mode captured at
                // hand-over.
                submitterMode.apply();
                // Counted before finish publishes completion (release), so the audio thread sees
                // it after acquiring completed.
                ++workerSlots;
                finish(slots[static_cast<std::size_t>(pending)]);
            }
            continue;
        }
        // Only checked when no slot is pending, so a published slot is run before the worker
        // exits.
        if (stopRequested.load(std::memory_order_acquire))
            return;
        pendingSlot.wait(pending, std::memory_order_acquire);
    }
}

void ModernFxPipeline::runSlot(Slot& slot) noexcept
{
    std::int32_t next = 0;
    for (int j = 0; j < kSlotFrames; ++j) {
        const auto f = static_cast<std::size_t>(j);
        // Events are appended in frame order, so each applies before its own frame and stays in
        // force afterwards; of several at one frame the last wins; chainEnabled carries over
        // between slots.
        for (; next < slot.eventCount && slot.events[static_cast<std::size_t>(next)].offset <= j; ++next) {
            const Settings& s = slot.events[static_cast<std::size_t>(next)].settings;
            core.configure(s.values, s.bpm);
            chainEnabled = s.enabled;
        }
        float left = slot.inputLeft[f];
        float right = slot.inputRight[f];
        // With the chain disabled the input frame passes through unchanged.
        if (chainEnabled)
            core.process(left, right, slot.chorusModulation[f], slot.dimensionModulation[f], slot.delayModulation[f],
                         slot.reverbModulation[f]);
        slot.outputLeft[f] = left;
        slot.outputRight[f] = right;
    }
}

void ModernFxPipeline::finish(Slot& slot) noexcept
{
    runSlot(slot);
    // pendingSlot is freed before completion is published, so a waiter that sees completion can
    // submit the next slot at once.
    pendingSlot.store(kNoSlot, std::memory_order_release);
    completed.store(slot.sequence, std::memory_order_release);
    completed.notify_one();
}

void ModernFxPipeline::process(float& left, float& right, float chorusModulation, float dimensionModulation,
                               float delayModulation, float reverbModulation) noexcept
{
    // Reaches 0 on the last sample of the host block, which decides the hand-over below.
    if (blockRemaining >= 1)
        --blockRemaining;

    // The previous slot must be done before this slot's first frame reads its output.
    if (warmup == kWarmupFrames && frameIndex == 0 && submitted >= 1)
        awaitCompleted(submitted - 1);

    // Settings ring: what was published 128 samples ago becomes an event now.
    Slot& slot = slots[static_cast<std::size_t>(currentSlot)];
    // The ring is a 128-entry delay line: an entry written now is read back as an event when
    // ringIndex returns here, 128 calls later.
    const auto i = static_cast<std::size_t>(ringIndex);
    // No events are made during warm-up; the guard keeps the index inside events.
    if (warmup == kWarmupFrames && ringSerials[i] != 0 && slot.eventCount < kSlotFrames) {
        Event& event = slot.events[static_cast<std::size_t>(slot.eventCount)];
        event.offset = frameIndex;
        event.settings = ring[i];
        ++slot.eventCount;
    }
    ringSerials[i] = 0;
    if (appliedSerial != settingsSerial) {
        ring[i] = settings;
        appliedSerial = settingsSerial;
        ringSerials[i] = settingsSerial;
    }
    ringIndex = ringIndex + 1 == kParameterDelay ? 0 : ringIndex + 1;

    // The first 128 calls only fill the ring and output silence; then submitted is 0 for the first
    // slot, giving 64 more silent frames.
    if (warmup < kWarmupFrames) {
        ++warmup;
        left = 0.0f;
        right = 0.0f;
        return;
    }

    const auto f = static_cast<std::size_t>(frameIndex);
    slot.inputLeft[f] = left;
    slot.inputRight[f] = right;
    slot.chorusModulation[f] = chorusModulation;
    slot.dimensionModulation[f] = dimensionModulation;
    slot.delayModulation[f] = delayModulation;
    slot.reverbModulation[f] = reverbModulation;

    // Frame f of slot k returns output frame f of slot k-1, a delay of 64 samples.
    if (submitted != 0) {
        const Slot& previous = slots[static_cast<std::size_t>(currentSlot ^ 1)];
        left = previous.outputLeft[f];
        right = previous.outputRight[f];
    } else {
        left = 0.0f;
        right = 0.0f;
    }

    if (++frameIndex < kSlotFrames)
        return;

    slot.sequence = submitted;
    lastSubmitted = submitted;
    // Only a slot ending exactly at the host block's end, with the thread running and the current
    // snapshot enabled, goes to the worker; otherwise it runs inline here.
    if (threadRunning && blockRemaining == 0 && settings.enabled) {
        // Captured before the release store, so the worker's acquire sees it.
        submitterMode = FloatingPointMode::current();
        pendingSlot.store(currentSlot, std::memory_order_release);
        pendingSlot.notify_one();
    } else {
        runSlot(slot);
        completed.store(submitted, std::memory_order_release);
    }
    ++submitted;
    frameIndex = 0;
    currentSlot ^= 1;
    // The slot now refilled completed before the previous slot was read at its frame 0, so no
    // thread still reads its inputs or events.
    slots[static_cast<std::size_t>(currentSlot)].eventCount = 0;
}

}  // namespace ov25
