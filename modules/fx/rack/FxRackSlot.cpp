/*
 * Runs one rack slot per frame: configureSlot cleans the slot's stored record in place and sets up
 * its smoothers and processors, and runSlot then reads that cleaned record on every frame. runSlot
 * delays the dry signal by the effect's latency, runs one of four effect paths (the impulse
 * reverb, a kind through runKind, an insert effect, or the expanded effect) and blends wet and
 * dry. runKind refreshes its coefficients through refreshKind once every 16 frames, and
 * configureSlot also calls refreshKind directly for kind 6. Resets clear the per-type state and
 * record which types ran, so that a change of type starts the new type from a clear state.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/primitives/Flush.h"
#include "modules/fx/rack/FxRack.h"

namespace orvane {

namespace {

// Slot 0 of the default parameters is the fallback used whenever a stored control is not a finite
// number.
const FxSlotParameters& defaultSlot() { return defaultFxParameters().slots[0]; }

// The types that runSlot dispatches to phaseReactor (11), mlizer (12) and warmizer (13).
bool isInsertType(int type) noexcept { return type >= 11 && type <= 13; }

// Types the expanded slot runs.
bool isExpandedType(int type) noexcept { return type >= 14 && type <= 55 && type != 32 && type != 33; }

// The tone filter reads its mode from type 33's expanded record, clamped to 0..6, which is the
// range of the kModes table.
int toneFilterMode(const FxSlotParameters& p) noexcept { return std::clamp(p.expandedFor(33).mode, 0, 6); }

}  // namespace

// True only for type 14 whose first expanded record has mode 6 and shimmerMixMode set, and is not
// the spaceTankVariant. runSlot then blends through the shimmer formula rather than the usual
// crossfade.
bool FxRack::slotIsShimmer(int index) const noexcept
{
    const FxSlotParameters& p = parameters.slots[static_cast<std::size_t>(index)];
    const ExpandedFxParameters& space = p.expanded[0];
    return p.type == 14 && space.mode == 6 && space.shimmerMixMode && !space.spaceTankVariant;
}

std::int32_t FxRack::slotLatency(int index) const noexcept
{
    const FxSlotParameters& p = parameters.slots[static_cast<std::size_t>(index)];
    const SlotRuntime& runtime = slots[static_cast<std::size_t>(index)];
    // The impulse reverb's latency is fixed and does not depend on the ring or the impulse.
    if (p.type == 32)
        return kImpulseLatency;
    // A slot with a kind runs the kind and leaves its dry signal undelayed.
    if (p.kind != 0 || !isExpandedType(p.type))
        return 0;
    // Clamped so that DelayRing::process gets a delay in 0..length - 1. An unallocated ring has
    // length 0, so the upper bound becomes max(-1, 0) = 0.
    return std::clamp(runtime.expanded.latencySamples(), 0, std::max(runtime.dryDelay.length() - 1, 0));
}

// Writes the cleaned values back into parameters. The order of the steps matters: the type clears
// kind before kind is clamped, the tone filter then overrides kind, and the mix, shimmer and
// latency are resolved last because slotLatency reads the expanded processor after its
// setParameters.
void FxRack::configureSlot(int index) noexcept
{
    FxSlotParameters& p = parameters.slots[static_cast<std::size_t>(index)];
    SlotRuntime& runtime = slots[static_cast<std::size_t>(index)];
    const FxSlotParameters& fallback = defaultSlot();
    const double sr = sampleRate;

    // Values that must never reach a smoother or a coefficient as non-numbers.
    p.postGain = finiteOr(p.postGain, fallback.postGain);
    p.cutoff = finiteOr(p.cutoff, fallback.cutoff);
    p.amount = std::clamp(finiteOr(p.amount, fallback.amount), 0.0f, 1.0f);
    p.driveDb = std::clamp(finiteOr(p.driveDb, fallback.driveDb), 0.0f, 24.0f);
    p.keyTrack = std::clamp(finiteOr(p.keyTrack, fallback.keyTrack), 0.0f, 1.0f);
    p.widthGain = finiteOr(p.widthGain, fallback.widthGain);
    p.width = finiteOr(p.width, fallback.width);
    p.level = finiteOr(p.level, fallback.level);
    // Negative curves become 17, so they select no shaping curve.
    if (p.curve < 0)
        p.curve = 17;  // reads no curve, as any value above 16

    // 1. Type.
    const int type = p.type >= 11 && p.type <= 55 ? p.type : 0;
    p.type = type;
    // Types 34 and up never run a kind or the equal-power mix, and only type 34 keeps levelBoost.
    if (type >= 34) {
        p.kind = 0;
        p.equalPowerMix = false;
        if (type != 34)
            p.levelBoost = false;
    }
    // 2. Gains, mix, active, kind.
    p.inputGain = std::clamp(finiteOr(p.inputGain, fallback.inputGain), -24.0f, 24.0f);
    p.outputGain = std::clamp(finiteOr(p.outputGain, fallback.outputGain), -24.0f, 12.0f);
    p.mix = std::clamp(finiteOr(p.mix, fallback.mix), 0.0f, 1.0f);
    p.kind = std::clamp(p.kind, 0, 8);
    // 3. The tone filter runs as a character filter.
    if (type == 33) {
        const int mode = toneFilterMode(p);
        const auto& controls = p.expandedFor(33).controls;
        const auto& defaults = fallback.expandedFor(33).controls;
        // Maps the tone mode (0..6) to a filterMode index. For example, mode 1 gives filterMode 0
        // with slope24 set, and mode 5 gives model 3 with filterMode 7.
        constexpr int kModes[7] = {0, 0, 1, 2, 4, 7, 0};
        p.kind = 1;
        p.filterModel = mode == 5 ? 3 : 0;
        p.filterMode = kModes[mode];
        p.slope24 = mode == 1;
        p.cutoff = std::clamp(finiteOr(controls[0], defaults[0]), 20.0f, 22000.0f);
        // Controls 1 and 3 are divided by 100 and then clamped, so a stored 50 gives 0.5.
        p.amount = std::clamp(finiteOr(controls[1], defaults[1]) / 100.0f, 0.0f, 1.0f);
        p.driveDb = std::clamp(finiteOr(controls[2], defaults[2]), 0.0f, 24.0f);
        p.keyTrack = std::clamp(finiteOr(controls[3], defaults[3]) / 100.0f, 0.0f, 1.0f);
        p.postGain = 1.0f;
        p.levelBoost = false;
        p.equalPowerMix = false;
    }
    // The dB gains become linear targets: -6 dB gives about 0.501 and +12 dB gives about 3.98.
    runtime.inputSmoother.setTarget(std::pow(10.0f, p.inputGain / 20.0f));
    runtime.outputSmoother.setTarget(std::pow(10.0f, p.outputGain / 20.0f));
    runtime.mixSmoother.setTarget(p.mix);
    // The fade target is 1 only for an enabled slot that has a type or a kind. runSlot crossfades
    // to the dry signal while this smoother ramps down.
    runtime.activeSmoother.setTarget(p.enabled && (type != 0 || p.kind != 0) ? 1.0f : 0.0f);
    // 4.
    if (p.forceLevelBoost)
        p.levelBoost = true;
    // 5.
    const bool overdrive = p.kind >= 2 && p.kind <= 4 && p.curve == 4;
    if (overdrive != runtime.overdriveMode) {
        runtime.overdriveMode = overdrive;
        runtime.overdrive.reset();
    }
    // 6. The kind's processors.
    const float q = std::max(10.0f * p.amount, 0.05f);
    switch (p.kind) {
    case 1: {
        for (CharacterFilter& filter : runtime.filters) {
            filter.setModel(static_cast<FilterModel>(std::clamp(p.filterModel, 0, 20)));
            filter.setMode(static_cast<FilterMode>(std::clamp(p.filterMode, 0, 8)));
            filter.setSlope24(p.slope24);
            // Stage counts below 1 become 32, and counts above 128 are capped at 128.
            filter.phaseStages = p.stages < 1 ? 32 : std::min(p.stages, 128);
            // Tone mode 6 follows the key, so its cutoff comes only from refreshKind and is not
            // set here.
            if (!(type == 33 && toneFilterMode(p) == 6))
                filter.setCutoffAndResonance(p.cutoff, p.amount);
        }
        break;
    }
    case 2:
    case 3:
    case 4:
        // In overdrive mode this section is left to refreshKind, whose condition includes
        // overdriveMode.
        if (!overdrive && p.filterPosition != 0)
            runtime.sections[0].set(sr, p.filterMode == 1 ? ParametricSection::kHighPass : ParametricSection::kLowPass,
                                    p.cutoff, 0.0f, q);
        break;
    case 5: runtime.widthGain = std::pow(10.0f, p.widthGain / 20.0f); break;
    case 7: {
        // A first-order allpass coefficient from the bilinear transform, (tan(pi f / sr) - 1) /
        // (tan + 1). With f = sr / 4, tan is 1 and the coefficient is 0. The frequency is clamped
        // to 10 Hz..0.4 sr, so tan stays finite.
        const double f = std::clamp(static_cast<double>(p.cutoff), 10.0, 0.4 * sr);
        const double t = std::tan(std::numbers::pi * f / sr);
        runtime.allpassCoefficient = static_cast<float>((t - 1.0) / (t + 1.0));
        break;
    }
    case 8: runtime.delayProcessor.set(p.delay, p.cutoff, q); break;
    default: break;
    }
    // Kind 6 is refreshed at once, so the new EQ controls take effect without waiting for
    // runKind's countdown.
    if (p.kind == 6)
        refreshKind(index, runtime);
    // 7. The insert effects always follow their records.
    p.phaseReactor.enabled = true;
    runtime.phaseReactor.setParameters(p.phaseReactor);
    runtime.mlizer.setParameters(p.mlizer);
    runtime.warmizer.setParameters(p.warmizer);
    // 8. The impulse reverb.
    if (type == 32 && p.impulse.get() != runtime.impulse) {
        runtime.impulse = p.impulse.get();
        if (runtime.impulse != nullptr)
            runtime.impulse->prepare(impulseSetting);
    }
    // 9.
    if (isExpandedType(type))
        runtime.expanded.setParameters(static_cast<FxType>(type), p.expandedFor(type));
    // 10. A new type starts from a clear state when it ran before.
    if (type != runtime.lastType) {
        if (type == 11 || type == 12 || type == 13 || type == 33 || runtime.used[static_cast<std::size_t>(type)]) {
            resetSlotAlgorithm(runtime, static_cast<FxType>(type));
            runtime.dryDelay.clear();
        }
        runtime.lastType = type;
    }

    // The mode is read for every type in 14..55. Types outside that range pass mode 0 to
    // fxMixChoice.
    const int mode = type >= 14 && type <= 55 ? p.expandedFor(type).mode : 0;
    runtime.mix =
        fxMixChoice(type, mode, p.expandedFor(27).upDownVariant, p.kind, p.mixLaw, p.altMixLaw, p.equalPowerMix);
    runtime.shimmerMix = slotIsShimmer(index);
    runtime.latency = slotLatency(index);
}

void FxRack::resetSlotAlgorithm(SlotRuntime& runtime, FxType fxType) noexcept
{
    // Out-of-range types are ignored. Types below 11 only have their used flag cleared.
    const int type = static_cast<int>(fxType);
    if (type < 0 || type >= kTypeCount)
        return;
    runtime.used[static_cast<std::size_t>(type)] = false;
    switch (type) {
    case 11: runtime.phaseReactor.reset(); break;
    case 12: runtime.mlizer.reset(); break;
    case 13: runtime.warmizer.reset(); break;
    // The impulse reverb is reset through its prepare call in configureSlot and resetSlot, not
    // here.
    case 32: break;
    case 33:
        for (CharacterFilter& filter : runtime.filters)
            filter.reset();
        runtime.keyState = 0.0f;
        break;
    default:
        if (type > 13)
            runtime.expanded.reset();
        break;
    }
}

void FxRack::resetSlot(int index) noexcept
{
    SlotRuntime& runtime = slots[static_cast<std::size_t>(index)];
    resetSlotAlgorithm(runtime, static_cast<FxType>(parameters.slots[static_cast<std::size_t>(index)].type));
    if (runtime.impulse != nullptr)
        runtime.impulse->prepare(impulseSetting);
    runtime.dryDelay.clear();
    for (CharacterFilter& filter : runtime.filters)
        filter.reset();
    for (auto& states : runtime.allpassStates)
        states.fill(0.0f);
    for (auto& states : runtime.dcStates)
        states.fill(0.0f);
    for (OversampledShaper& shaper : runtime.oversamplers)
        shaper.reset();
    for (ParametricSection& section : runtime.sections)
        section.reset();
    runtime.overdrive.reset();
    runtime.delayProcessor.reset();
    runtime.keyState = 0.0f;
    runtime.refreshCountdown = 0;
    // Each smoother jumps to its target, so no ramp runs after a reset.
    for (LinearSmoother* smoother :
         {&runtime.inputSmoother, &runtime.outputSmoother, &runtime.mixSmoother, &runtime.activeSmoother})
        smoother->reset(smoother->getTarget());
}

// ---- processing --------------------------------------------------------------------------

void FxRack::processSlot(int index, float& left, float& right) noexcept
{
    if (index < 0 || index >= kSlots)
        return;
    // Runs as a normal slot, so the mix control applies, unlike a send slot.
    runSlot(index, left, right, false);
}

void FxRack::runSlot(int index, float& left, float& right, bool sendSlot) noexcept
{
    const auto i = static_cast<std::size_t>(index);
    const FxSlotParameters& p = parameters.slots[i];
    SlotRuntime& runtime = slots[i];
    // The smoothers advance before the empty-slot return, so their ramps keep time even for a slot
    // that processes nothing.
    const float inputRamp = runtime.inputSmoother.advance();
    const float outputRamp = runtime.outputSmoother.advance();
    const float mixRamp = runtime.mixSmoother.advance();
    const float a = runtime.activeSmoother.advance();
    const int type = p.type;
    if (type == 0 && p.kind == 0)
        return;
    runtime.used[static_cast<std::size_t>(type)] = true;

    // Dry path, delayed by the effect's latency.
    float dryLeft = left, dryRight = right;
    // When no impulse is set, the output is the dry signal delayed by 128 frames with no gain. The
    // slot's timing therefore still matches its latency of kImpulseLatency.
    if (type == 32) {
        runtime.dryDelay.process(dryLeft, dryRight, kImpulseLatency);
        if (runtime.impulse == nullptr) {
            left = dryLeft;
            right = dryRight;
            accumulatePeak(blockOutput[i], left, right);
            return;
        }
    } else if (isExpandedType(type) && p.kind == 0) {
        // Kinds and the insert effects leave the dry signal undelayed, matching slotLatency.
        runtime.dryDelay.process(dryLeft, dryRight, runtime.latency);
    }

    // Gains and mix.
    const float gainIn = decibelsToGain(modulation.inputGain[i]) * inputRamp;
    float gainOut = decibelsToGain(modulation.outputGain[i]) * outputRamp;
    const float levelModulation = modulation.level[i];
    // With levelBoost, the output is scaled by 4c², so c = 0.5 gives unity and c = 1 gives 4.
    // Otherwise, a modulated level scales the output by c²/level². For example, level 0.5
    // modulated by +0.25 gives 0.5625 / 0.25 = 2.25.
    const float c = std::clamp(p.level + levelModulation, 0.0f, 1.0f);
    if (p.levelBoost)
        gainOut *= 4.0f * c * c;
    else if (levelModulation != 0.0f && p.level > 0.0f)
        gainOut *= c * c / (p.level * p.level);
    // Send slots always blend fully by the mix law at x = 1, whatever the mix control says.
    const float x = sendSlot ? 1.0f : std::clamp(mixRamp + modulation.mix[i], 0.0f, 1.0f);
    const auto [dry, wet] = runtime.mix.fullyWet ? std::pair{0.0f, 1.0f} : fxMixWeights(x, runtime.mix.law);

    // Input.
    float effectLeft = left * gainIn;
    float effectRight = right * gainIn;
    // The input is metered before a disabled slot is muted, so the meter still shows the incoming
    // signal.
    accumulatePeak(blockInput[i], effectLeft, effectRight);
    // A disabled slot feeds silence to its effect, so any tail decays while the fade smoother
    // ramps down.
    if (!p.enabled) {
        effectLeft = 0.0f;
        effectRight = 0.0f;
    }
    effectLeft = flushToZero(effectLeft);
    effectRight = flushToZero(effectRight);

    // Effect.
    float reduction = 0.0f;
    if (type == 32) {
        runtime.impulse->process(impulseSetting, effectLeft, effectRight);
    } else if (p.kind != 0) {
        runKind(index, runtime, effectLeft, effectRight);
    } else if (isInsertType(type)) {
        const auto run = [&](auto& effect, const std::array<ModulationFrame::PerSlot, 4>& inputs) {
            // An insert effect keeps running while it is enabled or still fading out, and is
            // suspended only once the fade reaches 0.
            if (p.enabled || a > 0.0f) {
                effect.setModulation(inputs[0][i], inputs[1][i], inputs[2][i], inputs[3][i]);
                effect.processSample(effectLeft, effectRight);
            } else {
                effect.suspend();
            }
        };
        if (type == 11)
            run(runtime.phaseReactor, modulation.phaseReactor);
        else if (type == 12)
            run(runtime.mlizer, modulation.mlizer);
        else {
            run(runtime.warmizer, modulation.warmizer);
            // Among the insert effects, only the warmizer reports gain reduction.
            reduction = runtime.warmizer.getGainReductionDb();
        }
    } else if (isExpandedType(type)) {
        ExpandedFx& effect = runtime.expanded;
        effect.setShimmerInputMuted(!p.enabled);
        effect.setRackMix(x);
        auto& inputs = effect.modulation();
        // The modulation is copied and a control update requested only when the modulation differs
        // from what the effect holds.
        if (inputs != modulation.expanded[i]) {
            inputs = modulation.expanded[i];
            effect.requestControlUpdate();
        }
        effect.processSample(effectLeft, effectRight);
        reduction = effect.gainReductionDb();
    }
    // Non-finite readings are dropped, and the block keeps the largest reduction.
    if (std::isfinite(reduction))
        blockReduction[i] = std::max(blockReduction[i], reduction);

    // Output.
    const float wetLeft = flushToZero(gainOut * effectLeft);
    const float wetRight = flushToZero(gainOut * effectRight);
    // In the shimmer blend, the fade a scales only the dry signal's cut, y * a. With the linear
    // law, x = 0.5 and a = 1, the dry signal is kept at 0.5.
    if (runtime.shimmerMix) {
        const float y = p.equalPowerMix ? 1.0f - dry : x;
        left = flushToZero(wet * wetLeft + (1.0f - y * a) * dryLeft);
        right = flushToZero(wet * wetRight + (1.0f - y * a) * dryRight);
    } else {
        // Crossfades by a between the law's blend and the plain dry signal. With a = 0 the output
        // is the dry signal alone.
        left = flushToZero(a * (wet * wetLeft + dry * dryLeft) + (1.0f - a) * dryLeft);
        right = flushToZero(a * (wet * wetRight + dry * dryRight) + (1.0f - a) * dryRight);
    }
    accumulatePeak(blockOutput[i], left, right);
}

void FxRack::refreshKind(int index, SlotRuntime& runtime) noexcept
{
    const auto i = static_cast<std::size_t>(index);
    const FxSlotParameters& p = parameters.slots[i];
    const auto& m = modulation.expanded[i];
    const double sr = sampleRate;
    switch (p.kind) {
    case 1: {
        float semitones = 0.0f;
        // The key state follows keyOffset, scaled by keyTrack plus modulation, through a one-pole
        // step of size keySmoothing. Other tone modes hold the key state at 0, and kind-1 slots of
        // other types use 0 semitones.
        if (p.type == 33 && toneFilterMode(p) == 6) {
            const float key = std::isfinite(keyOffset) ? keyOffset : 0.0f;
            runtime.keyState = flushToZero(
                runtime.keyState + (key * std::clamp(p.keyTrack + m[3], 0.0f, 1.0f) - runtime.keyState) * keySmoothing);
            semitones = runtime.keyState;
        } else if (p.type == 33) {
            runtime.keyState = 0.0f;
        }
        // The cutoff is base × 2^(semitones/12 + 11.4·m0). For example, 1000 Hz with a key state
        // of 12 and no modulation gives 2000 Hz. The result is clamped to 10 Hz..0.45 sr, and
        // non-finite values fall back to 10 Hz.
        const float cutoff =
            std::clamp(p.cutoff * std::exp2(semitones / 12.0f + 11.4f * m[0]), 10.0f, static_cast<float>(0.45 * sr));
        const float resonance = std::clamp(p.amount + m[1], 0.0f, 1.0f);
        for (CharacterFilter& filter : runtime.filters)
            filter.setCutoffAndResonance(std::isfinite(cutoff) ? cutoff : 10.0f, resonance);
        break;
    }
    case 2:
    case 3:
    case 4:
        // The section is updated while the cutoff is modulated, and once more on the refresh after
        // modulation returns to 0, which puts back the unmodulated cutoff. In overdrive mode it is
        // updated on every refresh.
        if (p.filterPosition != 0 && (runtime.overdriveMode || m[0] != 0.0f || runtime.modulatedFilter))
            runtime.sections[0].set(sr, p.filterMode == 1 ? ParametricSection::kHighPass : ParametricSection::kLowPass,
                                    p.cutoff * std::exp2(11.4f * m[0]), 0.0f, std::max(10.0f * p.amount, 0.05f));
        runtime.modulatedFilter = m[0] != 0.0f;
        break;
    case 6: {
        const auto& controls = p.expandedFor(26).controls;
        const auto& defaults = defaultSlot().expandedFor(26).controls;
        const auto control = [&](std::size_t k) { return finiteOr(controls[k], defaults[k]); };
        // Each band takes cutoff, gain and Q from type 26's controls, in triples. Modulation moves
        // the gain by 24 dB per unit.
        const int response1 = p.eqResponse1 <= 0   ? ParametricSection::kLowShelf
                              : p.eqResponse1 == 1 ? ParametricSection::kPeaking
                                                   : ParametricSection::kHighPass;
        const int response2 = p.eqResponse2 <= 0   ? ParametricSection::kHighShelf
                              : p.eqResponse2 == 1 ? ParametricSection::kPeaking
                                                   : ParametricSection::kLowPass;
        runtime.sections[0].set(sr, response1, control(0) * std::exp2(11.4f * m[0]), control(1) + 24.0f * m[1],
                                control(2));
        runtime.sections[1].set(sr, response2, control(3) * std::exp2(11.4f * m[3]), control(4) + 24.0f * m[4],
                                control(5));
        break;
    }
    default: break;
    }
}

void FxRack::runKind(int index, SlotRuntime& runtime, float& left, float& right) noexcept
{
    const auto i = static_cast<std::size_t>(index);
    const FxSlotParameters& p = parameters.slots[i];
    const auto& m = modulation.expanded[i];
    // The countdown reloads at 15, so refreshes fall on frames 0, 16, 32 and so on.
    if (runtime.refreshCountdown <= 0) {
        runtime.refreshCountdown = 15;
        refreshKind(index, runtime);
    } else {
        --runtime.refreshCountdown;
    }

    switch (p.kind) {
    case 1: {
        // Drive modulation adds 18 dB per unit, clamped to 0..24 dB.
        const float db = m[2] != 0.0f ? std::clamp(p.driveDb + 18.0f * m[2], 0.0f, 24.0f) : p.driveDb;
        const float drive = decibelsToGain(db);
        left = runtime.filters[0].processSample(left, drive, DriveStyle::Tanh);
        right = runtime.filters[1].processSample(right, drive, DriveStyle::Tanh);
        if (p.postGain != 1.0f) {
            left *= p.postGain;
            right *= p.postGain;
        }
        break;
    }
    case 2:
    case 3:
    case 4: {
        const float u = std::clamp(p.amount + m[2], 0.0f, 1.0f);
        // filterPosition 1 filters before the shaping and 2 filters after it.
        if (p.filterPosition == 1) {
            left = runtime.sections[0].process(left, 0);
            right = runtime.sections[0].process(right, 1);
        }
        if (runtime.overdriveMode) {
            ReferenceOverdrive& overdrive = runtime.overdrive;
            // The drive and threshold are recomputed only when the amount changes. From u = 0 to u
            // = 1, the level rises by a factor of 10^0.25, about 1.78.
            if (u != overdrive.lastDriveAmount) {
                overdrive.driveGain = std::pow(10.0f, 1.95f * u) * 0.369655f / 1.0911f;
                const float level = 0.75675f * std::pow(10.0f, 0.25f * u);
                overdrive.thresholdPower = level * level;
                overdrive.lastDriveAmount = u;
            }
            overdrive.process(left, right);
        } else {
            // Curve 0 is the kind's own formula: 2 the rational soft clip, 3 the tanh,
            // 4 the clipped linear gain.
            const int formula = p.kind - 2;
            left = runtime.oversamplers[0].process(left, p.curve, formula, u);
            right = runtime.oversamplers[1].process(right, p.curve, formula, u);
        }
        // Curves 12 and 13 pass through a DC blocker, y = x - x1 + R·y1, with R = dcCoefficient.
        if (p.curve == 12 || p.curve == 13) {
            for (std::size_t ch = 0; ch < 2; ++ch) {
                float& v = ch == 0 ? left : right;
                auto& state = runtime.dcStates[ch];
                const float y = flushToZero(v - state[0] + dcCoefficient * state[1]);
                state[0] = v;
                state[1] = y;
                v = y;
            }
        }
        if (p.filterPosition == 2) {
            left = runtime.sections[0].process(left, 0);
            right = runtime.sections[0].process(right, 1);
        }
        break;
    }
    case 5: {
        // Mid/side width: width 1 keeps the image, and width 0 puts the mid on both sides. For
        // example, left 1 and right 0 at width 0 give 0.5 each.
        const float mid = (left + right) * 0.5f;
        const float side = p.width * (left - right) * 0.5f;
        left = (mid + side) * runtime.widthGain;
        right = (mid - side) * runtime.widthGain;
        break;
    }
    case 6:
        left = runtime.sections[1].process(runtime.sections[0].process(left, 0), 0);
        right = runtime.sections[1].process(runtime.sections[0].process(right, 1), 1);
        break;
    case 7: {
        // Here 0 stages means 32 and a negative count means 1, unlike kind 1, where any count
        // below 1 gives 32.
        const int n = p.stages == 0 ? 32 : p.stages < 0 ? 1 : std::min(p.stages, 128);
        const float c = runtime.allpassCoefficient;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            float v = ch == 0 ? left : right;
            auto& states = runtime.allpassStates[ch];
            for (int k = 0; k < n; ++k) {
                float& s = states[static_cast<std::size_t>(k)];
                // Each stage is a first-order allpass with one state value. The stages run in
                // series and each one's output feeds the next.
                const float y = s + c * v;
                s = flushToZero(v - c * y);
                v = y;
            }
            (ch == 0 ? left : right) = v;
        }
        break;
    }
    case 8: runtime.delayProcessor.process(left, right); break;
    default: break;
    }
}

}  // namespace orvane
