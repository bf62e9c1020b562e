/*
 * Filters one audio channel through a selectable model. processSample routes by model; Clean may
 * defer to a numbered vector sub-model or an optional engine. Drive is applied where the model
 * takes it, and the wet result goes to output, which crossfades against the dry input for Bypass
 * and hides jumps after a switch with a decaying step offset. Setters limit their inputs and
 * recompute coefficients, using cached keys for pole, vowel and formant drive to skip unchanged
 * work. Switches that change the sound call armStep so the next output continues from the last
 * one. prepare must run before processing.
 */
#include "dsp/filters/CharacterFilter.h"

#include "dsp/filters/ContourResonance.h"
#include "dsp/filters/FilterMath.h"
#include "dsp/primitives/Flush.h"

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

using filtermath::kPi;

// Index masks for wrapping the comb line and the phase ring; wrapping by mask needs power-of-two
// lengths, which the assert below enforces.
constexpr int kCombMask = CharacterFilter::kCombLength - 1;
constexpr int kRingMask = CharacterFilter::kPhaseRingLength - 1;
static_assert((CharacterFilter::kCombLength & kCombMask) == 0 && (CharacterFilter::kPhaseRingLength & kRingMask) == 0);

// Below this the fade has arrived and the offset of a compensated switch has decayed.
constexpr float kFadeArrived = 1e-6f;
constexpr float kStepDecayed = 1e-9f;

[[nodiscard]] float finiteOr(float x, float fallback) noexcept { return std::isfinite(x) ? x : fallback; }

// min(max(x, lo), hi): the upper bound wins where a low rate inverts the range.
[[nodiscard]] float limit(float x, float lo, float hi) noexcept { return std::min(std::max(x, lo), hi); }

// The numeric response ranges tested below depend on the declaration order of FilterMode.
[[nodiscard]] int responseIndex(FilterMode response) noexcept { return static_cast<int>(response); }

// The models that pass the input untouched once the Bypass fade has arrived: the
// circuit kernels and the models from OtaCascade on.
[[nodiscard]] bool stopsWhenDry(FilterModel model) noexcept
{
    // Relies on FilterModel's declaration order: every model at or after OtaCascade counts.
    return model == FilterModel::StateVariable || static_cast<int>(model) >= static_cast<int>(FilterModel::OtaCascade);
}

[[nodiscard]] bool isPhaseModel(FilterModel model) noexcept
{
    const int m = static_cast<int>(model);
    return m >= static_cast<int>(FilterModel::PhaseChain) && m <= static_cast<int>(FilterModel::PhaseHighPass);
}

[[nodiscard]] bool usesKernels(FilterModel model) noexcept
{
    const int m = static_cast<int>(model);
    // The kernel models are StateVariable plus the span from OtaCascade to StateVariableMorph in
    // declaration order.
    return model == FilterModel::StateVariable
           || (m >= static_cast<int>(FilterModel::OtaCascade)
               && m <= static_cast<int>(FilterModel::StateVariableMorph));
}

[[nodiscard]] bool usesPole(FilterModel model) noexcept
{
    // The models whose poleCoefficient comes from updatePoleCoefficient.
    return model == FilterModel::Ladder || model == FilterModel::OTA || model == FilterModel::OnePole;
}

// g / (1 + g) of a prewarped trapezoidal one-pole at f.
[[nodiscard]] float trapezoidalPole(double f, double rate) noexcept
{
    // Prewarped: at f = rate / 4, g = tan(π / 4) = 1 and the result is 0.5.
    const double g = std::tan(kPi * f / rate);
    return static_cast<float>(g / (1.0 + g));
}

// An engine switched on or off starts from silence.
template <typename Engine>
void switchEngine(bool& flag, bool on, Engine& engine) noexcept
{
    // Only an actual on/off change resets the engine; repeating the same setting keeps its state.
    if (on != flag)
        engine.reset();
    flag = on;
}

}  // namespace

// Indexed by vowelA and vowelB (each 0..4); each row gives three band frequencies and then their
// three gains, read by updateVowelBands.
const std::array<CharacterFilter::VowelProfile, 5> CharacterFilter::vowelProfiles{{
    {800.0f, 1150.0f, 2900.0f, 1.0f, 0.62f, 0.34f},
    {400.0f, 1700.0f, 2600.0f, 1.0f, 0.58f, 0.32f},
    {300.0f, 2200.0f, 3000.0f, 1.0f, 0.52f, 0.30f},
    {500.0f, 1000.0f, 2400.0f, 1.0f, 0.64f, 0.36f},
    {350.0f, 900.0f, 2200.0f, 1.0f, 0.60f, 0.34f},
}};

// Knots of feedback magnitude against network gain in dB, in ascending feedback, interpolated
// linearly by phaseNetworkGainDb.
const std::array<CharacterFilter::PhaseGainKnot, 7> CharacterFilter::phaseFeedbackGains{{
    {0.0f, 0.5f},
    {0.1755f, 0.3829873f},
    {0.351f, 0.1098011f},
    {0.4875f, -0.1923167f},
    {0.6825f, -1.2282823f},
    {0.8775f, -3.612877f},
    {0.975f, -8.1792733f},
}};

CharacterFilter::CharacterFilter() = default;

void CharacterFilter::prepare(double newSampleRate)
{
    // std::max would keep NaN and +inf; both give 1 Hz.
    sampleRate = std::isfinite(newSampleRate) && newSampleRate > 1.0 ? newSampleRate : 1.0;

    spectrumVowel.prepare(sampleRate);
    // Re-applies the stored vowel-engine settings to the freshly prepared engine.
    spectrumVowel.set(vowelEngine[0], vowelEngine[1], vowelEngine[2], vowelEngine[3]);
    spectrumComb.prepare(sampleRate);  // allocates the line
    spectrumBiquad.prepare(sampleRate);
    odeLadder.setMethod(4);
    odeLadder.setShape(10);
    odeLadder.setShapeAmount(0.9501890549772247);
    odeLadder.setBandLimitedProfile(2);
    odeLadder.prepare(sampleRate, 2);
    tappedCascade.prepare(sampleRate);
    steepSplit.prepare(sampleRate);
    phaseBlend.prepare(sampleRate);
    vectorState.prepare(sampleRate);
    vectorLadder.prepare(sampleRate);
    vectorCircuit.prepare(sampleRate);
    vectorRing.prepare(sampleRate);
    vectorMorph24.prepare(sampleRate);
    vectorShelf.prepare(sampleRate);
    vectorDiscrete.prepare(sampleRate);
    vectorOnePole.prepare(sampleRate);
    vectorFormants.prepare(sampleRate);
    // A key of -1 forces processVector to recompute the formant drive amount on its next call with
    // any other drive.
    formantDriveKey = -1.0f;
    pureAnalog.prepare(sampleRate);
    coupledLoop.prepare(sampleRate);
    kernels.prepare(sampleRate);
    mainFilter.prepare(sampleRate);
    secondFilter.prepare(sampleRate);
    for (StateVariableFilter& band : vowelBands)
        band.prepare(sampleRate);

    // The comb tone coefficient depends on the rate, so it is redone here.
    updateCombToneCoefficient();

    // One-pole with a 5 ms time constant: exp(-1 / 240) ≈ 0.99584 at 48 kHz. Shared by the Bypass
    // fade and the step decay.
    fadeCoefficient = static_cast<float>(std::exp(-1.0 / (0.005 * sampleRate)));
    // The next setMode jumps straight to its fade position, and the cleared keys force
    // recomputation at the new rate.
    fadeInitialised = false;
    vowelKeyValid = false;
    poleKeyValid = false;

    // Reset runs before the coefficient updates; setCutoffAndResonance is not called here, so the
    // main pair keeps their last cutoff.
    reset();
    updateVowelBands();
    if (usesPole(model))
        updatePoleCoefficient();
    if (model == FilterModel::PureAnalog)
        pureAnalog.setParameters(cutoff, resonance);
    updateCircuit();
}

void CharacterFilter::reset() noexcept
{
    spectrumVowel.reset();
    spectrumComb.reset();
    spectrumBiquad.reset();
    odeLadder.reset();
    odeCountdown = 0;
    tappedCascade.reset();
    steepSplit.reset();
    phaseBlend.reset();
    vectorState.reset();
    vectorLadder.reset();
    vectorCircuit.reset();
    vectorRing.reset();
    vectorMorph24.reset();
    vectorShelf.reset();
    vectorDiscrete.reset();
    vectorOnePole.reset();
    vectorFormants.reset();
    pureAnalog.reset();
    coupledLoop.reset();
    kernels.reset();
    mainFilter.reset();
    secondFilter.reset();
    for (StateVariableFilter& band : vowelBands)
        band.reset();

    onePoleState = 0.0f;
    phaseState.fill(0.0f);
    feedbackState = 0.0f;
    phaseRing.fill(0.0f);
    ringIndex = 0;
    for (float& stage : driveStages)
        stage = 0.0f;
    driveOutput = 0.0f;
    s1 = s2 = s3 = y4 = 0.0f;
    t1 = t2 = t3 = 0.0f;
    otaA = otaB = 0.0f;
    // The write index restarts, so what the line holds is no continuation of anything:
    // both comb models start from silence.
    if (model == FilterModel::Comb || model == FilterModel::DampedComb)
        combLine.fill(0.0f);
    combWrite = 0;
    combToneState = 0.0f;

    // Clears both the Bypass fade offset and any step in progress; primed false means the next
    // switch arms no step until output has run again.
    fadeOffset = 0.0f;
    primed = false;
    stepPending = false;
    lastOutput = 0.0f;
    outputStep = 0.0f;
}

void CharacterFilter::armStep() noexcept
{
    // A step is only worth masking once output has been produced and the filter is not heading to
    // Bypass.
    if (primed && requestedResponse != FilterMode::Bypass)
        stepPending = true;
}

void CharacterFilter::setModel(FilterModel newModel) noexcept
{
    const int m = static_cast<int>(newModel);
    // Out-of-range values and the current model are ignored, so repeating a model keeps its state.
    if (m < 0 || m > static_cast<int>(FilterModel::FeedbackDrive) || newModel == model)
        return;
    // FeedbackDrive, DampedComb and the phase models write the pole coefficient
    // without its key, so no model may trust what another one left there.
    poleKeyValid = false;
    model = newModel;
    // reset clears primed and lastOutput; restoring them lets armStep fire and the step continue
    // from the old model's last sample.
    const bool wasPrimed = primed;
    const float previousOutput = lastOutput;
    reset();
    primed = wasPrimed;
    lastOutput = previousOutput;
    armStep();
    if (model == FilterModel::PureAnalog)
        pureAnalog.setParameters(cutoff, resonance);
    if (usesPole(model))
        updatePoleCoefficient();
    updateCircuit();
}

void CharacterFilter::setMode(FilterMode response) noexcept
{
    // Current fade position; keeping it in fadeOffset makes the fade continue from where it is
    // rather than jump.
    const float position = fadeTarget + fadeOffset;
    // Only a change between two non-Bypass responses arms a step; to and from Bypass the fade
    // already smooths the change.
    if (response != requestedResponse && response != FilterMode::Bypass && requestedResponse != FilterMode::Bypass
        && primed) {
        stepPending = true;
    }
    requestedResponse = response;
    if (response == FilterMode::Bypass) {
        fadeTarget = 1.0f;
    } else {
        activeResponse = response;
        mainFilter.setMode(response);
        secondFilter.setMode(response);
        fadeTarget = 0.0f;
    }
    // Example: fully wet (target 0, offset 0) switched to Bypass gives target 1 and offset -1, so
    // the dry weight rises from 0 toward 1 by the 5 ms coefficient.
    fadeOffset = position - fadeTarget;
    // The first call after prepare lands directly on its target.
    if (!fadeInitialised) {
        fadeOffset = 0.0f;
        fadeInitialised = true;
    }
    updateCircuit();
}

void CharacterFilter::setSlope24(bool on) noexcept
{
    if (on != slope24)
        armStep();
    slope24 = on;
    updateCircuit();
}

void CharacterFilter::setCutoffAndResonance(float cutoffHz, float newResonance) noexcept
{
    const float topHz = static_cast<float>(0.45 * sampleRate);
    // Example at 10 Hz sample rate: top is 4.5 Hz, so limit returns 4.5 for every cutoff even
    // though the lower bound is 10.
    const float c = limit(finiteOr(cutoffHz, 1000.0f), vectorModel > 0 ? 1.0f : 10.0f, topHz);
    const float r = limit(finiteOr(newResonance, 0.0f), 0.0f, 1.0f);
    cutoff = c;
    resonance = r;
    const double rate = sampleRate;
    const int response = responseIndex(activeResponse);

    // For Clean, a serving vector sub-model takes the new settings and returns; the checks then
    // follow processSample's priority order.
    if (model == FilterModel::Clean) {
        switch (servingVectorModel()) {
        case 0: break;
        case 9: vectorRing.set(c); return;
        case 10: vectorFormants.set(vowelControlA, vowelControlB, r, formantDriveAmount); return;
        case 11: vectorMorph24.set(c, r); return;
        case 12: vectorShelf.set(c, r); return;
        case 13: vectorDiscrete.set(activeResponse, slope24, c, r); return;
        case 14: vectorOnePole.set(activeResponse == FilterMode::HighPass, c); return;
        case 1: vectorState.set(activeResponse, slope24, c, r); return;
        case 2:
        case 3:
        case 4:
        case 5: vectorLadder.set(vectorModel - 1, c, r); return;
        // Every other number that servingVectorModel passes through reaches the circuit engine
        // offset by 6.
        default: vectorCircuit.set(vectorModel - 6, c, r); return;
        }
        if (useSteepSplit) {
            steepSplit.set(activeResponse, c, splitAmount);
            return;
        }
        if (usePhaseBlend) {
            phaseBlend.set(c, r, liveMorph());
            return;
        }
        if (useTappedCascade) {
            tappedCascade.set(activeResponse, slope24, c, r);
            return;
        }
        if (useSpectrumBiquad) {
            // Engine type from variant and response: variant 2 with BandPass gives 9, variant 0
            // with Notch gives max(0, 1) + 10 = 11, low-pass keeps the variant.
            const int v = spectrumBiquadVariant;
            int type = v;
            switch (activeResponse) {
            case FilterMode::HighPass: type = v + 4; break;
            case FilterMode::BandPass: type = std::max(v, 1) + 7; break;
            case FilterMode::Notch: type = std::max(v, 1) + 10; break;
            case FilterMode::Peak: type = std::max(v, 1) + 13; break;
            default: break;
            }
            // No return here: the main pair below are still updated.
            spectrumBiquad.set(type, c, r);
        }
    }

    // The dispersion percentage goes to the engine as a 0..1 fraction.
    if (model == FilterModel::Comb && useSpectrumComb)
        spectrumComb.set(static_cast<int>(spectrumCombVariant), c, r, spectrumCombToneHz,
                         spectrumCombDispersionPercent * 0.01);
    switch (model) {
    case FilterModel::FeedbackDrive:
        if (useCoupledLoop)
            coupledLoop.setParameters(c, r);
        else
            poleCoefficient = trapezoidalPole(std::min(static_cast<double>(c), 0.18 * rate), rate);
        return;
    // This pole ignores the cutoff; the cutoff only sets the comb delay through readComb.
    case FilterModel::DampedComb: poleCoefficient = trapezoidalPole(std::min(0.45 * rate, 9409.0), rate); return;
    case FilterModel::BandNotch:
        mainFilter.setMode(FilterMode::BandPass);
        // Q from resonance: r = 0 gives 1 / 2 = 0.5, r = 0.5 gives about 3.1, and r = 1 hits the
        // 0.02 floor for Q 50.
        mainFilter.setCutoffAndQ(c, 1.0f / std::max(2.0f * (1.0f - std::pow(r, 0.25f)), 0.02f));
        secondFilter.setMode(FilterMode::Notch);
        // The notch follows morph, not cutoff: m = 0 gives about 8.2 Hz, m = 0.5 about 330 Hz and
        // m = 1 about 13.3 kHz.
        secondFilter.setCutoffAndQ(static_cast<float>(8.175799 * std::exp2(10.666667 * liveMorph())), 0.5f);
        return;
    case FilterModel::PhaseChain:
    case FilterModel::PhaseNotch:
    case FilterModel::PhaseDifference:
    case FilterModel::PhaseHighPass: {
        const double g = std::tan(kPi * std::min(static_cast<double>(c), 0.49 * rate) / rate);
        // A first-order all-pass coefficient: a cutoff of rate / 4 gives g = 1 and a coefficient
        // of 0.
        allPassCoefficient = static_cast<float>((g - 1.0) / (g + 1.0));
        poleCoefficient = static_cast<float>(g / (1.0 + g));
        return;
    }
    case FilterModel::PureAnalog: pureAnalog.setParameters(c, r); break;
    default: break;
    }

    // The main pair carries the active response (BandNotch leaves them otherwise).
    mainFilter.setMode(activeResponse);
    secondFilter.setMode(activeResponse);
    if (contourResonance && model == FilterModel::Clean) {
        const float q = contourResonanceQ(r);
        mainFilter.setCutoffAndQ(c, q);
        secondFilter.setCutoffAndQ(c, q);
        // The contour gain applies only to responses 0 and 1; other responses get unity.
        contourGain = response == 0 || response == 1
                          ? static_cast<float>(std::pow(10.0, 0.05 * contourResonanceGainDb(r, slope24)))
                          : 1.0f;
    } else {
        mainFilter.setCutoffAndResonance(c, r);
        secondFilter.setCutoffAndResonance(c, r);
    }
    updateVowelBands();
    if (usesPole(model))
        updatePoleCoefficient();
    updateCircuit();
}

int CharacterFilter::servingVectorModel() const noexcept
{
    const int v = vectorModel;
    const int response = responseIndex(activeResponse);
    const bool lowPass = activeResponse == FilterMode::LowPass;
    if (v >= 9 && v <= 12)
        return v;
    // 0 means no vector sub-model serves; each sub-model only serves the responses it handles.
    if (v == 13)
        return response >= 0 && response <= 2 ? v : 0;
    if (v == 14)
        return response == 0 || response == 1 ? v : 0;
    if (v == 1)
        return response >= 0 && response <= 2 ? v : 0;
    if (v >= 2)
        return lowPass ? v : 0;
    return 0;
}

void CharacterFilter::updatePoleCoefficient() noexcept
{
    const double c = cutoff;
    // Skips the exp or tan when neither cutoff nor rate has changed since the last computation.
    if (poleKeyValid && c == poleKeyCutoff && sampleRate == poleKeyRate)
        return;
    poleKeyValid = true;
    poleKeyCutoff = c;
    poleKeyRate = sampleRate;
    if (model == FilterModel::OnePole) {
        poleCoefficient = trapezoidalPole(std::min(c, 0.45 * sampleRate), sampleRate);
    } else {
        // Exponential pole for Ladder and OTA: 1 kHz at 48 kHz gives 1 - exp(-0.1309) ≈ 0.123,
        // limited to 1e-5..0.95.
        const double a = 1.0 - std::exp(-2.0 * kPi * c / sampleRate);
        poleCoefficient = static_cast<float>(std::clamp(a, 1e-5, 0.95));
    }
}

void CharacterFilter::updateVowelBands() noexcept
{
    // Cached on every input that shapes the bands, so repeated setCutoffAndResonance calls cost
    // nothing here.
    if (vowelKeyValid && vowelA == vowelKeyA && vowelB == vowelKeyB && vowelMorph == vowelKeyMorph
        && vowelShift == vowelKeyShift && resonance == vowelKeyResonance)
        return;
    vowelKeyValid = true;
    vowelKeyA = vowelA;
    vowelKeyB = vowelB;
    vowelKeyMorph = vowelMorph;
    vowelKeyShift = vowelShift;
    vowelKeyResonance = resonance;
    const VowelProfile& a = vowelProfiles[static_cast<std::size_t>(vowelA)];
    const VowelProfile& b = vowelProfiles[static_cast<std::size_t>(vowelB)];
    const double m = vowelMorph;
    // Semitones to a ratio: +12 doubles every formant, -12 halves it.
    const double shift = std::exp2(static_cast<double>(vowelShift) / 12.0);
    const double top = 0.45 * sampleRate;
    const float fa[3] = {a.f1, a.f2, a.f3};
    const float fb[3] = {b.f1, b.f2, b.f3};
    const float ga[3] = {a.g1, a.g2, a.g3};
    const float gb[3] = {b.g1, b.g2, b.g3};
    for (int k = 0; k < 3; ++k) {
        bandGains[k] = static_cast<float>(filtermath::lerp(ga[k], gb[k], m));
        // Each band frequency is interpolated between the two vowels, shifted, then kept between
        // 40 Hz and 0.45 × rate.
        const double f = filtermath::limit(shift * filtermath::lerp(fa[k], fb[k], m), 40.0, top);
        vowelBands[k].setMode(FilterMode::BandPass);
        // Band resonance 0.55 at no resonance, 0.9 at full.
        vowelBands[k].setCutoffAndResonance(static_cast<float>(f), 0.55f + 0.35f * resonance);
    }
}

void CharacterFilter::updateCircuit() noexcept
{
    if (usesKernels(model))
        kernels.setCircuit(model, activeResponse, slope24, cutoff, resonance, circuit);
}

// A non-finite morph acts as 0.5.
float CharacterFilter::liveMorph() const noexcept { return finiteOr(morph, 0.5f); }

// ---- switches and settings -------------------------------------------------------

void CharacterFilter::setTappedCascade(bool on) noexcept
{
    if (on == useTappedCascade)
        return;
    // The step is armed before the flag flips and the engine starts from silence.
    armStep();
    useTappedCascade = on;
    tappedCascade.reset();
}

void CharacterFilter::setPhaseBlend(bool on) noexcept
{
    if (on == usePhaseBlend)
        return;
    armStep();
    usePhaseBlend = on;
    phaseBlend.reset();
}

void CharacterFilter::setSteepSplit(bool on, float amount) noexcept
{
    // The amount is stored even when the switch does not change.
    splitAmount = limit(finiteOr(amount, 0.0f), 0.0f, 1.0f);
    if (on == useSteepSplit)
        return;
    armStep();
    useSteepSplit = on;
    steepSplit.reset();
}

void CharacterFilter::setCoupledLoop(bool on) noexcept
{
    if (on == useCoupledLoop)
        return;
    armStep();
    useCoupledLoop = on;
    coupledLoop.reset();
    // The loop is reset and given the current cutoff and resonance so it is ready for its next
    // sample.
    coupledLoop.setParameters(cutoff, resonance);
}

void CharacterFilter::setCircuitParameters(const FilterCircuitParameters& parameters) noexcept
{
    FilterCircuitParameters p;
    p.amountA = limit(finiteOr(parameters.amountA, 0.0f), 0.0f, 1.0f);
    p.amountB = limit(finiteOr(parameters.amountB, 0.0f), 0.0f, 1.0f);
    p.variantA = std::clamp(parameters.variantA, 0, 2);
    p.variantB = std::clamp(parameters.variantB, 0, 3);
    // A variant change arms a step only when the current model actually uses that variant.
    if ((model == FilterModel::OtaCascade && p.variantB != circuit.variantB)
        || (model == FilterModel::SallenKey && p.variantA != circuit.variantA))
        armStep();
    circuit = p;
    updateCircuit();
}

void CharacterFilter::setCombLoopToneHz(float hz) noexcept
{
    const float tone = std::min(std::max(finiteOr(hz, 0.0f), 0.0f), 20000.0f);
    if (tone == combToneHz)
        return;
    // Turning the tone on or off restarts its low-pass state; only the Comb model hears that as a
    // jump, so only it arms a step.
    if ((tone > 0.0f) != (combToneHz > 0.0f)) {
        combToneState = 0.0f;
        if (model == FilterModel::Comb)
            armStep();
    }
    combToneHz = tone;
    updateCombToneCoefficient();
}

void CharacterFilter::updateCombToneCoefficient() noexcept
{
    const double hz = std::max(static_cast<double>(combToneHz), 20.0);
    // 0 Hz switches the tone off; active tones below 20 Hz use the 20 Hz coefficient.
    combToneCoefficient = combToneHz > 0.0f ? static_cast<float>(1.0 - std::exp(-2.0 * kPi * hz / sampleRate)) : 0.0f;
}

float CharacterFilter::phaseNetworkGainDb(float feedback) noexcept
{
    // Magnitude capped at 0.975, the last knot; zero or non-finite feedback returns the first
    // knot's gain.
    const float a = std::min(std::abs(finiteOr(feedback, 0.0f)), 0.975f);
    if (!(a > 0.0f))
        return phaseFeedbackGains.front().gainDb;
    std::size_t j = 1;
    // Example a = 0.2: the scan stops at j = 2, t = (0.2 - 0.1755) / 0.1755 ≈ 0.14, giving about
    // 0.345 dB.
    while (j + 1 < phaseFeedbackGains.size() && a > phaseFeedbackGains[j].feedback)
        ++j;
    const PhaseGainKnot& lo = phaseFeedbackGains[j - 1];
    const PhaseGainKnot& hi = phaseFeedbackGains[j];
    const double t = (static_cast<double>(a) - lo.feedback) / (static_cast<double>(hi.feedback) - lo.feedback);
    return static_cast<float>(filtermath::lerp(lo.gainDb, hi.gainDb, t));
}

void CharacterFilter::setPhaseFeedback(float feedback) noexcept
{
    const float f = limit(finiteOr(feedback, 0.0f), -0.98f, 0.98f);
    if (f == phaseFeedback)
        return;
    phaseFeedback = f;
    // dB to linear gain; identical feedback returns early and keeps the gain.
    networkGain = static_cast<float>(std::pow(10.0, phaseNetworkGainDb(f) / 20.0));
}

void CharacterFilter::setPhaseNetwork(bool on, int tap) noexcept
{
    // A tap below 2 becomes 1; larger taps are capped at one less than the ring length.
    const int t = tap < 2 ? 1 : std::min(tap, kPhaseRingLength - 1);
    if (on == phaseNetwork && t == ringTap)
        return;
    phaseNetwork = on;
    ringTap = t;
    networkGain = static_cast<float>(std::pow(10.0, phaseNetworkGainDb(phaseFeedback) / 20.0));
    // Changing network or tap empties the ring so the new tap never reads old state.
    phaseRing.fill(0.0f);
    ringIndex = 0;
    feedbackState = 0.0f;
}

void CharacterFilter::setFormantParameters(int a, int b, float newMorph, float semitones) noexcept
{
    // Clamped to valid rows of vowelProfiles, which updateVowelBands indexes directly.
    vowelA = std::clamp(a, 0, 4);
    vowelB = std::clamp(b, 0, 4);
    vowelMorph = limit(finiteOr(newMorph, 0.0f), 0.0f, 1.0f);
    vowelShift = limit(finiteOr(semitones, 0.0f), -24.0f, 24.0f);
    updateVowelBands();
}

void CharacterFilter::setUseSpectrumBiquad(bool on) noexcept { switchEngine(useSpectrumBiquad, on, spectrumBiquad); }

void CharacterFilter::setUseSpectrumComb(bool on) noexcept { switchEngine(useSpectrumComb, on, spectrumComb); }

void CharacterFilter::setUseSpectrumVowel(bool on) noexcept { switchEngine(useSpectrumVowel, on, spectrumVowel); }

void CharacterFilter::setUseOdeLadder(bool on) noexcept
{
    if (on != useOdeLadder)
        odeCountdown = 0;  // matched at once
    switchEngine(useOdeLadder, on, odeLadder);
}

void CharacterFilter::setCombFeedForward(bool on) noexcept { combFeedForward = on; }

void CharacterFilter::setContourResonance(bool on) noexcept { contourResonance = on; }

void CharacterFilter::setVectorModel(int subModel) noexcept { vectorModel = std::max(subModel, 0); }

void CharacterFilter::setVectorFormantControls(float controlA, float controlB) noexcept
{
    vowelControlA = limit(finiteOr(controlA, 0.5f), 0.0f, 1.0f);
    vowelControlB = limit(finiteOr(controlB, 0.5f), 0.0f, 1.0f);
}

void CharacterFilter::setSpectrumBiquadVariant(int variant) noexcept
{
    spectrumBiquadVariant = std::clamp(variant, 0, 3);
}

void CharacterFilter::setSpectrumCombSettings(float variant, float toneHz, float dispersionPercent) noexcept
{
    spectrumCombVariant = limit(finiteOr(variant, 0.0f), 0.0f, 4.0f);
    spectrumCombToneHz = limit(finiteOr(toneHz, 8000.0f), 0.0f, 22000.0f);
    spectrumCombDispersionPercent = limit(finiteOr(dispersionPercent, 0.0f), 0.0f, 100.0f);
}

void CharacterFilter::setSpectrumVowel(float vowel, float shift, float width, float dryDb) noexcept
{
    vowelEngine = {vowel, shift, width, dryDb};
    spectrumVowel.set(vowel, shift, width, dryDb);
}

// ---- per sample ------------------------------------------------------------------

float CharacterFilter::applyDrive(float input, float drive, DriveStyle style) noexcept
{
    const float x = flushToZero(input);
    const int s = static_cast<int>(style);
    // An out-of-range style returns the input undriven.
    if (s < 0 || s > 3)
        return x;
    const float d = limit(finiteOr(drive, 1.0f), 1.0f, 32.0f);
    if (d != driveKey) {
        driveKey = d;
        // The square root is recomputed only when the drive changes.
        driveRoot = std::sqrt(d);
    }
    const float u = x * d;
    float v;
    switch (style) {
    case DriveStyle::Linear: v = u; break;
    case DriveStyle::Soft: v = 1.25f * u / (1.0f + std::abs(u)); break;
    case DriveStyle::Tanh: v = std::tanh(u); break;
    // The remaining style drives positive half-waves harder than negative ones.
    default: v = std::tanh(u * (u >= 0.0f ? 1.35f : 0.72f)); break;
    }
    // Dividing by √drive partly offsets the drive: Linear at drive 4 ends up as 4 / 2 = 2 times
    // the input.
    return flushToZero(v / driveRoot);
}

float CharacterFilter::processSample(float input, float drive, DriveStyle style) noexcept
{
    const float x = flushToZero(input);
    drive = finiteOr(drive, 1.0f);
    // The true bypass shortcut waits until the fade has arrived and no step is pending; it still
    // records lastOutput so a later switch continues from it.
    if (stopsWhenDry(model) && fadeTarget == 1.0f && fadeOffset == 0.0f && outputStep == 0.0f && !stepPending) {
        lastOutput = x;
        primed = true;
        return x;
    }

    float y;
    switch (model) {
    case FilterModel::Clean: {
        const int subModel = servingVectorModel();
        if (subModel != 0) {
            y = processVector(subModel, x, drive);
            break;
        }
        const float v = applyDrive(x, drive, style);
        if (useSteepSplit)
            y = steepSplit.process(v);
        else if (usePhaseBlend)
            y = phaseBlend.process(v);
        else if (useTappedCascade)
            y = tappedCascade.process(v);
        else if (useSpectrumBiquad)
            y = spectrumBiquad.process(v);
        else
            y = contourResonance ? processClean(v) * contourGain : processClean(v);
        break;
    }
    case FilterModel::PureAnalog: y = pureAnalog.process(x, drive); break;
    case FilterModel::Ladder:
        if (useOdeLadder) {
            // Re-matched once every 16 samples: an update sets 15, which takes 15 decrements
            // before the next. Drive goes in as dB divided by 24.
            if (odeCountdown <= 0) {
                odeLadder.setMatched(cutoff, resonance, 20.0 * std::log10(std::max<double>(drive, 1e-12)) / 24.0);
                odeCountdown = 15;
            } else {
                --odeCountdown;
            }
            y = odeLadder.processChannel(x, 0);
        } else {
            y = processLadder(applyDrive(x, drive, style), drive);
        }
        break;
    case FilterModel::OTA: y = processOTA(applyDrive(x, drive, style), drive); break;
    case FilterModel::Comb: y = processComb(applyDrive(x, drive, style), drive); break;
    case FilterModel::StateVariable: y = processStateVariable(applyDrive(x, drive, style), drive); break;
    case FilterModel::Formant: y = processFormant(applyDrive(x, drive, style), drive); break;
    case FilterModel::StateVariableMorph: y = processStateVariableMorph(applyDrive(x, drive, style)); break;
    case FilterModel::OnePole: y = processOnePole(applyDrive(x, drive, style)); break;
    // These two models get linear gain, not the drive shaper.
    case FilterModel::BandNotch: y = processBandNotch(flushToZero(x * drive)); break;
    case FilterModel::DampedComb: y = processDampedComb(flushToZero(x * drive)); break;
    case FilterModel::FeedbackDrive: y = processFeedbackDrive(x, drive); break;
    default:
        if (isPhaseModel(model))
            y = processPhase(applyDrive(x, drive, style));
        else  // the circuit kernels
            y = kernels.process(applyDrive(x, drive, style));
        break;
    }
    return output(x, y);
}

float CharacterFilter::processVector(int subModel, float x, float drive) noexcept
{
    const float m = liveMorph();
    switch (subModel) {
    case 9: return vectorRing.process(x, drive);
    case 10:
        // The amount runs from 0 at drive 1 to 1 at 18 dB of drive (about 7.94).
        if (drive != formantDriveKey) {
            formantDriveKey = drive;
            formantDriveAmount = static_cast<float>(
                std::clamp(20.0 * std::log10(std::max(static_cast<double>(drive), 1.0)) / 18.0, 0.0, 1.0));
        }
        vectorFormants.set(vowelControlA, vowelControlB, resonance, formantDriveAmount);
        return vectorFormants.process(x);
    case 11: return vectorMorph24.process(x, drive, m);
    case 12: return vectorShelf.process(x, drive, m);
    case 13: return vectorDiscrete.process(x, drive, m);
    case 14: return vectorOnePole.process(x, drive);
    case 1: return vectorState.process(x, drive);
    case 2:
    case 3:
    case 4:
    case 5: return vectorLadder.process(x, drive);
    default: return vectorCircuit.process(x, drive);
    }
}

float CharacterFilter::output(float x, float y) noexcept
{
    fadeOffset *= fadeCoefficient;
    if (std::abs(fadeOffset) < kFadeArrived)
        fadeOffset = 0.0f;
    // w = 0 is fully filtered, w = 1 fully dry.
    const float w = limit(fadeTarget + fadeOffset, 0.0f, 1.0f);
    float out = y * (1.0f - w) + x * w;
    if (stepPending) {
        // The first output after a switch is the previous output itself; the jump
        // decays from there.
        stepPending = false;
        // Example: lastOutput 0.5 and a new sample of 0.1 give a step of 0.4; this output is 0.5
        // and the offset added to later samples shrinks by the fade coefficient each time.
        outputStep = flushToZero(lastOutput - flushToZero(out));
        out = lastOutput;
        outputStep *= fadeCoefficient;
    } else if (outputStep != 0.0f) {
        out += outputStep;
        outputStep = flushToZero(outputStep * fadeCoefficient);
    }
    if (std::abs(outputStep) < kStepDecayed)
        outputStep = 0.0f;
    out = flushToZero(out);
    lastOutput = out;
    primed = true;
    return out;
}

// ---- built-in models -------------------------------------------------------------

float CharacterFilter::processClean(float v) noexcept
{
    const int response = responseIndex(activeResponse);
    // Responses 6 to 8 pass through on the Clean path.
    if (response >= 6 && response <= 8)
        return v;
    float y = mainFilter.processSample(v);
    // The second filter doubles the slope only for responses 0 and 1.
    if (slope24 && (response == 0 || response == 1))
        y = secondFilter.processSample(y);
    return y;
}

float CharacterFilter::processLadder(float v, float) noexcept
{
    const float g = poleCoefficient;
    const float r = resonance;
    // Resonance feeds the last stage back with gain up to 3.85 through a tanh.
    const float u = std::tanh(v - 3.85f * r * y4);
    const float previousY4 = y4;
    s1 = s1 + g * (u - t1);
    t1 = std::tanh(s1);
    s2 = s2 + g * (t1 - t2);
    t2 = std::tanh(s2);
    s3 = s3 + g * (t2 - t3);
    t3 = std::tanh(s3);
    // The last stage uses y4 from before this sample, kept in previousY4.
    y4 = y4 + g * (t3 - std::tanh(previousY4));
    // A denormal or non-finite stage state becomes 0 and takes its tanh with it.
    const auto settle = [](float& s, float& t) {
        if (s != 0.0f && !isFiniteNormal(s)) {
            s = 0.0f;
            t = 0.0f;
        }
    };
    settle(s1, t1);
    settle(s2, t2);
    settle(s3, t3);
    y4 = flushToZero(y4);
    switch (activeResponse) {
    // Without slope24 the low-pass taps the second stage's state.
    case FilterMode::LowPass: return slope24 ? y4 : s2;
    case FilterMode::HighPass: return v - y4;
    case FilterMode::BandPass: return s2 - y4;
    default: return v;
    }
}

float CharacterFilter::processOTA(float v, float) noexcept
{
    const float g = poleCoefficient;
    const float u = std::tanh(v - 1.85f * resonance * otaB);
    otaA = otaA + g * (u - otaA);
    otaB = otaB + g * (std::tanh(1.15f * otaA) - otaB);
    otaA = flushToZero(otaA);
    otaB = flushToZero(otaB);
    switch (activeResponse) {
    case FilterMode::LowPass: return otaB;
    case FilterMode::HighPass: return v - otaB;
    case FilterMode::BandPass: return otaA - otaB;
    // The input minus twice the band-pass.
    case FilterMode::Notch: return v - 2.0f * (otaA - otaB);
    default: return v;
    }
}

float CharacterFilter::processComb(float v, float) noexcept
{
    if (useSpectrumComb)
        return spectrumComb.process(v);
    const int response = responseIndex(activeResponse);
    float d = readComb();
    const bool toneOn = combToneHz > 0.0f;
    float& slot = combLine[static_cast<std::size_t>(combWrite)];
    // readComb ran before this advance, so its read counts back from the slot being written and a
    // delay of n reads the sample written n calls ago.
    combWrite = (combWrite + 1) & kCombMask;

    if (combFeedForward) {
        slot = v;
        if (toneOn) {
            combToneState = flushToZero(combToneState + combToneCoefficient * (d - combToneState));
            d = combToneState;
        }
        // Response 8 inverts the feedforward or feedback sign.
        const float q = response == 8 ? -resonance : resonance;
        return v + 0.99f * q * d;
    }
    if (toneOn) {
        combToneState = flushToZero(combToneState + combToneCoefficient * (d - combToneState));
        d = combToneState;
        const float q = response == 8 ? -resonance : resonance;
        slot = flushToZero(v + 0.985f * q * d);
    } else {
        // Without tone the loop is saturated by tanh at a fixed 0.94 × resonance gain.
        slot = flushToZero(std::tanh(v + 0.94f * resonance * d));
    }
    switch (response) {
    case 0: return d;
    case 1: return v - d;
    case 2:
    case 7: return (v + d) * 0.5f;
    case 8: return (v - d) * 0.5f;
    default: return v;
    }
}

// The comb line rate / cutoff samples back (the cutoff at least 20 Hz, the delay
// 1..8191 samples), read by linear interpolation.
float CharacterFilter::readComb() const noexcept
{
    const float delay =
        limit(static_cast<float>(sampleRate / std::max(static_cast<double>(cutoff), 20.0)), 1.0f, kCombLength - 1.0f);
    const int n = static_cast<int>(delay);
    const float f = delay - static_cast<float>(n);
    const float a = flushToZero(combLine[static_cast<std::size_t>((combWrite - n) & kCombMask)]);
    const float b = flushToZero(combLine[static_cast<std::size_t>((combWrite - n - 1) & kCombMask)]);
    return f == 0.0f ? a : a + f * (b - a);
}

float CharacterFilter::processStateVariable(float v, float) noexcept
{
    const int response = responseIndex(activeResponse);
    // Responses 5 to 8 pass through.
    if (response >= 5 && response <= 8)
        return v;
    return kernels.process(v);
}

float CharacterFilter::processFormant(float v, float) noexcept
{
    if (useSpectrumVowel)
        return spectrumVowel.process(v);
    // Only Response6 produces formants on this path; other responses pass the input.
    if (activeResponse != FilterMode::Response6)
        return v;
    const float sum = bandGains[0] + bandGains[1] + bandGains[2];
    if (!(sum > 0.0f))
        return v;
    const float y = bandGains[0] * vowelBands[0].processSample(v) + bandGains[1] * vowelBands[1].processSample(v)
                    + bandGains[2] * vowelBands[2].processSample(v);
    // Normalised by the gain sum, then raised by 1.35.
    return 1.35f * y / sum;
}

float CharacterFilter::processFeedbackDrive(float v, float drive) noexcept
{
    if (useCoupledLoop)
        return coupledLoop.process(v, loopAmount, true);
    // Dividing tanh(d × output) by d keeps small-signal feedback equal to the output while larger
    // drive saturates it sooner.
    const float d = limit(drive, 1.0f, 16.0f);
    const float g = poleCoefficient;
    const float r = resonance;
    float in = v - 3.85f * r * std::tanh(d * driveOutput) / d;
    for (float& s : driveStages) {
        const float w = (in - s) * g;
        const float out = s + w;
        // Each stage is a trapezoidal one-pole in series, feeding its low-pass output to the next.
        s = flushToZero(out + w);
        in = out;
    }
    driveOutput = flushToZero(in);
    // Makeup gain rises with resonance: 1 at r = 0, about 3.5 at r = 1.
    return (1.0f + 3.85f * 0.65f * r) * driveOutput;
}

float CharacterFilter::processStateVariableMorph(float v) noexcept
{
    // The main filter's trapezoidal equations inline, mixing its low- and high-pass.
    StateVariableFilter& f = mainFilter;
    v = flushToZero(v);
    const float t = v - f.ic2eq;
    const float p = f.a1 * f.ic1eq + f.a2 * t;
    const float q = f.ic2eq + f.a2 * f.ic1eq + f.a3 * t;
    f.ic1eq = flushToZero(2.0f * p - f.ic1eq);
    f.ic2eq = flushToZero(2.0f * q - f.ic2eq);
    const float hp = v - f.k * p - q;
    const float m = limit(liveMorph(), 0.0f, 1.0f);
    // Morph 0 gives the low-pass, 1 the high-pass, with a linear blend between.
    return flushToZero(q + m * (hp - q));
}

float CharacterFilter::processOnePole(float v) noexcept
{
    const float w = (v - onePoleState) * poleCoefficient;
    const float lp = onePoleState + w;
    onePoleState = flushToZero(lp + w);
    // The high-pass is the input minus the trapezoidal low-pass.
    return activeResponse == FilterMode::HighPass ? v - lp : lp;
}

float CharacterFilter::processBandNotch(float v) noexcept
{
    return secondFilter.processSample(mainFilter.processSample(v));
}

float CharacterFilter::processDampedComb(float v) noexcept
{
    const float d = readComb();
    // The delayed sample is low-passed and subtracted into the line, with loop gain capped at
    // 0.98.
    const float s = onePoleState + (d - onePoleState) * poleCoefficient;
    onePoleState = flushToZero(2.0f * s - onePoleState);
    combLine[static_cast<std::size_t>(combWrite)] = flushToZero(v - std::min(1.019f * resonance, 0.98f) * s);
    combWrite = (combWrite + 1) & kCombMask;
    return (v - 0.1858f * s) * 0.3463f;
}

float CharacterFilter::processPhase(float v) noexcept
{
    // Clamped so phaseState is never indexed past its stages.
    const int stages = std::clamp(phaseStages, 1, kMaxPhaseStages);
    const float a = allPassCoefficient;
    const auto chain = [&](float u) {
        for (int i = 0; i < stages; ++i) {
            float& s = phaseState[static_cast<std::size_t>(i)];
            // One first-order all-pass per stage, sharing a single coefficient.
            const float c = a * u + s;
            s = flushToZero(u - a * c);
            u = c;
        }
        return u;
    };

    if (phaseNetwork) {
        const float fb = limit(phaseFeedback, -0.975f, 0.975f);
        // Feedback comes from the chain output ringTap samples back.
        const float e = v + fb * phaseRing[static_cast<std::size_t>((ringIndex - ringTap) & kRingMask)];
        const float u = chain(e);
        phaseRing[static_cast<std::size_t>(ringIndex)] = flushToZero(u);
        ringIndex = (ringIndex + 1) & kRingMask;
        // PhaseDifference subtracts the chain from its input; the other phase models add it;
        // networkGain levels the result.
        return (model == FilterModel::PhaseDifference ? (e - u) : (e + u)) * 0.5f * networkGain;
    }

    // Zero feedback skips the loop and leaves feedbackState untouched.
    const float e = phaseFeedback == 0.0f ? v : flushToZero(v + phaseFeedback * feedbackState);
    const float u = chain(e);
    if (phaseFeedback != 0.0f)
        feedbackState = u;
    switch (model) {
    case FilterModel::PhaseChain: return u;
    case FilterModel::PhaseNotch: return (v + u) * 0.5f;
    case FilterModel::PhaseDifference: return (v - u) * 0.5f;
    default: {  // PhaseHighPass: the chain minus its one-pole low-pass
        // PhaseHighPass removes the chain's trapezoidal low-pass, reusing the one-pole state of
        // OnePole.
        const float w = (u - onePoleState) * poleCoefficient;
        const float lp = onePoleState + w;
        onePoleState = flushToZero(lp + w);
        return u - lp;
    }
    }
}

}  // namespace orvane
