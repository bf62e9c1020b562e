#pragma once
// The Modern FX effect chain, one stereo frame at a time: warmizer, ensemble,
// chorus, dimension, a stereo pair of tape echoes recombined in mid/side, and a
// hall space. Each stage is blended with its input by a smoothed wet amount; a
// stage whose wet amount has died away leaves the chain and has its state
// cleared (one stage per 4 ms, so that the clears never bunch up in one frame),
// and the whole chain is passed by while nothing is mixed in.
//
// Used by one thread at a time (the pipeline decides which); nothing in here is
// atomic or locked. Only the constructor and prepare allocate.

#include "dsp/effects/ChorusFx.h"
#include "dsp/effects/DimensionFx.h"
#include "dsp/effects/WarmizerFx.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/shared/DaxelBlock.h"

#include <array>
#include <cstdint>
#include <memory>

namespace ov25 {
class ModernFxCore
{
public:
    using ParameterBlock = std::array<float, kDaxelParameterCount>;

    // Stages, in chain order except that the delay runs between dimension and space.
    enum Stage : int
    {
        kWarmizer = 0,
        kEnsemble = 1,
        kChorus = 2,
        kDimension = 3,
        kDelay = 4,
        kSpace = 5,
        kStageCount = 6,
    };
    // Expanded effect slots.
    enum SlotIndex : int
    {
        kEnsembleSlot = 0,
        kLeftEchoSlot = 1,
        kRightEchoSlot = 2,
        kSpaceSlot = 3,
        kSlotCount = 4,
    };

    // Creates the four expanded effect slots (unprepared).
    ModernFxCore();
    ModernFxCore(const ModernFxCore&) = delete;
    ModernFxCore& operator=(const ModernFxCore&) = delete;

    // Sizes every effect for the rate, configures them with the stored block at
    // 120 BPM and returns the chain to its initial state. Allocates; an allocation
    // failure escapes (std::bad_alloc) and the chain must then not be processed.
    void prepare(double sampleRate);

    // Takes a parameter block and the host tempo: every effect's record is rebuilt
    // from it (parameters only; no state is cleared).
    void configure(const ParameterBlock& block, double bpm) noexcept;

    // One stereo frame in place. The modulations lift the chorus, dimension, delay
    // and space mixes.
    void process(float& left, float& right, float chorusModulation, float dimensionModulation, float delayModulation,
                 float reverbModulation) noexcept;

    // Clears one stage's state (any other index does nothing).
    void clearEffect(int stage) noexcept;

    // Clears every effect and returns the mixes and stage states to their initial
    // values; the parameters stay.
    void reset() noexcept;

    // ---- observers -------------------------------------------------------------
    [[nodiscard]] double mix(int stage) const noexcept { return mixes[static_cast<std::size_t>(stage)]; }
    [[nodiscard]] bool isActive(int stage) const noexcept { return active[static_cast<std::size_t>(stage)]; }
    [[nodiscard]] bool isPendingClear(int stage) const noexcept
    {
        return pendingClear[static_cast<std::size_t>(stage)];
    }
    [[nodiscard]] const orvane::ExpandedFx& slot(int index) const noexcept
    {
        return *slots[static_cast<std::size_t>(index)];
    }

private:
    // Runs an effect on a copy of the frame and blends the copy back in by w.
    template <typename Effect>
    static void blend(Effect& effect, float& left, float& right, float w) noexcept
    {
        float wetLeft = left;
        float wetRight = right;
        effect.processSample(wetLeft, wetRight);
        left = left + (wetLeft - left) * w;
        right = right + (wetRight - right) * w;
    }
    void processDelay(float& left, float& right, float w) noexcept;

    orvane::WarmizerFx warmizer;
    orvane::ChorusFx chorus;
    orvane::DimensionFx dimension;
    std::array<std::unique_ptr<orvane::ExpandedFx>, kSlotCount> slots;

    // smoothed wet amount per stage
    std::array<double, kStageCount> mixes{};
    // the block last configured
    ParameterBlock parameters = daxelDefaults;
    double sampleRate = 48000.0;
    double mixCoefficient = 0.0;
    // stage states
    std::array<bool, kStageCount> active{};
    std::array<bool, kStageCount> pendingClear{};
    std::int32_t clearCountdown = 0;
};

}  // namespace ov25
