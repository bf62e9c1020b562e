#pragma once
// Runs the Modern FX chain in slots of 64 frames so that it can execute on a
// worker thread of its own between host audio blocks. The audio thread feeds one
// frame per sample and gets back the processed frame of 64 samples earlier;
// parameter snapshots reach the chain 128 samples after they are published, at
// the exact sample, and the output is silent for a warm-up after each prepare
// or reset (128 frames discarded, then a first slot of silence: 192 frames).
//
// Hand-over: the audio thread fills a slot and publishes its index in
// pendingSlot (release); whichever thread wins the swap of that index for
// "taken" runs the slot, then publishes its sequence in completed (release).
// Only a slot that ends exactly at the end of a host block goes to the worker,
// so the worker runs while the host is between blocks; the next block's first
// sample waits for the result, or runs the slot itself if the worker has not
// taken it yet. The chain is therefore only ever used by one thread at a time.
//
// The object is large (two slots with 64 snapshots each, a ring of 128
// snapshots, the chain): allocate it on the heap.

#include "modules/shared/FloatingPointMode.h"
#include "modules/fx/ModernFxCore.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace ov25 {
class ModernFxPipeline
{
public:
    static constexpr int kSlotFrames = 64;
    static constexpr int kParameterDelay = 128;
    static constexpr int kWarmupFrames = 128;

    struct Settings
    {
        ModernFxCore::ParameterBlock values = daxelDefaults;
        double bpm = 120.0;
        bool enabled = false;

        friend bool operator==(const Settings&, const Settings&) = default;
    };

    struct Event
    {
        std::int32_t offset = 0;  // frame of the slot before which it applies
        Settings settings;
    };

    struct Slot
    {
        std::array<float, kSlotFrames> inputLeft{};
        std::array<float, kSlotFrames> inputRight{};
        std::array<float, kSlotFrames> chorusModulation{};
        std::array<float, kSlotFrames> dimensionModulation{};
        std::array<float, kSlotFrames> delayModulation{};
        std::array<float, kSlotFrames> reverbModulation{};
        std::array<float, kSlotFrames> outputLeft{};
        std::array<float, kSlotFrames> outputRight{};
        std::array<Event, kSlotFrames> events{};
        std::int32_t eventCount = 0;
        std::int64_t sequence = 0;
    };

    ModernFxPipeline() = default;
    ModernFxPipeline(const ModernFxPipeline&) = delete;
    ModernFxPipeline& operator=(const ModernFxPipeline&) = delete;
    // Stops (and joins) the worker first.
    ~ModernFxPipeline();

    // Audio thread, before processing: stops the worker, prepares the chain,
    // resets, and starts a worker when threaded is set and the machine has more
    // than one hardware thread (inline processing when the thread cannot be
    // started). The only operation that allocates; an allocation failure of the
    // chain escapes (std::bad_alloc), leaving no worker, and the pipeline must
    // then not be processed.
    void prepare(double sampleRate, bool threaded);

    // Audio thread: back to the start of the warm-up with cleared effects; the
    // chain's parameters and the current snapshot stay; the worker keeps running.
    void reset() noexcept;

    // Audio thread, once per sample: replaces the frame by the output frame.
    void process(float& left, float& right, float chorusModulation, float dimensionModulation, float delayModulation,
                 float reverbModulation) noexcept;

    // Ends and joins the worker after every submitted slot has finished. Harmless
    // when there is no worker.
    void stop() noexcept;

    [[nodiscard]] bool isThreaded() const noexcept { return threadRunning; }
    // Audio thread: a slot handed to the worker has not finished yet.
    [[nodiscard]] bool slotInFlight() const noexcept
    {
        return completed.load(std::memory_order_acquire) < lastSubmitted;
    }
    // Audio thread, once no slot is in flight: slots the worker has run since prepare.
    [[nodiscard]] std::int64_t workerSlotCount() const noexcept { return workerSlots; }
    [[nodiscard]] const ModernFxCore& chain() const noexcept { return core; }

    // Written by the module on the audio thread: the latest snapshot, its serial
    // (incremented at every publication) and the samples left in the current
    // host block (set at the start of every block).
    Settings settings;
    std::uint64_t settingsSerial = 1;
    std::int32_t blockRemaining = 0;

private:
    // Runs the chain over one slot, applying its events at their frames.
    void runSlot(Slot& slot) noexcept;
    // runSlot, then hands the result back (worker, or the audio thread helping).
    void finish(Slot& slot) noexcept;
    // Until the slot with this sequence has completed: run it here if no thread
    // has taken it yet, otherwise wait for it.
    void awaitCompleted(std::int64_t sequence) noexcept;
    void workerLoop() noexcept;

    std::array<Settings, kParameterDelay> ring{};
    std::array<std::uint64_t, kParameterDelay> ringSerials{};
    std::uint64_t appliedSerial = 0;
    std::int32_t ringIndex = 0;
    std::int32_t warmup = 0;
    ModernFxCore core;
    std::array<Slot, 2> slots{};
    std::int32_t frameIndex = 0;
    std::int32_t currentSlot = 0;
    std::int64_t submitted = 0;
    std::int64_t lastSubmitted = -1;
    bool chainEnabled = false;
    bool threadRunning = false;
    // The audio thread's floating-point mode at the last hand-over, taken on by
    // the worker before it runs the slot.
    FloatingPointMode submitterMode{};
    std::atomic<std::int32_t> pendingSlot{kNoSlot};
    std::atomic<std::int64_t> completed{-1};
    std::atomic<bool> stopRequested{false};
    std::thread worker;
    // Written by the worker before it publishes a slot's completion.
    std::int64_t workerSlots = 0;

    static constexpr std::int32_t kNoSlot = -1;
    static constexpr std::int32_t kStopSlot = -2;
    static constexpr std::int32_t kTakenSlot = -3;
};

}  // namespace ov25
