#include "modules/fx/expanded/ExpandedFx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "dsp/primitives/OnePole.h"
#include "dsp/primitives/Xorshift.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

using fx_signal::limitSample;
using fx_signal::limitState;

namespace {

constexpr float kControlRampSeconds = 0.03f;
constexpr float kDetailRampSeconds = 0.05f;
constexpr float kFrontEndRampSeconds = 0.015f;

// The history holds 6.9 s: the longest echo (3 s stretched by 45 % spread) and the
// longest tap field with room for modulation on top.
constexpr double kHistorySeconds = 6.9;

constexpr std::uint32_t kRandomSeed = 0x913724AFu;

// The short diffuser's line lengths (seconds); the right channel's lines are 11.3 %
// longer so that the two sides decorrelate.
constexpr double kEchoDiffuserSeconds[3] = {0.0037, 0.0071, 0.0113};
constexpr double kChannelScale[2] = {1.0, 1.113};

float finiteOr(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

// Limits one front-end field with its table row and retargets its smoother.
template <std::size_t N>
void limitFrontEnd(std::array<float, N>& values, const std::array<FxControlSpec, N>& table,
                   std::array<LinearSmoother, N>& smoothers) noexcept
{
    for (std::size_t i = 0; i < N; ++i) {
        const float v = std::clamp(finiteOr(values[i], table[i].defaultValue), table[i].minimum, table[i].maximum);
        values[i] = v;
        smoothers[i].setTarget(v);
    }
}

}  // namespace

ExpandedFx::ExpandedFx() : parameters(expandedFxDefaults(static_cast<int>(FxType::Space)))
{
    prepareSmoothers();
    const ExpandedFxParameters defaults = parameters;
    setParameters(FxType::Space, defaults);
    reset();
}

void ExpandedFx::prepareSmoothers() noexcept
{
    for (auto& s : controlSmoothers)
        s.prepare(sampleRate, kControlRampSeconds);
    for (auto& s : detailSmoothers)
        s.prepare(sampleRate, kDetailRampSeconds);
    for (auto& s : tankSmoothers)
        s.prepare(sampleRate, kFrontEndRampSeconds);
    for (auto& s : upDownSmoothers)
        s.prepare(sampleRate, kFrontEndRampSeconds);
    for (auto& s : peakSmoothers)
        s.prepare(sampleRate, kFrontEndRampSeconds);
    for (auto& s : contourSmoothers)
        s.prepare(sampleRate, kFrontEndRampSeconds);
    trimSmoother.prepare(sampleRate, kFrontEndRampSeconds);
    fuzzDriveSmoother.prepare(sampleRate, kFrontEndRampSeconds);
}

void ExpandedFx::prepare(double rate)
{
    double r = std::isfinite(rate) ? rate : 48000.0;
    r = std::clamp(r, 8000.0, 384000.0);
    sampleRate = r;
    prepareSmoothers();

    // Input followers: 2 ms attack / 120 ms release, and a fast 0.5 ms / 25 ms pair.
    envelopeCoefficients = {
        static_cast<float>(onePoleTimeConstant(0.002, r)),
        static_cast<float>(onePoleTimeConstant(0.12, r)),
        static_cast<float>(onePoleTimeConstant(0.0005, r)),
        static_cast<float>(onePoleTimeConstant(0.025, r)),
    };

    // Until every buffer is sized the slot counts as unprepared (an empty history), so
    // an allocation failure part way leaves it passing frames through untouched.
    for (auto& line : history)
        line.clear();
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t s = 0; s < 3; ++s) {
            const auto length =
                static_cast<std::size_t>(std::floor(r * kEchoDiffuserSeconds[s] * kChannelScale[c])) + 4;
            echoDiffusers[c][s].buffer.assign(length, 0.0f);
        }
    }
    echoState.prepare(r);
    ensembleState.prepare(r);
    spaceState.prepare(r);
    upDownState.prepare(r);
    peakState.prepare(r);
    tankState.prepare(r);
    pitchState.prepare(r);
    engineState.prepare(r);
    spectralState.prepare();
    multiband.prepare(r);
    motionState.prepare(r);
    resonanceState.prepare(r);
    limiterState.prepare(r);
    fuzzState.prepare(r);
    const auto historySamples = static_cast<std::size_t>(std::floor(r * kHistorySeconds)) + 8;
    // Row 0 last: it is the row whose size marks the slot as prepared. Both reuse
    // their memory when it is large enough.
    history[1].assign(historySamples, 0.0f);
    history[0].assign(historySamples, 0.0f);
    // The vector echo's lines begin in the history rows, so it is prepared on them.
    try {
        engineState.vectorEcho.prepare(r, history[0].data(), history[1].data(), historyLength());
    } catch (...) {
        history[0].clear();
        throw;
    }

    const ExpandedFxParameters stored = parameters;
    setParameters(type, stored);
    reset();
}

bool ExpandedFx::frontEndSelected() const noexcept
{
    switch (type) {
    case FxType::Space: return parameters.spaceTankVariant;
    case FxType::Stereo: return parameters.stereoTrimVariant;
    case FxType::Dynamics: return parameters.upDownVariant;
    case FxType::CompV2: return parameters.peakVariant;
    default: return false;
    }
}

void ExpandedFx::setParameters(FxType requested, const ExpandedFxParameters& p) noexcept
{
    // Effective type and mode.
    const auto given = static_cast<std::int32_t>(requested);
    const std::int32_t t = (given >= 34 && given <= 55) ? given : std::clamp(given, 14, 31);
    const ExpandedFxSpec& newRow = expandedFxSpec(t);
    std::int32_t m = 0;
    if (given == static_cast<std::int32_t>(FxType::Echo) && p.echoVariant >= 1)
        m = p.echoVariant == 1 ? 8 : 9;  // "Clean Echo", "Diffuse Taps"
    else
        m = std::clamp(p.mode, 0, std::max(newRow.modeCount, 1) - 1);

    // Structural changes reset the slot; everything else ramps.
    const ExpandedFxParameters& s = parameters;
    bool resetNeeded = false;
    if (t != static_cast<std::int32_t>(type)) {
        resetNeeded = true;
    } else if (t == 14 && p.spaceTankVariant) {
        resetNeeded = s.spaceTankVariant != p.spaceTankVariant;
    } else if (t == 28 && p.peakVariant) {
        resetNeeded = s.peakVariant != p.peakVariant;
    } else if (t == 27 && p.upDownVariant) {
        resetNeeded = s.upDownVariant != p.upDownVariant || s.upDownOption != p.upDownOption;
    } else if (m != s.mode) {
        resetNeeded = true;
    } else {
        switch (t) {
        case 14: resetNeeded = s.spaceTankVariant != p.spaceTankVariant; break;
        case 17: resetNeeded = s.stereoTrimVariant != p.stereoTrimVariant; break;
        case 19:
            resetNeeded =
                s.fuzzEngine != std::clamp(p.fuzzEngine, 0, 2) || s.fuzzCharacter != std::clamp(p.fuzzCharacter, 0, 7);
            break;
        case 26: resetNeeded = s.contourVariant != p.contourVariant; break;
        case 27:
            resetNeeded = s.upDownVariant != p.upDownVariant
                          || (s.upDownVariant && p.upDownVariant && s.upDownOption != p.upDownOption);
            break;
        case 28: resetNeeded = s.peakVariant != p.peakVariant; break;
        case 35: resetNeeded = p.mode == 3 && s.upDownOption != p.upDownOption; break;
        default: break;
        }
    }

    // Another read quality changes how many grains may run: the running ones stop; the
    // fuzz's oversampling filters start afresh.
    if (p.cubicReads != s.cubicReads) {
        granularState.stopGrains();
        fuzzState.resetOversampling();
    }

    type = static_cast<FxType>(t);
    row = &newRow;
    detailPage = &expandedFxDetailSpec(t);
    parameters = p;
    ExpandedFxParameters& q = parameters;
    q.mode = m;
    if (t >= 34)
        engineState.coreSpec = coreFxSpec(t, m);

    // Record fields, limited where they enter.
    q.fuzzEngine = std::clamp(q.fuzzEngine, 0, 2);
    q.fuzzCharacter = std::clamp(q.fuzzCharacter, 0, 7);
    q.fuzzDrive = std::clamp(finiteOr(q.fuzzDrive, 0.0f), 0.0f, 48.0f);
    fuzzDriveSmoother.setTarget(q.fuzzDrive);
    q.trimLevel = std::clamp(finiteOr(q.trimLevel, 0.66995f), 0.0f, 1.0f);
    trimSmoother.setTarget(q.trimLevel);
    limitFrontEnd(q.tankParameters, tankControls, tankSmoothers);
    limitFrontEnd(q.upDownParameters, upDownControls, upDownSmoothers);
    limitFrontEnd(q.peakParameters, peakControls, peakSmoothers);
    q.contourFrequency = std::clamp(finiteOr(q.contourFrequency, 8000.0f), 20.0f, 20000.0f);
    q.contourGain = std::clamp(finiteOr(q.contourGain, 0.0f), -18.0f, 18.0f);
    q.contourQ = std::clamp(finiteOr(q.contourQ, 0.70711f), 0.1f, 15.0f);
    q.contourAmount = std::clamp(finiteOr(q.contourAmount, 1.0f), 0.0f, 1.0f);
    contourSmoothers[0].setTarget(q.contourFrequency);
    contourSmoothers[1].setTarget(q.contourGain);
    contourSmoothers[2].setTarget(q.contourQ);
    contourSmoothers[3].setTarget(q.contourAmount);
    for (float& g : q.bandGains)
        g = finiteOr(g, 1.0f);
    q.tempo = std::isfinite(q.tempo) ? std::clamp(q.tempo, 20.0, 400.0) : 120.0;
    q.syncDivision = std::clamp(q.syncDivision, 0, 12);

    // Controls and detail values ramp in; while any ramp runs, the per-sample values
    // are recomputed every frame (see processSample).
    pendingControlSamples = 1;
    for (int k = 0; k < kControlCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (k < row->controlCount) {
            const FxControlSpec& spec = row->controls[i];
            logControls[i] = spec.unit == " Hz";
            const float v = std::clamp(finiteOr(q.controls[i], spec.defaultValue), spec.minimum, spec.maximum);
            q.controls[i] = v;
            controlSmoothers[i].setTarget(v);
            pendingControlSamples = std::max(pendingControlSamples, controlSmoothers[i].getRemainingSamples());
        } else {
            // Unused by the type; kept as given but never as a non-finite value,
            // since reset snaps every smoother to the stored record.
            logControls[i] = false;
            q.controls[i] = finiteOr(q.controls[i], 0.0f);
        }
    }
    for (int d = 0; d < kDetailCount; ++d) {
        const auto i = static_cast<std::size_t>(d);
        if (d < detailPage->count) {
            const FxControlSpec& spec = detailPage->controls[i];
            const float v = std::clamp(finiteOr(q.detail[i], spec.defaultValue), spec.minimum, spec.maximum);
            q.detail[i] = v;
            detailSmoothers[i].setTarget(v);
            pendingControlSamples = std::max(pendingControlSamples, detailSmoothers[i].getRemainingSamples());
        } else {
            q.detail[i] = finiteOr(q.detail[i], 0.0f);
        }
    }

    // The Dynamics algorithm's transfer mode: LOW SPLIT, HIGH SPLIT, ATTACK, RELEASE.
    if (t == static_cast<std::int32_t>(FxType::Dynamics) && q.transferMultiband) {
        multiband.setSilenceGate(q.transferOption);
        multiband.set(q.controls[4], q.controls[5], q.controls[2], q.controls[3], q.transferCurves);
    }

    // The shimmer network keeps its own copy of the record and ramps its controls.
    if (t == 14 && m == 6 && !q.spaceTankVariant && !spaceState.shimmer.empty())
        spaceState.shimmer.front().setParameters(q);

    if (resetNeeded)
        reset();
}

void ExpandedFx::reset() noexcept
{
    pendingControlSamples = 1;
    sampleCounter = 0;
    writeIndex = 0;
    filledCount = 0;  // the memory keeps its samples; no read reaches them until rewritten
    randomState = kRandomSeed;
    inputEnvelope = 0.0f;
    fastEnvelope = 0.0f;
    granularCapture = -1;
    granularSilence = 0;
    freezeCapture = false;
    lfoPhase = 0.0;
    secondLfoPhase = 0.0;
    motionPhase = 0.0;
    channelFilters = {};

    for (auto& channel : echoDiffusers)
        for (auto& line : channel)
            line.writeIndex = line.filledCount = 0;
    echoState.reset();
    ensembleState.reset();
    spaceState.reset();
    paramEqState.reset();
    contourState.reset();
    trimState.reset();
    upDownState.reset();
    peakState.reset();
    tankState.reset();
    pitchState.reset(type == FxType::Pitch && (parameters.mode == 4 || parameters.mode == 5));
    stereoState.reset();
    engineState.reset();
    sweepState.reset();
    motionState.reset();
    resonanceState.reset();
    tapFieldState.reset();
    granularState.reset();
    spectralState.reset();
    multiband.reset();
    dynamicsState.reset();
    limiterState.reset();
    loFiState.reset();
    fuzzState.reset();
    gainReduction = 0.0f;

    for (std::size_t k = 0; k < controlSmoothers.size(); ++k) {
        controlSmoothers[k].reset(parameters.controls[k]);
        controls[k] = parameters.controls[k];
    }
    for (std::size_t d = 0; d < detailSmoothers.size(); ++d) {
        detailSmoothers[d].reset(parameters.detail[d]);
        detail[d] = parameters.detail[d];
    }
    for (std::size_t i = 0; i < tankSmoothers.size(); ++i)
        tankSmoothers[i].reset(parameters.tankParameters[i]);
    for (std::size_t i = 0; i < upDownSmoothers.size(); ++i)
        upDownSmoothers[i].reset(parameters.upDownParameters[i]);
    for (std::size_t i = 0; i < peakSmoothers.size(); ++i)
        peakSmoothers[i].reset(parameters.peakParameters[i]);
    trimSmoother.reset(parameters.trimLevel);
    contourSmoothers[0].reset(parameters.contourFrequency);
    contourSmoothers[1].reset(parameters.contourGain);
    contourSmoothers[2].reset(parameters.contourQ);
    contourSmoothers[3].reset(parameters.contourAmount);
    fuzzDriveSmoother.reset(parameters.fuzzDrive);
}

void ExpandedFx::updateSampleControls() noexcept
{
    for (int k = 0; k < row->controlCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const FxControlSpec& spec = row->controls[i];
        float v = controlSmoothers[i].advance();
        const float u = modulationInputs[i];
        if (std::isfinite(u)) {
            if (logControls[i])
                v = v * std::exp2(4.0f * u);  // four octaves per unit
            else
                v = v + u * (spec.maximum - spec.minimum);
        }
        controls[i] = std::clamp(v, spec.minimum, spec.maximum);
    }
    for (int d = 0; d < detailPage->count; ++d) {
        const auto i = static_cast<std::size_t>(d);
        detail[i] = detailSmoothers[i].advance();
    }

    if (parameters.tempoSync && row->tempoSync) {
        const float ms = syncedMs();
        switch (type) {
        case FxType::Echo:
        case FxType::Buffer:
        case FxType::Resonance: controls[0] = std::min(ms, 3000.0f); break;
        case FxType::TapField: controls[0] = std::min(ms, 4000.0f); break;
        default: controls[0] = 1000.0f / ms; break;  // a rate in Hz
        }
    }
}

float ExpandedFx::syncedMs() const noexcept
{
    // Division d: {1/16, 1/8, 1/4, 1/2, 1} of a beat, straight, dotted or triplet.
    static constexpr float kNotes[5] = {1.0f / 16.0f, 1.0f / 8.0f, 1.0f / 4.0f, 1.0f / 2.0f, 1.0f};
    static constexpr float kFactors[3] = {1.0f, 1.5f, 2.0f / 3.0f};
    const int div = std::clamp(parameters.syncDivision, 0, 12);
    const auto beatMs = static_cast<float>(60000.0 / parameters.tempo);
    return kNotes[div / 3] * kFactors[div % 3] * beatMs;
}

void ExpandedFx::commonInputStage(float& left, float& right) noexcept
{
    const float x = std::max(std::fabs(left), std::fabs(right));
    inputEnvelope = limitState(
        inputEnvelope + (x > inputEnvelope ? envelopeCoefficients[0] : envelopeCoefficients[1]) * (x - inputEnvelope));
    fastEnvelope = limitState(
        fastEnvelope + (x > fastEnvelope ? envelopeCoefficients[2] : envelopeCoefficients[3]) * (x - fastEnvelope));

    const std::int32_t length = historyLength();
    if (type == FxType::Buffer) {
        // Granular capture: HOLD freezes the history once more than two grain sizes
        // of sound have been captured since the last silence.
        const auto grain =
            std::max(static_cast<std::int32_t>(
                         std::trunc(static_cast<double>(controls[ExpandedFxGranular::kSize]) * sampleRate / 1000.0)),
                     std::int32_t{32});
        if (x > 1e-5f) {
            granularSilence = 0;
            granularCapture = std::min(std::max(granularCapture, 0) + 1, length);
        } else {
            granularSilence = std::min(granularSilence + 1, length);
            if (granularCapture >= 0)
                granularCapture = std::min(granularCapture + 1, length);
        }
        if (controls[ExpandedFxGranular::kHold] < 0.5f) {
            freezeCapture = false;
            if (granularSilence > 2 * grain)
                granularCapture = -1;
        } else if (filledCount > 2 * grain && granularCapture >= 2 * grain) {
            freezeCapture = true;
        }
    } else {
        freezeCapture = false;
    }

    // TapField's pre-stage is the one path that scales the input on its way into the
    // history; the frame itself passes on unscaled.
    if (!freezeCapture) {
        const auto w = static_cast<std::size_t>(writeIndex);
        if (type == FxType::TapField) {
            const float g = tapFieldInputGain(x);
            history[0][w] = g * left;
            history[1][w] = g * right;
        } else {
            history[0][w] = left;
            history[1][w] = right;
        }
        filledCount = std::min(filledCount + 1, length - 1);
    }
}

void ExpandedFx::processSample(float& left, float& right) noexcept
{
    if (history[0].empty())
        return;  // never prepared

    left = limitSample(left);
    right = limitSample(right);

    // The front ends replace the whole classic path: no history, no counters.
    if (frontEndSelected()) {
        switch (type) {
        case FxType::Stereo: trim(left, right); break;
        case FxType::Dynamics: upDown(left, right); break;
        case FxType::CompV2: peak(left, right); break;
        case FxType::Space: tankFrontEnd(left, right); break;
        default: break;
        }
        left = limitSample(left);
        right = limitSample(right);
        return;
    }

    if (static_cast<std::int32_t>(type) >= 34) {
        engine(left, right);
        return;
    }

    // The shimmer network replaces the whole algorithm of Space mode 6.
    if (type == FxType::Space && parameters.mode == 6) {
        shimmerMode(left, right);
        return;
    }

    if (pendingControlSamples > 0) {
        updateSampleControls();
        --pendingControlSamples;
    } else if (type != FxType::Space && type != FxType::Echo && type != FxType::Ensemble) {
        // The three types of the instrument's own chain keep their last control
        // values once the ramps are done; every other type follows its modulation.
        updateSampleControls();
    }

    commonInputStage(left, right);

    // Types without an algorithm here leave the frame as the input stage passed it.
    switch (type) {
    case FxType::Echo: echo(left, right); break;
    case FxType::Ensemble: ensemble(left, right); break;
    case FxType::Sweep: phaser(left, right); break;
    case FxType::Comb: flanger(left, right); break;
    case FxType::Buffer: granular(left, right); break;
    case FxType::Spectral: spectral(left, right); break;
    case FxType::Dynamics: dynamics(left, right); break;
    case FxType::CompV2: compressor(left, right); break;
    case FxType::LimitV2: limiter(left, right); break;
    case FxType::ParamEQ:
        if (parameters.contourVariant)
            contour(left, right);
        else
            paramEq(left, right);
        break;
    case FxType::Space: space(left, right); break;
    case FxType::Pitch: harmony(left, right); break;
    case FxType::Stereo: stereo(left, right); break;
    case FxType::Motion: motion(left, right); break;
    case FxType::Resonance: resonance(left, right); break;
    case FxType::TapField: tapField(left, right); break;
    case FxType::LoFi: lofi(left, right); break;
    case FxType::Fuzz: fuzz(left, right); break;
    default: break;
    }

    left = limitSample(left);
    right = limitSample(right);

    if (!freezeCapture && ++writeIndex >= historyLength())
        writeIndex = 0;
    ++sampleCounter;
}

float ExpandedFx::readAround(int rowIndex, DelayPosition position) const noexcept
{
    const std::vector<float>& line = history[static_cast<std::size_t>(rowIndex)];
    if (line.empty())
        return 0.0f;
    const std::int32_t length = historyLength();
    // x(j): the sample j frames back; nothing written (or j < 0) reads 0.
    const auto x = [&](std::int32_t j) noexcept -> float {
        if (j < 0 || j >= filledCount)
            return 0.0f;
        std::int32_t index = writeIndex - j;
        if (index < 0)
            index += length;
        return line[static_cast<std::size_t>(index)];
    };

    const std::int32_t i = position.index;
    const float f = position.fraction;
    if (i < -1)
        return 0.0f;
    if (parameters.cubicReads && i >= 1 && i + 2 < filledCount) {
        // Catmull-Rom through x(i - 1) .. x(i + 2).
        const float p0 = x(i - 1);
        const float p1 = x(i);
        const float p2 = x(i + 1);
        const float p3 = x(i + 2);
        return p1
               + 0.5f * f
                     * (p2 - p0 + f * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + f * (3.0f * (p1 - p2) + p3 - p0)));
    }
    const float a = x(i);
    return a + f * (x(i + 1) - a);
}

// ---- other helpers --------------------------------------------------------------------

float ExpandedFx::diffuseEcho(int channel, float x, float amount) noexcept
{
    auto& lines = echoDiffusers[static_cast<std::size_t>(channel)];
    if (lines[0].buffer.empty())
        return x;

    // Each line delays by L - 2 samples; nothing written since it was emptied reads 0.
    const auto delayed = [](const fx_signal::DiffuserLine& line) noexcept {
        const auto length = static_cast<std::int32_t>(line.buffer.size());
        if (line.filledCount < length - 2)
            return 0.0f;
        return line.buffer[static_cast<std::size_t>((line.writeIndex + 2) % length)];
    };
    const auto store = [](fx_signal::DiffuserLine& line, float v) noexcept {
        const auto length = static_cast<std::int32_t>(line.buffer.size());
        line.buffer[static_cast<std::size_t>(line.writeIndex)] = limitSample(v);
        line.writeIndex = (line.writeIndex + 1) % length;
        line.filledCount = std::min(line.filledCount + 1, length);
    };

    if (type == FxType::Resonance) {
        // Schroeder all-passes with gain 0.15..0.65, blended in by the amount.
        const float g = 0.15f + 0.5f * amount;
        float in = x;
        for (auto& line : lines) {
            const float d = delayed(line);
            const float y = d - g * in;
            store(line, in + g * y);
            in = y;
        }
        return x + amount * (in - x);
    }

    if (!(amount > 0.0f)) {
        for (auto& line : lines)
            line.writeIndex = line.filledCount = 0;
        return x;
    }
    // Normalized lattice all-passes: k from -0.45 (amount 1) towards -1 (amount 0).
    const float k = std::max(0.55f * amount - 1.0f, -0.999999f);
    const float q = std::sqrt(1.0f - k * k);
    float in = x;
    for (auto& line : lines) {
        const float d = delayed(line);
        store(line, q * in + k * d);
        in = q * d - k * in;
    }
    return in;
}

float ExpandedFx::randomBipolar() noexcept { return xorshiftBipolar(randomState); }

float ExpandedFx::lowpass(float input, float cutoffHz, float& state) noexcept
{
    const auto highest = static_cast<float>(0.45 * sampleRate);
    const float fc = std::isnan(cutoffHz) ? 5.0f : std::clamp(cutoffHz, 5.0f, highest);
    if (lowpassCacheRate != sampleRate) {
        lowpassCacheRate = sampleRate;
        for (auto& entry : lowpassCache)
            entry.cutoffHz = -1.0f;
    }
    // Eight entries keyed by a hash of the cutoff's bits, so expf runs only when a
    // cutoff changes.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(fc);
    LowpassCacheEntry& entry = lowpassCache[((bits >> 7) ^ (bits >> 16) ^ bits) & 7u];
    if (entry.cutoffHz != fc) {
        entry.cutoffHz = fc;
        entry.coefficient = onePoleLowpassSingle(fc, static_cast<float>(sampleRate));
    }
    const float y = limitState(state + entry.coefficient * (input - state));
    state = y;
    return y;
}

float ExpandedFx::lfo(double phase, int shape) noexcept
{
    const auto p = static_cast<float>(phase - std::floor(phase));
    switch (shape) {
    case 1: return 1.0f - 4.0f * std::fabs(p - 0.5f);
    case 2: return p < 0.5f ? 1.0f : -1.0f;
    case 3: return 2.0f * p - 1.0f;
    default: return std::sin(2.0f * std::numbers::pi_v<float> * p);
    }
}

}  // namespace orvane
