/*
 * Measures per-block peak levels for each slot's input, output and reduction, and for the main,
 * branch and output signals, then publishes them to atomics with a decaying hold for meter
 * readers. A block starts with beginTelemetryBlock clearing the block peaks. During processing,
 * accumulatePeak raises them. endTelemetryBlock then folds them into the published values.
 * getTelemetrySnapshot reads those values with relaxed loads and turns the gains into clamped
 * decibels; reduction stays linear.
 */
#include <algorithm>
#include <cmath>

#include "modules/fx/rack/FxRack.h"

namespace orvane {

void FxRack::beginTelemetryBlock() noexcept
{
    blockInput.fill(0.0f);
    blockOutput.fill(0.0f);
    blockReduction.fill(0.0f);
    blockMain = 0.0f;
    blockBranch = 0.0f;
    blockOutputPeak = 0.0f;
}

// Stores into peak only when a side's magnitude is finite and larger, so peak never shrinks within
// a block.
void FxRack::accumulatePeak(float& peak, float a, float b) noexcept
{
    // Each side on its own, so that a non-number on one side hides nothing of the other.
    for (const float m : {std::fabs(a), std::fabs(b)})
        if (std::isfinite(m))
            peak = std::max(peak, m);
}

void FxRack::publishBallistic(std::atomic<float>& value, float peak, float decay) noexcept
{
    // A non-finite or non-positive peak counts as 0, so only the decay of the held value is
    // published.
    const float p = std::isfinite(peak) && peak > 0.0f ? peak : 0.0f;
    const float d = std::isfinite(decay) ? std::clamp(decay, 0.0f, 1.0f) : 0.0f;
    // The new peak wins when it is higher than the decayed hold: held 1.0, d 0.9 and peak 0.5
    // publish 0.9.
    value.store(std::max(p, d * value.load(std::memory_order_relaxed)), std::memory_order_relaxed);
}

void FxRack::endTelemetryBlock(int frames) noexcept
{
    // Fewer than 2 frames, including zero or negative counts, decay as one frame.
    const double n = frames < 2 ? 1.0 : static_cast<double>(frames);
    // Per-block decay with a 0.35 s time constant: 512 frames at 48000 Hz give exp(-512/16800),
    // about 0.970. The min keeps the factor at or below 1.
    const auto d = static_cast<float>(std::min(std::exp(-n / (0.35 * sampleRate)), 1.0));
    // Reduction falls back more slowly, with a 0.6 s time constant.
    const auto e = static_cast<float>(std::min(std::exp(-n / (0.6 * sampleRate)), 1.0));
    for (std::size_t i = 0; i < slots.size(); ++i) {
        publishBallistic(publishedInput[i], blockInput[i], d);
        publishBallistic(publishedOutput[i], blockOutput[i], d);
        publishBallistic(publishedReduction[i], blockReduction[i], e);
    }
    publishBallistic(publishedMain, blockMain, d);
    publishBallistic(publishedBranch, blockBranch, d);
    publishBallistic(publishedOutputPeak, blockOutputPeak, d);
}

FxRack::TelemetrySnapshot FxRack::getTelemetrySnapshot() const noexcept
{
    TelemetrySnapshot snapshot;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        snapshot.slots[i].inputDb = gainToDecibels(publishedInput[i].load(std::memory_order_relaxed));
        snapshot.slots[i].outputDb = gainToDecibels(publishedOutput[i].load(std::memory_order_relaxed));
        snapshot.slots[i].reduction = std::max(publishedReduction[i].load(std::memory_order_relaxed), 0.0f);
    }
    snapshot.mainDb = gainToDecibels(publishedMain.load(std::memory_order_relaxed));
    snapshot.branchDb = gainToDecibels(publishedBranch.load(std::memory_order_relaxed));
    snapshot.outputDb = gainToDecibels(publishedOutputPeak.load(std::memory_order_relaxed));
    return snapshot;
}

float FxRack::decibelsToGain(float db) noexcept { return std::pow(10.0f, db / 20.0f); }

float FxRack::gainToDecibels(float gain) noexcept
{
    // Silence, negative and non-finite gains read as the -72 dB floor.
    if (!(std::isfinite(gain) && gain > 0.0f))
        return -72.0f;
    // A gain of 2 gives about 6.02 dB, and 1e-5 gives -100 dB, clamped to -72.
    return std::clamp(20.0f * std::log10(std::max(gain, 1e-9f)), -72.0f, 24.0f);
}

}  // namespace orvane
