#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/effects/MlizerFx.h"
#include "dsp/effects/PhaseReactorFx.h"
#include "dsp/effects/WarmizerFx.h"
#include "dsp/filters/CharacterFilter.h"
#include "dsp/primitives/LinearSmoother.h"
#include "dsp/primitives/StateVariableFilter.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/OversampledShaper.h"
#include "modules/fx/expanded/ParametricSection.h"
#include "modules/fx/expanded/ReferenceDelay.h"
#include "modules/fx/expanded/ReferenceOverdrive.h"
#include "modules/fx/rack/FxMixWeights.h"
#include "modules/fx/rack/FxParameters.h"
#include "modules/fx/rack/ModulationFrame.h"

namespace orvane {

// A sixteen-slot stereo effect rack. Each slot runs one effect (an expanded effect
// algorithm, one of the insert effects, an impulse reverb the owner supplies, or one of
// the rack's own processor kinds) with input and output gain, a level law and a
// dry/wet blend by one of seven laws, its dry signal delayed by the effect's latency.
// The slots run in series, in two parallel branches, as send and return, or through a
// graph of two buses and a band split; branch latencies are aligned, the output can
// follow the input's loudness, and level meters are published for any thread.
//
// One frame per call. prepare is the only operation that allocates; a rack whose
// prepare has not completed passes frames unchanged. The rack is large: keep it on the
// heap. All calls but getTelemetrySnapshot come from one thread.
class FxRack
{
public:
    static constexpr int kSlots = 16;
    static constexpr int kTypeCount = 56;
    static constexpr std::int32_t kImpulseLatency = 128;
    static constexpr float kMaxSampleRate = 384000.0f;

    // A delay line of a stereo signal with a write position and a count of the frames
    // written since the last clear; a read older than that count gives 0.
    struct DelayRing
    {
        std::array<std::vector<float>, 2> lines{};
        std::int32_t writePosition = 0;
        std::int32_t filled = 0;

        void allocate(std::size_t length);
        void clear() noexcept;
        [[nodiscard]] std::int32_t length() const noexcept { return static_cast<std::int32_t>(lines[0].size()); }
        // Writes the frame and replaces it with the frame `delay` frames ago (0..length - 1).
        void process(float& left, float& right, std::int32_t delay) noexcept;
    };

    struct SlotRuntime
    {
        PhaseReactorFx phaseReactor;
        MlizerFx mlizer;
        WarmizerFx warmizer;
        ExpandedFx expanded;
        std::array<bool, kTypeCount> used{};  // types processed since their last reset
        ReferenceDelay delayProcessor;
        ReferenceOverdrive overdrive;
        bool overdriveMode = false;
        std::array<CharacterFilter, 2> filters{};
        float keyState = 0.0f;
        std::int32_t refreshCountdown = 0;
        bool modulatedFilter = false;  // the last refresh had a cutoff modulation
        std::array<ParametricSection, 2> sections{};
        float allpassCoefficient = 0.0f;
        std::array<std::array<float, 128>, 2> allpassStates{};
        std::array<std::array<float, 2>, 2> dcStates{};   // [channel]{x1, y1}
        std::array<OversampledShaper, 2> oversamplers{};  // the drive kinds' shaper, per channel
        DelayRing dryDelay;
        ImpulseReverb* impulse = nullptr;  // the record's reverb, not owned
        std::int32_t lastType = 0;
        LinearSmoother inputSmoother;   // 10 ms
        LinearSmoother outputSmoother;  // 10 ms
        LinearSmoother mixSmoother;     // 15 ms
        LinearSmoother activeSmoother;  // 12 ms
        // Resolved at configuration.
        FxMixChoice mix;
        std::int32_t latency = 0;
        float widthGain = 1.0f;   // kind 5, linear
        bool shimmerMix = false;  // type 14 running its shimmer network's own blend
    };

    struct SlotTelemetry
    {
        float inputDb = -72.0f;
        float outputDb = -72.0f;
        float reduction = 0.0f;  // dB, 0 or more
    };
    struct TelemetrySnapshot
    {
        std::array<SlotTelemetry, kSlots> slots{};
        float mainDb = -72.0f;
        float branchDb = -72.0f;
        float outputDb = -72.0f;
    };

    FxRack();
    FxRack(const FxRack&) = delete;
    FxRack& operator=(const FxRack&) = delete;

    // Takes the rate (non-finite: 48000; then 1..384000), prepares every slot's
    // processors, sizes the rings, re-applies the stored parameters and resets. The only
    // operation that allocates; an allocation failure escapes as std::bad_alloc and the
    // rack then passes frames unchanged until a prepare completes.
    void prepare(double sampleRate);
    void setParameters(const FxParameters& newParameters) noexcept;
    void reset() noexcept;
    void snapControlsToParameters() noexcept;
    void setGlobalModulation(const ModulationFrame& frame) noexcept;

    void processSample(float& left, float& right) noexcept;
    void processGraphSample(float& left, float& right, float busALeft, float busARight, float busBLeft, float busBRight,
                            float directLeft, float directRight) noexcept;
    void processSlotRack(float& left, float& right) noexcept;
    void processLinearRack(float& left, float& right) noexcept;
    void processParallelRack(float& left, float& right) noexcept;
    void processSendReturn(float& left, float& right) noexcept;
    // Runs slot `slot` (0..15; anything else is ignored) on the frame.
    void processSlot(int slot, float& left, float& right) noexcept;
    void resetSlotAlgorithm(SlotRuntime& runtime, FxType type) noexcept;

    // ---- telemetry ----
    void beginTelemetryBlock() noexcept;
    static void accumulatePeak(float& peak, float a, float b) noexcept;
    void endTelemetryBlock(int frames) noexcept;
    static void publishBallistic(std::atomic<float>& value, float peak, float decay) noexcept;
    [[nodiscard]] TelemetrySnapshot getTelemetrySnapshot() const noexcept;
    [[nodiscard]] static float decibelsToGain(float db) noexcept;
    [[nodiscard]] static float gainToDecibels(float gain) noexcept;

    // ---- observers ----
    [[nodiscard]] const FxParameters& storedParameters() const noexcept { return parameters; }
    [[nodiscard]] double preparedSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] bool isPrepared() const noexcept { return prepared; }
    [[nodiscard]] std::int32_t latencySamples() const noexcept { return totalLatency; }
    [[nodiscard]] std::int32_t pathLatencySamples(int placement) const noexcept
    {
        return pathLatency[static_cast<std::size_t>(placement)];
    }
    [[nodiscard]] std::int32_t alignedLatencySamples() const noexcept { return alignLatency; }
    [[nodiscard]] float autoGain() const noexcept { return autoGainValue; }
    [[nodiscard]] const SlotRuntime& slot(int index) const noexcept { return slots[static_cast<std::size_t>(index)]; }

    // Semitones of the played note above C4, for the key-following tone filter; the
    // owner writes it (0 after reset).
    float keyOffset = 0.0f;
    // Passed unchanged to the impulse reverbs.
    std::int32_t impulseSetting = 0;

private:
    [[nodiscard]] static float finiteOr(float value, float fallback) noexcept
    {
        return std::isfinite(value) ? value : fallback;
    }
    void configureSlot(int index) noexcept;
    void runSlot(int index, float& left, float& right, bool sendSlot) noexcept;
    void runKind(int index, SlotRuntime& runtime, float& left, float& right) noexcept;
    void refreshKind(int index, SlotRuntime& runtime) noexcept;
    void resetSlot(int index) noexcept;
    void runPlacement(int placement, float& left, float& right) noexcept;
    [[nodiscard]] bool slotIsLive(int index) const noexcept;
    [[nodiscard]] bool slotIsShimmer(int index) const noexcept;
    [[nodiscard]] std::int32_t slotLatency(int index) const noexcept;

    FxParameters parameters;
    ModulationFrame modulation;
    double sampleRate = 48000.0;
    float keySmoothing = 0.0f;
    std::array<SlotRuntime, kSlots> slots;
    LinearSmoother parallelMixSmoother;  // 20 ms
    std::array<DelayRing, 2> branchDelays{};
    std::array<LinearSmoother, 3> levelSmoothers{};  // send, return, dry; 15 ms
    std::array<std::int32_t, 3> pathLatency{};
    std::int32_t alignLatency = 0;
    std::int32_t totalLatency = 0;
    bool anyActive = false;
    std::int32_t idleCountdown = 0;
    float inputPower = 0.0f;
    float outputPower = 0.0f;
    float autoGainValue = 1.0f;
    float autoGainCoefficient = 0.0f;
    float dcCoefficient = 0.0f;  // DC blocker of the drive kinds, 5 Hz
    std::array<StateVariableFilter, 8> splitFilters{};
    bool prepared = false;

    // ---- telemetry ----
    std::array<float, kSlots> blockInput{};
    std::array<float, kSlots> blockOutput{};
    std::array<float, kSlots> blockReduction{};
    float blockMain = 0.0f;
    float blockBranch = 0.0f;
    float blockOutputPeak = 0.0f;
    std::array<std::atomic<float>, kSlots> publishedInput{};
    std::array<std::atomic<float>, kSlots> publishedOutput{};
    std::array<std::atomic<float>, kSlots> publishedReduction{};
    std::atomic<float> publishedMain{0.0f};
    std::atomic<float> publishedBranch{0.0f};
    std::atomic<float> publishedOutputPeak{0.0f};
    static_assert(std::atomic<float>::is_always_lock_free, "meters are published without locks");
};

}  // namespace orvane
