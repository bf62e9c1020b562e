/*
 * Runs a stereo effect rack one frame at a time, in one of two ways. As a slot rack it applies
 * linear, parallel or send-and-return routing, then the slots placed after the routing, with
 * optional auto gain. As a graph it uses two buses, a main path that can split in parallel or by
 * frequency band, and a direct input. setParameters copies and sanitises the record and derives
 * latencies and idle state; prepare sizes every delay and processor for a rate and then re-applies
 * the record. Both processing entries return at once until prepare has finished.
 */
#include "modules/fx/rack/FxRack.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "dsp/primitives/Flush.h"

namespace orvane {

namespace {

constexpr float kSplitResonance = 0.103058f;  // Q 0.7071

// Converts a level in dB to a linear gain, capped at +12 dB (≈ 3.98). Below -60 dB it stays at
// 0.001 instead of going to 0; -6 dB gives about 0.501.
float levelTarget(float db) noexcept { return db < -60.0f ? 0.001f : std::pow(10.0f, std::min(db, 12.0f) / 20.0f); }

template <std::size_t N>
void copyFinite(std::array<float, N>& to, const std::array<float, N>& from) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
        to[i] = std::isfinite(from[i]) ? from[i] : 0.0f;
}

}  // namespace

// ---- delay ring --------------------------------------------------------------------

void FxRack::DelayRing::allocate(std::size_t frames)
{
    // This is the ring's only allocation; both lines start at zero.
    for (auto& line : lines)
        line.assign(frames, 0.0f);
    clear();
}

// Rewinds without zeroing the lines: a read reaches only frames written since
// (`filled`), so the audio thread never sweeps the whole ring.
void FxRack::DelayRing::clear() noexcept
{
    writePosition = 0;
    filled = 0;
}

void FxRack::DelayRing::process(float& left, float& right, std::int32_t delay) noexcept
{
    const std::int32_t size = length();
    if (size == 0)
        return;
    lines[0][static_cast<std::size_t>(writePosition)] = left;
    lines[1][static_cast<std::size_t>(writePosition)] = right;
    // filled counts the frames written since the last clear, up to the ring length.
    filled = std::min(filled + 1, size);
    const std::int32_t d = std::clamp(delay, 0, size - 1);
    // A delay that reaches past those frames reads silence: after a clear, delay 10 gives 10 zero
    // frames and then the first frame written. Delay 0 returns the frame just written.
    if (d >= filled) {
        left = 0.0f;
        right = 0.0f;
    } else {
        std::int32_t read = writePosition - d;
        if (read < 0)
            read += size;
        left = lines[0][static_cast<std::size_t>(read)];
        right = lines[1][static_cast<std::size_t>(read)];
    }
    if (++writePosition == size)
        writePosition = 0;
}

// ---- lifecycle -----------------------------------------------------------------------

FxRack::FxRack()
{
    (void)defaultFxParameters();  // built here, never first on the audio thread
    for (auto& value : publishedInput)
        value.store(0.0f, std::memory_order_relaxed);
    for (auto& value : publishedOutput)
        value.store(0.0f, std::memory_order_relaxed);
    for (auto& value : publishedReduction)
        value.store(0.0f, std::memory_order_relaxed);
}

void FxRack::prepare(double rate)
{
    prepared = false;
    // The rate is kept between 1 Hz and kMaxSampleRate; a non-finite rate becomes 48 kHz.
    const double sr = std::isfinite(rate) ? std::clamp(rate, 1.0, static_cast<double>(kMaxSampleRate)) : 48000.0;
    sampleRate = sr;
    // One-pole coefficient for a 15 ms time constant, stepped once per 16 samples.
    keySmoothing = static_cast<float>(1.0 - std::exp(-16.0 / (0.015 * sr)));
    // Per-sample one-pole coefficient with a 0.5 s time constant; both the auto-gain power
    // followers and the gain glide use it.
    autoGainCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (0.5 * sr)));
    // Pole of a 5 Hz one-pole filter; at 48 kHz it is about 0.99935.
    dcCoefficient = static_cast<float>(std::exp(-2.0 * 3.14159265358979323846 * 5.0 / sr));

    parallelMixSmoother.prepare(sr, 0.020f);
    for (auto& smoother : levelSmoothers)
        smoother.prepare(sr, 0.015f);
    const auto fiveMs = static_cast<std::size_t>(std::ceil(0.005 * sr));
    for (auto& ring : branchDelays)
        ring.allocate(std::max<std::size_t>(1024, fiveMs) * 16 + 1);

    for (SlotRuntime& runtime : slots) {
        runtime.phaseReactor.prepare(sr);
        runtime.mlizer.prepare(sr);
        runtime.warmizer.prepare(sr);
        runtime.expanded.prepare(sr);
        runtime.delayProcessor.prepare(sr);
        runtime.overdrive.prepare(sr);
        for (CharacterFilter& filter : runtime.filters)
            filter.prepare(sr);
        // The dry delay holds at least 1025 frames, and more only above 204.8 kHz.
        runtime.dryDelay.allocate(std::max<std::size_t>(1025, fiveMs + 1));
        runtime.inputSmoother.prepare(sr, 0.010f);
        runtime.outputSmoother.prepare(sr, 0.010f);
        runtime.mixSmoother.prepare(sr, 0.015f);
        runtime.activeSmoother.prepare(sr, 0.012f);
    }
    for (std::size_t i = 0; i < splitFilters.size(); ++i) {
        splitFilters[i].prepare(sr);
        // Filters 0, 1, 4 and 5 are low pass and 2, 3, 6 and 7 are high pass; the graph's band
        // split cascades them in pairs.
        splitFilters[i].setMode((i & 2u) == 0 ? FilterMode::LowPass : FilterMode::HighPass);
    }

    // Re-applies the current record at the new rate; passing parameters itself skips the copy.
    setParameters(parameters);
    for (SlotRuntime& runtime : slots) {
        runtime.phaseReactor.reset();
        runtime.mlizer.reset();
        runtime.warmizer.reset();
        runtime.expanded.reset();
        runtime.used.fill(false);
    }
    reset();
    // Only from this point do processSample and processGraphSample stop returning early.
    prepared = true;
}

void FxRack::setParameters(const FxParameters& next) noexcept
{
    // The reverbs of the previous record stay alive until the new one is applied.
    std::array<std::shared_ptr<ImpulseReverb>, kSlots> previousReverbs;
    if (&next != &parameters) {
        for (std::size_t i = 0; i < slots.size(); ++i)
            previousReverbs[i] = std::move(parameters.slots[i].impulse);
        parameters = next;
    }
    FxParameters& p = parameters;
    const FxParameters& fallback = defaultFxParameters();

    std::array<bool, kSlots> taken{};
    // Repairs the order into a permutation of 0..15: an out-of-range or repeated entry becomes the
    // lowest index not yet taken, so {2, 2, 0, ...} becomes {2, 0, 1, ...}. The earlier entries
    // take at most 15 values, so a free index always exists.
    for (auto& entry : p.slotOrder) {
        if (entry < 0 || entry >= kSlots || taken[static_cast<std::size_t>(entry)]) {
            entry = 0;
            while (taken[static_cast<std::size_t>(entry)])
                ++entry;
        }
        taken[static_cast<std::size_t>(entry)] = true;
    }

    p.routing = std::clamp(p.routing, 0, 2);
    // Each non-finite value takes the value from the default record.
    p.parallelMix = std::clamp(finiteOr(p.parallelMix, fallback.parallelMix), 0.0f, 1.0f);
    parallelMixSmoother.setTarget(p.parallelMix);
    for (auto& place : p.placement)
        place = std::clamp(place, 0, 2);
    p.busAHold = finiteOr(p.busAHold, fallback.busAHold);
    p.directGain = finiteOr(p.directGain, fallback.directGain);
    p.busAReturn = finiteOr(p.busAReturn, fallback.busAReturn);
    p.busBReturn = finiteOr(p.busBReturn, fallback.busBReturn);
    p.splitFrequency = finiteOr(p.splitFrequency, fallback.splitFrequency);
    p.sendLevel = finiteOr(p.sendLevel, fallback.sendLevel);
    p.returnLevel = finiteOr(p.returnLevel, fallback.returnLevel);
    p.dryLevel = finiteOr(p.dryLevel, fallback.dryLevel);

    anyActive = false;
    idleCountdown = 0;
    pathLatency.fill(0);
    for (int i = 0; i < kSlots; ++i) {
        configureSlot(i);
        const FxSlotParameters& record = p.slots[static_cast<std::size_t>(i)];
        const SlotRuntime& runtime = slots[static_cast<std::size_t>(i)];
        // A slot counts here by type or kind alone, whether or not it is enabled; the graph's idle
        // shortcut depends on this.
        anyActive = anyActive || record.type != 0 || record.kind != 0;
        for (const LinearSmoother* smoother :
             {&runtime.inputSmoother, &runtime.outputSmoother, &runtime.mixSmoother, &runtime.activeSmoother})
            idleCountdown = std::max(idleCountdown, smoother->getRemainingSamples());
        pathLatency[static_cast<std::size_t>(p.placement[static_cast<std::size_t>(i)])] += runtime.latency;
    }
    // Parallel branches run side by side, so the longer one sets the alignment; in the other
    // routings paths 0 and 1 run one after the other, so their latencies add. For example, 64 and
    // 128 samples give 128 in parallel (with branch 0 delayed by 64) and 192 otherwise.
    alignLatency = p.routing == 1 ? std::max(pathLatency[0], pathLatency[1]) : pathLatency[0] + pathLatency[1];
    totalLatency = alignLatency + pathLatency[2];

    levelSmoothers[0].setTarget(levelTarget(p.sendLevel));
    levelSmoothers[1].setTarget(levelTarget(p.returnLevel));
    levelSmoothers[2].setTarget(levelTarget(p.dryLevel));
    for (StateVariableFilter& filter : splitFilters)
        filter.setCutoffAndResonance(p.splitFrequency, kSplitResonance);
}

void FxRack::reset() noexcept
{
    keyOffset = 0.0f;
    for (StateVariableFilter& filter : splitFilters)
        filter.reset();
    inputPower = 0.0f;
    outputPower = 0.0f;
    autoGainValue = 1.0f;
    for (DelayRing& ring : branchDelays)
        ring.clear();
    beginTelemetryBlock();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        publishedInput[i].store(0.0f, std::memory_order_relaxed);
        publishedOutput[i].store(0.0f, std::memory_order_relaxed);
        publishedReduction[i].store(0.0f, std::memory_order_relaxed);
    }
    publishedMain.store(0.0f, std::memory_order_relaxed);
    publishedBranch.store(0.0f, std::memory_order_relaxed);
    publishedOutputPeak.store(0.0f, std::memory_order_relaxed);
    // The smoothers jump to their targets so that no glide survives the reset.
    parallelMixSmoother.reset(parallelMixSmoother.getTarget());
    for (LinearSmoother& smoother : levelSmoothers)
        smoother.reset(smoother.getTarget());
    for (int i = 0; i < kSlots; ++i)
        resetSlot(i);
    idleCountdown = 0;
}

void FxRack::snapControlsToParameters() noexcept
{
    // Jumps every smoother to its target without clearing any audio state.
    parallelMixSmoother.reset(parallelMixSmoother.getTarget());
    for (LinearSmoother& smoother : levelSmoothers)
        smoother.reset(smoother.getTarget());
    for (SlotRuntime& runtime : slots)
        for (LinearSmoother* smoother :
             {&runtime.inputSmoother, &runtime.outputSmoother, &runtime.mixSmoother, &runtime.activeSmoother})
            smoother->reset(smoother->getTarget());
    idleCountdown = 0;
}

void FxRack::setGlobalModulation(const ModulationFrame& frame) noexcept
{
    copyFinite(modulation.inputGain, frame.inputGain);
    copyFinite(modulation.outputGain, frame.outputGain);
    copyFinite(modulation.level, frame.level);
    copyFinite(modulation.mix, frame.mix);
    for (std::size_t k = 0; k < 4; ++k) {
        copyFinite(modulation.phaseReactor[k], frame.phaseReactor[k]);
        copyFinite(modulation.mlizer[k], frame.mlizer[k]);
        copyFinite(modulation.warmizer[k], frame.warmizer[k]);
    }
    for (std::size_t s = 0; s < modulation.expanded.size(); ++s)
        copyFinite(modulation.expanded[s], frame.expanded[s]);
}

// ---- processing ----------------------------------------------------------------------

void FxRack::processSample(float& left, float& right) noexcept
{
    // Until prepare has finished, the frame passes through untouched; after that, non-finite input
    // samples become 0.
    if (!prepared)
        return;
    left = std::isfinite(left) ? left : 0.0f;
    right = std::isfinite(right) ? right : 0.0f;
    if (parameters.graphMode) {
        // Graph mode is given silent buses and a silent direct input, and it bypasses auto gain.
        processGraphSample(left, right, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    // Input power is measured before the rack changes the frame.
    const float a = (left * left + right * right) * 0.5f;
    processSlotRack(left, right);

    const float c = autoGainCoefficient;
    inputPower = flushToZero(inputPower + c * (a - inputPower));
    outputPower = flushToZero(outputPower + c * ((left * left + right * right) * 0.5f - outputPower));
    if (parameters.autoGain) {
        // The gain moves only while there is signal; in silence it holds its last value.
        if (a > 1e-8f && inputPower > 1e-6f && outputPower > 1e-6f) {
            // The target restores the input level, limited to about ±12 dB: input power 0.04
            // against output power 0.16 gives a target of 0.5.
            const float target = std::clamp(std::sqrt(inputPower / outputPower), 0.25f, 4.0f);
            autoGainValue += c * (target - autoGainValue);
        }
    } else {
        // With auto gain off, the gain glides back to 1 at the same rate.
        autoGainValue += c * (1.0f - autoGainValue);
    }
    left *= autoGainValue;
    right *= autoGainValue;
    accumulatePeak(blockOutputPeak, left, right);
}

void FxRack::runPlacement(int place, float& left, float& right) noexcept
{
    // Slots run in slotOrder, not in index order.
    for (const std::int32_t index : parameters.slotOrder)
        if (parameters.placement[static_cast<std::size_t>(index)] == place)
            processSlot(index, left, right);
}

void FxRack::processSlotRack(float& left, float& right) noexcept
{
    switch (parameters.routing) {
    case 1: processParallelRack(left, right); break;
    case 2: processSendReturn(left, right); break;
    default: processLinearRack(left, right); break;
    }
    // Slots placed after the routing run last, in every routing.
    runPlacement(2, left, right);
}

void FxRack::processLinearRack(float& left, float& right) noexcept
{
    // The parallel mix smoother advances every frame in each routing, so its glide keeps pace with
    // time even while the mix is unused.
    parallelMixSmoother.advance();
    // Placements 0 and 1 run as one chain, in slot order.
    for (const std::int32_t index : parameters.slotOrder)
        if (parameters.placement[static_cast<std::size_t>(index)] != 2)
            processSlot(index, left, right);
    accumulatePeak(blockMain, left, right);
}

void FxRack::processParallelRack(float& left, float& right) noexcept
{
    float aLeft = left, aRight = right;
    float bLeft = left, bRight = right;
    for (const std::int32_t index : parameters.slotOrder) {
        const std::int32_t place = parameters.placement[static_cast<std::size_t>(index)];
        if (place == 0)
            processSlot(index, aLeft, aRight);
        else if (place == 1)
            processSlot(index, bLeft, bRight);
    }
    accumulatePeak(blockMain, aLeft, aRight);
    accumulatePeak(blockBranch, bLeft, bRight);
    // Each branch is delayed by its shortfall from alignLatency, so the two branches line up
    // before the crossfade.
    branchDelays[0].process(aLeft, aRight, alignLatency - pathLatency[0]);
    branchDelays[1].process(bLeft, bRight, alignLatency - pathLatency[1]);
    // m = 0 gives branch A only, and m = 1 gives branch B only.
    const float m = std::clamp(parallelMixSmoother.advance(), 0.0f, 1.0f);
    left = flushToZero(aLeft * (1.0f - m) + bLeft * m);
    right = flushToZero(aRight * (1.0f - m) + bRight * m);
}

void FxRack::processSendReturn(float& left, float& right) noexcept
{
    runPlacement(0, left, right);
    // All three level smoothers advance every frame, whether or not a slot returns.
    const float s = levelSmoothers[0].advance();
    const float r = levelSmoothers[1].advance();
    const float d = levelSmoothers[2].advance();

    bool anyEnabled = false;
    bool anyShimmer = false;
    for (int i = 0; i < kSlots; ++i) {
        if (parameters.placement[static_cast<std::size_t>(i)] != 1)
            continue;
        const FxSlotParameters& record = parameters.slots[static_cast<std::size_t>(i)];
        anyEnabled = anyEnabled || (record.type != 0 && record.enabled);
        anyShimmer = anyShimmer || slotIsShimmer(i);
    }
    // When the send path holds a slot that slotIsShimmer reports but no enabled slot with a type,
    // the send input is silenced.
    float sendLeft = anyShimmer && !anyEnabled ? 0.0f : s * left;
    float sendRight = anyShimmer && !anyEnabled ? 0.0f : s * right;
    bool returns = false;
    for (const std::int32_t index : parameters.slotOrder) {
        if (parameters.placement[static_cast<std::size_t>(index)] != 1)
            continue;
        runSlot(index, sendLeft, sendRight, true);
        const FxSlotParameters& record = parameters.slots[static_cast<std::size_t>(index)];
        // The send returns only if some slot on it is enabled with a type, or reports shimmer.
        returns = returns || (record.type != 0 && record.enabled) || slotIsShimmer(index);
    }
    // The dry main signal is delayed by the send path's latency so that it stays aligned with the
    // return.
    branchDelays[0].process(left, right, pathLatency[1]);
    accumulatePeak(blockMain, left, right);
    accumulatePeak(blockBranch, sendLeft, sendRight);
    left = flushToZero(left * d + (returns ? sendLeft * r : 0.0f));
    right = flushToZero(right * d + (returns ? sendRight * r : 0.0f));
    parallelMixSmoother.advance();
}

bool FxRack::slotIsLive(int index) const noexcept
{
    const FxSlotParameters& record = parameters.slots[static_cast<std::size_t>(index)];
    // A disabled slot is never live, unlike the anyActive count.
    return record.enabled && (record.type != 0 || record.kind != 0);
}

void FxRack::processGraphSample(float& left, float& right, float busALeft, float busARight, float busBLeft,
                                float busBRight, float directLeft, float directRight) noexcept
{
    if (!prepared)
        return;
    const auto finite = [](float x) { return std::isfinite(x) ? x : 0.0f; };
    left = finite(left);
    right = finite(right);
    const FxParameters& p = parameters;
    const float directL = p.directGain * finite(directLeft);
    const float directR = p.directGain * finite(directRight);

    // Idle shortcut: with no typed slot, no split, no parallel halves, no forced bus and no hold,
    // input plus direct passes straight through. Until then, full processing runs while the
    // countdown set by setParameters runs out.
    if (!anyActive && !p.bandSplit && !p.graphParallel && p.busForce == 0 && p.busAHold == 0.0f) {
        if (idleCountdown == 0) {
            left = flushToZero(left + directL);
            right = flushToZero(right + directR);
            accumulatePeak(blockOutputPeak, left, right);
            return;
        }
        --idleCountdown;
    }

    const auto runBus = [&](int bus, float busLeft, float busRight, int forceBit, float gain) {
        // A bus returns when its force bit is set or any of its slots is live; all of its slots
        // run either way.
        bool live = (p.busForce & forceBit) != 0;
        for (const std::int32_t index : p.slotOrder) {
            if (p.slotBus[static_cast<std::size_t>(index)] != bus)
                continue;
            processSlot(index, busLeft, busRight);
            live = live || slotIsLive(index);
        }
        if (live) {
            left += gain * busLeft;
            right += gain * busRight;
        }
    };
    // A hold above 0 skips bus A entirely, so its slots do not run.
    if ((p.busMutes & 1) == 0 && !(p.busAHold > 0.0f))
        runBus(1, finite(busALeft), finite(busARight), 1, p.busAReturn);
    if ((p.busMutes & 2) == 0)
        runBus(2, finite(busBLeft), finite(busBRight), 2, p.busBReturn);

    const auto runMain = [&](auto select, float& l, float& r) {
        for (const std::int32_t index : p.slotOrder)
            if (p.slotBus[static_cast<std::size_t>(index)] == 0 && select(static_cast<std::size_t>(index)))
                processSlot(index, l, r);
    };
    if (p.graphParallel) {
        float aLeft = left, aRight = right, bLeft = left, bRight = right;
        runMain([&](std::size_t i) { return p.placement[i] == 0; }, aLeft, aRight);
        runMain([&](std::size_t i) { return p.placement[i] == 1; }, bLeft, bRight);
        // The bus returns were already added, so they pass through these main-path slots. Unlike
        // the slot rack's parallel routing, the halves are summed rather than crossfaded, and they
        // are not latency-aligned.
        left = aLeft + bLeft;
        right = aRight + bRight;
        runMain([&](std::size_t i) { return p.placement[i] == 2; }, left, right);
    } else if (p.bandSplit) {
        runMain([&](std::size_t i) { return p.slotBand[i] == 0; }, left, right);
        // Each band passes through two cascaded filters per channel: 0 then 1 and 2 then 3 for the
        // left, 4 then 5 and 6 then 7 for the right.
        float lowLeft = splitFilters[1].processSample(splitFilters[0].processSample(left));
        float lowRight = splitFilters[5].processSample(splitFilters[4].processSample(right));
        float highLeft = splitFilters[3].processSample(splitFilters[2].processSample(left));
        float highRight = splitFilters[7].processSample(splitFilters[6].processSample(right));
        runMain([&](std::size_t i) { return p.slotBand[i] == 1; }, lowLeft, lowRight);
        runMain([&](std::size_t i) { return p.slotBand[i] == 2; }, highLeft, highRight);
        left = lowLeft + highLeft;
        right = lowRight + highRight;
        runMain([&](std::size_t i) { return p.slotBand[i] == 3; }, left, right);
    } else {
        // With neither parallel halves nor a split, every main-bus slot runs, whatever its
        // placement or band.
        runMain([](std::size_t) { return true; }, left, right);
    }
    // The direct input is added after all processing, scaled by directGain.
    left = flushToZero(left + directL);
    right = flushToZero(right + directR);
    accumulatePeak(blockOutputPeak, left, right);
}

}  // namespace orvane
