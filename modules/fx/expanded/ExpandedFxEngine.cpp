/*
 * Runs the engine path of the expanded slot. prepare and reset fan out to every per-type
 * processor, and setFilters and setDelays turn the mapped control values into processor settings.
 * processFilters runs one stereo frame through the running type's processor. ExpandedFx::engine
 * ties these together on each frame: it advances the control ramps, remaps the controls into
 * `values` every 16 frames and calls the set steps, then limits the input, processes it and limits
 * the output. The set steps read only `values`, so they must run after the remap; types 44 and 46
 * also move the slot's history write position here.
 */
#include "modules/fx/expanded/ExpandedFxEngine.h"

#include <algorithm>
#include <cmath>

#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Drive argument of the vector models for a DRIVE control in %: 1 at 0 %, 10^0.9 at 100 %.
float vectorDrive(double percent) noexcept { return static_cast<float>(std::pow(10.0, 0.009 * percent)); }

}  // namespace

// `rate` is stored first because setFilters (type 41's cutoff cap and stage coefficient) and
// setDelays (the shifter's delay in frames) read it. vectorEcho is not prepared here; its
// declaration leaves that to the slot.
void ExpandedFxEngine::prepare(double sampleRate)
{
    rate = sampleRate;
    spectrumSet.prepare(sampleRate);
    spectrumChorus.prepare(sampleRate);
    spectrumShaper.prepare(sampleRate);
    vectorSet.prepare(sampleRate);
    for (int c = 0; c < 2; ++c) {
        tappedCascades[c].prepare(sampleRate);
        vectorRings[c].prepare(sampleRate);
        vectorFormants[c].prepare(sampleRate);
        vectorMorphs[c].prepare(sampleRate);
        vectorShelves[c].prepare(sampleRate);
        discreteFilters[c].prepare(sampleRate);
        resonantPhases[c].prepare(sampleRate);
        peakFilters[c].prepare(sampleRate);
    }
    stereoSpread.prepare(sampleRate);
    outputStage.prepare(sampleRate);
    vectorEnsemble.prepare(sampleRate);
    vectorDynamics.prepare(sampleRate);
    gainDynamics.prepare(sampleRate);
    vectorPhase.prepare(sampleRate);
    vectorEqualizer.prepare(sampleRate);
    vectorShift.prepare(sampleRate);
    vectorTone.prepare(sampleRate);
    pitchEcho.prepare(sampleRate);
}

// engineControlCountdown 0 makes the next engine frame refresh at once, so every setting cleared
// here is rebuilt from the controls on that frame. Until then drive and tap gain sit at unity and
// morph at 0.
void ExpandedFxEngine::reset() noexcept
{
    engineControlCountdown = 0;
    values = {};
    vectorSet.reset();
    for (int c = 0; c < 2; ++c) {
        tappedCascades[c].reset();
        vectorRings[c].reset();
        vectorFormants[c].reset();
        vectorMorphs[c].reset();
        vectorShelves[c].reset();
        discreteFilters[c].reset();
        resonantPhases[c].reset();
        peakFilters[c].reset();
        // The cascade's coefficients belong to the rate it was prepared at.
        tapKeys[c] = TapKey{};
    }
    stereoSpread.reset();
    outputStageMode = false;
    outputStage.reset();
    vectorEnsemble.clear();
    vectorDynamics.reset();
    gainDynamics.reset();
    vectorPhase.reset();
    vectorEqualizer.reset();
    vectorEcho.reset();
    vectorShift.reset();
    vectorTone.reset();
    pitchEcho.reset();
    tapDriveGain = 1.0f;
    drive = 1.0f;
    morph = 0.0f;
    spectrumSet.reset();
    spectrumChorus.reset();
    spectrumShaper.reset();
    inverseChorus = false;
}

// Only the types listed here are handled; 35, 38, 44, 45 and 46 fall to default and are set
// elsewhere. Every argument comes from `values`, which holds physical units, so percent controls
// are divided by 100 at the call sites.
void ExpandedFxEngine::setFilters(std::int32_t type, std::int32_t mode) noexcept
{
    const auto v = [this](int i) { return values[static_cast<std::size_t>(i)]; };
    switch (type) {
    case 34: vectorSet.set(mode, floatValues()); break;
    case 39:
        vectorPhase.set(static_cast<float>(v(0)), static_cast<float>(v(1)), static_cast<float>(v(2)), mode == 1);
        break;
    case 42:
        for (auto& filter : resonantPhases)
            filter.set(v(0), v(1), v(2));
        break;
    case 48: vectorEqualizer.set(floatValues()); break;
    case 37:
        // Controls 4 and 5 become on/off switches at the 0.5 threshold, and control 3 goes from
        // percent to a fraction.
        spectrumChorus.set(v(4) >= 0.5, v(5) >= 0.5, v(0), v(1), v(2), v(3) / 100.0, v(6));
        inverseChorus = mode == 1;
        break;
    case 54:
        for (auto& filter : peakFilters)
            filter.set(static_cast<float>(v(0)), static_cast<float>(v(1) / 100.0), static_cast<float>(v(2) / 100.0),
                       static_cast<float>(v(3) / 100.0));
        break;
    case 41: {
        // Resonance goes from percent to 0..1. The cutoff is held between 8 Hz and 0.48 of the
        // rate, so at 48000 Hz it tops out at 23040 Hz.
        const double r = std::clamp(v(1) * 0.01, 0.0, 1.0);
        const double f = v(0) < 8.0 ? 8.0 : std::min(v(0), 0.48 * rate);
        const FilterMode response = mode == 1 ? FilterMode::HighPass : FilterMode::LowPass;
        for (std::size_t c = 0; c < 2; ++c) {
            TapKey& key = tapKeys[c];
            // The cascade is rebuilt only when the response, cutoff or resonance changes, compared
            // exactly; reset clears the keys to force a rebuild.
            if (key.configured && key.response == response && key.cutoff == f && key.resonance == r)
                continue;
            key = TapKey{true, response, f, r};
            // Feedback is 4r, capped at 3.95, so r = 1 gives 3.95 and r = 0.5 gives 2.
            const double k = std::min(4.0 * r, 3.95);
            // For example, f = 1000 Hz at 48000 Hz gives w ≈ 0.06545 and H = w/(w+1) ≈ 0.06143.
            // With k = 2 the normaliser 1/(1+kH⁴) is about 0.99997, and r = 0.5 gives an output
            // gain of 1.145.
            const double w = kPi * f / rate;
            const double H = w / (w + 1.0);
            TappedCascadeFilter::Direct d;
            d.firstTap = true;
            d.response = response;
            d.stageCoefficient = H;
            d.feedback = k;
            d.normaliser = 1.0 / (1.0 + k * H * H * H * H);
            d.outputGain = 1.0 + 0.29 * r;
            d.emphasis = -0.105;
            tappedCascades[c].setDirect(d);
        }
        // Converts dB to linear (6 dB is about 1.995); processFilters applies it to the input
        // before the cascade.
        tapDriveGain = static_cast<float>(std::pow(10.0, v(2) / 20.0));
        break;
    }
    case 47: vectorTone.set(floatValues(), mode); break;
    case 49:
        for (auto& ring : vectorRings)
            ring.set(static_cast<float>(v(0)));
        // DRIVE 0 % gives 1, 50 % gives 10^0.45 ≈ 2.818 and 100 % gives about 7.943.
        drive = vectorDrive(v(1));
        break;
    case 50:
        for (auto& formants : vectorFormants)
            formants.set(static_cast<float>(v(0) / 100.0), static_cast<float>(v(3) / 100.0),
                         static_cast<float>(v(1) / 100.0), static_cast<float>(v(2) / 100.0));
        break;
    case 51:
    case 52:
    case 55: {
        const auto cutoff = static_cast<float>(v(0));
        const auto resonance = static_cast<float>(v(1) / 100.0);
        // Modes pair up: 0 and 1 give low-pass, 2 and 3 high-pass, 4 and 5 band-pass, and an odd
        // mode sets the discrete filter's flag. Mode 3, for example, gives high-pass with the flag
        // on. The morph and shelf types ignore the mode.
        const int m = std::clamp(static_cast<int>(mode), 0, 5);
        const FilterMode response = m < 2 ? FilterMode::LowPass : m < 4 ? FilterMode::HighPass : FilterMode::BandPass;
        for (std::size_t c = 0; c < 2; ++c) {
            if (type == 51)
                vectorMorphs[c].set(cutoff, resonance);
            else if (type == 52)
                vectorShelves[c].set(cutoff, resonance);
            else
                discreteFilters[c].set(response, (m & 1) != 0, cutoff, resonance);
        }
        // Drive and morph are shared by both channels of whichever of the three types runs.
        drive = vectorDrive(v(2));
        morph = static_cast<float>(v(3) / 100.0);
        break;
    }
    case 36:
        // Only the processor that the mode selects is set, so the other keeps its last settings.
        outputStageMode = mode != 0;
        if (!outputStageMode)
            stereoSpread.set(static_cast<float>(v(0)), static_cast<float>(v(1)), static_cast<float>(v(2)),
                             static_cast<float>(v(3)));
        else
            outputStage.set(floatValues());
        break;
    case 53: vectorEnsemble.set(floatValues()); break;
    case 40:
        // Mode 1 selects level detection; it is passed before the controls.
        vectorDynamics.setLevelMode(mode == 1);
        vectorDynamics.set(floatValues());
        break;
    case 43: gainDynamics.set(floatValues()); break;
    default: break;
    }
}

// Makes a fresh narrowed copy on each call; the engine calls it only on refresh frames.
std::array<float, CoreFxSpec::kMaxControls> ExpandedFxEngine::floatValues() const noexcept
{
    std::array<float, CoreFxSpec::kMaxControls> f{};
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<float>(values[i]);
    return f;
}

void ExpandedFxEngine::setDelays(std::int32_t type, std::int32_t mode, double tempoBpm,
                                 std::int32_t historyLength) noexcept
{
    if (type != 45 && type != 46)
        return;
    const std::array<float, CoreFxSpec::kMaxControls> controls = floatValues();
    if (type == 45) {
        vectorEcho.set(controls, mode, tempoBpm);
        return;
    }
    vectorShift.set(controls);
    // In mode 1, control 5 counts quarter notes: at 120 bpm, 0.5 gives 60000/120 × 0.5 = 250 ms.
    // The tempo is floored at 20 bpm, which makes one quarter note at most 3000 ms.
    const double ms = mode == 1 ? 60000.0 / std::max(tempoBpm, 20.0) * values[5] : values[5];
    // The delay in frames is held between 1 and the history length minus 3. For example, 250 ms at
    // 48000 Hz is 12000 frames, which a history of 8192 cuts to 8189. A history of 4 or fewer
    // frames leaves only 1.
    const double longest = std::max(static_cast<double>(historyLength) - 3.0, 1.0);
    vectorShift.setFeedbackDelay(std::clamp(ms * rate / 1000.0, 1.0, longest));
}

bool ExpandedFxEngine::processFilters(std::int32_t type, float& left, float& right) noexcept
{
    // Pointers to both sides let the per-channel types run the same loop over left and right.
    float* io[2] = {&left, &right};
    switch (type) {
    case 34: vectorSet.process(left, right); return true;
    case 35: spectrumSet.process(left, right); return true;
    case 37:
        spectrumChorus.process(left, right);
        // Mode 1 flips the sign of both outputs after the chorus has run.
        if (inverseChorus) {
            left = -left;
            right = -right;
        }
        return true;
    case 38: spectrumShaper.process(left, right); return true;
    case 39: vectorPhase.process(left, right); return true;
    case 42:
        for (std::size_t c = 0; c < 2; ++c)
            *io[c] = resonantPhases[c].process(*io[c]);
        return true;
    case 48: vectorEqualizer.process(left, right); return true;
    case 54:
        for (std::size_t c = 0; c < 2; ++c)
            *io[c] = peakFilters[c].process(*io[c]);
        return true;
    case 41:
        for (std::size_t c = 0; c < 2; ++c)
            *io[c] = tappedCascades[c].process(tapDriveGain * *io[c]);
        return true;
    case 47: vectorTone.process(left, right); return true;
    case 49:
        for (std::size_t c = 0; c < 2; ++c)
            *io[c] = vectorRings[c].process(*io[c], drive);
        return true;
    case 50:
        for (std::size_t c = 0; c < 2; ++c)
            *io[c] = vectorFormants[c].process(*io[c]);
        return true;
    case 51:
        for (std::size_t c = 0; c < 2; ++c)
            *io[c] = vectorMorphs[c].process(*io[c], drive, morph);
        return true;
    case 52:
        for (std::size_t c = 0; c < 2; ++c)
            *io[c] = vectorShelves[c].process(*io[c], drive, morph);
        return true;
    case 55:
        for (std::size_t c = 0; c < 2; ++c)
            *io[c] = discreteFilters[c].process(*io[c], drive, morph);
        return true;
    case 36:
        if (!outputStageMode)
            stereoSpread.process(left, right);
        else
            outputStage.process(left, right);
        return true;
    case 53: vectorEnsemble.process(left, right); return true;
    case 40: vectorDynamics.process(left, right); return true;
    case 43: gainDynamics.process(left, right); return true;
    default: return false;
    }
}

// The engine path of one frame: the control ramps, the refresh of the mapped controls
// every 16 frames, the input limit and the type's processor; the dynamics types
// leave their reduction for the meter. Types without a processor here pass the
// limited frame through.
void ExpandedFx::engine(float& left, float& right) noexcept
{
    ExpandedFxEngine& e = engineState;
    // Each control's ramp value is added to its modulation input, a non-finite modulation counting
    // as 0. The sum is clamped to 0..1, and a non-finite sum becomes 0: a ramp at 0.8 with
    // modulation 0.3 gives 1.0. The detail ramps take no modulation and no clamp. Both kinds of
    // ramp advance on every frame, so they keep time between refreshes.
    std::array<double, 16> normalized{};
    std::array<double, 16> engineDetail{};
    for (std::size_t k = 0; k < 16; ++k) {
        const float u = modulationInputs[k];
        const double v = controlSmoothers[k].advance() + (std::isfinite(u) ? u : 0.0f);
        normalized[k] = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
        engineDetail[k] = detailSmoothers[k].advance();
    }

    const std::int32_t t = static_cast<std::int32_t>(type);
    // The post-decrement refreshes when the count reaches 0 and reloads it with 15, so one frame
    // in 16 refreshes.
    if (e.engineControlCountdown-- <= 0) {
        e.engineControlCountdown = ExpandedFxEngine::kRefreshFrames - 1;
        // Controls at or beyond the spec's count are mapped to 0.
        const int count = std::clamp(static_cast<int>(e.coreSpec.count), 0, CoreFxSpec::kMaxControls);
        for (int i = 0; i < CoreFxSpec::kMaxControls; ++i) {
            const auto n = static_cast<std::size_t>(i);
            // Indices below 16 map the normalized controls; index 16 onward takes the detail ramps
            // from detail 0.
            e.values[n] =
                i < count ? mapCoreControl(e.coreSpec.controls[n], i < 16 ? normalized[n] : engineDetail[n - 16]) : 0.0;
        }
        // Both set steps are called for every type, and each ignores the types that are not its
        // own.
        e.setFilters(t, parameters.mode);
        e.setDelays(t, parameters.mode, parameters.tempo, historyLength());
        // Types 35 and 38 are set here because they also need slot parameters: the rack mix, the
        // cubic-read switch and the up/down option.
        if (t == 35)
            e.spectrumSet.set(parameters.mode, e.floatValues(), rackMix, parameters.cubicReads,
                              parameters.upDownOption);
        if (t == 38)
            e.spectrumShaper.set(parameters.mode, e.floatValues(), parameters.cubicReads);
        if (t == 44) {
            // TIME follows the tempo by the classic rule, within its own range.
            if (parameters.tempoSync && row->tempoSync)
                e.values[0] = std::clamp(static_cast<double>(syncedMs()), 16.0, 2000.0);
            // TIME in `values[0]` is overwritten before the echo reads it. The echo is given a
            // history length 8 frames shorter.
            e.pitchEcho.set(e.floatValues(), parameters.mode, historyLength() - 8);
        }
    }

    // Every processor receives an input that has already been limited.
    left = fx_signal::limitSample(left);
    right = fx_signal::limitSample(right);
    switch (t) {
    case 45: e.vectorEcho.process(left, right); break;
    case 46: {
        // The shifter's feedback runs through the history, which moves on by one frame.
        const std::int32_t length = historyLength();
        // Both callbacks address the history at writeIndex as it stands when they are called. Here
        // filledCount grows only after the shifter has run, unlike type 44.
        e.vectorShift.process(
            left, right, [this](int row, double delay) noexcept { return read(row, delay); },
            [this](int row, float value) noexcept {
                history[static_cast<std::size_t>(row)][static_cast<std::size_t>(writeIndex)] = value;
            });
        if (++writeIndex >= length)
            writeIndex = 0;
        // The cap of length − 1 keeps one position out of the count: the one being written.
        filledCount = std::min(filledCount + 1, length - 1);
        break;
    }
    case 44: {
        // The echo's memory is the history: it stores this frame, then the write
        // position moves on. As on the classic path, the filled count already
        // counts the frame being written while the echo reads, so delay d of the
        // running frame reaches the sample written d frames ago from the very first
        // one on (the echo itself reads its write position as unwritten).
        filledCount = std::min(filledCount + 1, historyLength() - 1);
        // The echo fills `stored` with what this frame leaves in its memory. That is written at
        // writeIndex only after process, so during the frame the echo sees that position's older
        // contents.
        std::array<float, 2> stored{};
        e.pitchEcho.process(left, right, *this, stored);
        const auto w = static_cast<std::size_t>(writeIndex);
        history[0][w] = stored[0];
        history[1][w] = stored[1];
        if (++writeIndex >= historyLength())
            writeIndex = 0;
        break;
    }
    default: e.processFilters(t, left, right); break;
    }
    // The output is limited again, whatever the type's processor produced.
    left = fx_signal::limitSample(left);
    right = fx_signal::limitSample(right);
    // Only Spectrum set modes 3 and 4 and types 40 and 43 update the meter's reduction; every
    // other type leaves the last value in place.
    if (t == 35 && (parameters.mode == 3 || parameters.mode == 4))
        gainReduction = e.spectrumSet.gainReductionDb();
    else if (t == 40)
        gainReduction = e.vectorDynamics.reductionDb();
    else if (t == 43)
        gainReduction = e.gainDynamics.reductionDb();
}

}  // namespace orvane
