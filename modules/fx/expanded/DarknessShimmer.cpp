/*
 * Processes one stereo frame at a time. The input is muted or limited, passes the HOLD capture and
 * loop, drives two envelope followers and steps the size LFO; every 32 frames the coefficients and
 * line lengths are refreshed. The input shifter follows, then per channel a DC blocker, the
 * filters, the pre-delay and four all-passes. The eight lines' outputs are Hadamard-mixed,
 * optionally given the pitch-shifted shimmer and limited, then scaled by per-line gains and pushed
 * back with the diffused input. prepare has to run first, because processSample returns at once
 * without buffers. Each frame updateControls merges the ramped record and the modulation into
 * controls, which every later stage reads.
 */
#include "modules/fx/expanded/DarknessShimmer.h"
#include "dsp/primitives/OnePole.h"
#include "dsp/primitives/Xorshift.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/SpaceControls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

using fx_signal::limitSample;
using fx_signal::limitState;

namespace {

using namespace space;

// The catalogue row from which this class takes its defaults and control ranges.
constexpr int spaceType = 14;

// Input all-pass and line times (seconds). The right diffusers are 1.071 times longer.
constexpr double diffuserSeconds[DarknessShimmer::diffuserCount] = {0.0047, 0.0079, 0.0113, 0.0171};
constexpr double diffuserStretch[2] = {1.0, 1.071};
// The lines' base times; updateCoefficients multiplies them by a size scale of 0.45..3.0.
constexpr double lineSeconds[DarknessShimmer::lineCount] = {0.0297, 0.0371, 0.0411, 0.0437,
                                                            0.0533, 0.0599, 0.0677, 0.0719};

// reset restores this seed and this held value, so every reset replays the same random size
// motion.
constexpr std::uint32_t resetSeed = 0x1B98486Eu;
constexpr float resetSampleAndHold = 0.18971038f;

// ln 1000: a 60 dB fall.
constexpr double sixtyDecibels = 6.907755278982137;
// 1 / sqrt(8), which makes the eight-point Hadamard transform orthogonal.
constexpr float inverseRootEight = 0.35355338f;
// 10^(6/20), a 6 dB output gain.
constexpr float sixDecibels = 1.9952623f;

// A biquad state: non-finite or below 1e-25 flushed, then limited like every state.
double flushState(double z) noexcept
{
    // Flushing tiny values keeps the feedback states out of subnormal range.
    if (!std::isfinite(z) || std::fabs(z) < 1e-25)
        return 0.0;
    return std::clamp(z, -static_cast<double>(fx_signal::kLimit), static_cast<double>(fx_signal::kLimit));
}

// Cookbook angle: 5 Hz at the bottom (a NaN too), 0.45 fs at the top.
double cookbookAngle(double sampleRate, float cutoffHz) noexcept
{
    const double f = cutoffHz >= 5.0f ? std::min(static_cast<double>(cutoffHz), 0.45 * sampleRate) : 5.0;
    return 2.0 * std::numbers::pi * f / sampleRate;
}

}  // namespace

// ---- Delay --------------------------------------------------------------------------

void DarknessShimmer::Delay::push(float value) noexcept
{
    const auto n = static_cast<int32_t>(buffer.size());
    if (n == 0)
        return;
    buffer[static_cast<size_t>(writeIndex)] = limitState(value);
    writeIndex = writeIndex + 1 == n ? 0 : writeIndex + 1;
    // filledCount stops at n − 1, so read's test delay + 1 <= filledCount never allows a delay
    // beyond n − 2.
    filledCount = std::min(filledCount + 1, n - 1);
}

float DarknessShimmer::Delay::read(double delay) const noexcept
{
    const auto n = static_cast<int32_t>(buffer.size());
    if (n == 0 || !(delay + 1.0 <= static_cast<double>(filledCount)))
        return 0.0f;  // also a non-finite delay
    // writeIndex is one past the last push, so delay 1 lands on the newest sample; adding n keeps
    // p positive, and one subtraction of n wraps it. For delay 1.5 the floor is two slots back,
    // and the fraction 0.5 blends towards the newer slot.
    const double p =
        static_cast<double>(writeIndex) - std::clamp(delay, 0.0, static_cast<double>(n - 2)) + static_cast<double>(n);
    const double whole = std::floor(p);
    auto i = static_cast<int32_t>(whole);
    if (i >= n)
        i -= n;
    const int32_t j = i + 1 == n ? 0 : i + 1;
    const float x = buffer[static_cast<size_t>(i)];
    return x + static_cast<float>(p - whole) * (buffer[static_cast<size_t>(j)] - x);
}

// ---- Biquad -------------------------------------------------------------------------

void DarknessShimmer::Biquad::lowpass(double sampleRate, float cutoffHz) noexcept
{
    const double w = cookbookAngle(sampleRate, cutoffHz);
    const double cosine = std::cos(w);
    // Cookbook alpha is sin w / (2Q); with Q = 1/sqrt 2 that is sin w / sqrt 2. Every coefficient
    // is divided by a0.
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    b0 = (1.0 - cosine) / 2.0 / a0;
    b1 = (1.0 - cosine) / a0;
    b2 = b0;
    a1 = -2.0 * cosine / a0;
    a2 = (1.0 - alpha) / a0;
}

void DarknessShimmer::Biquad::highpass(double sampleRate, float cutoffHz) noexcept
{
    const double w = cookbookAngle(sampleRate, cutoffHz);
    const double cosine = std::cos(w);
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1.0 + alpha;
    b0 = (1.0 + cosine) / 2.0 / a0;
    b1 = -(1.0 + cosine) / a0;
    b2 = b0;
    a1 = -2.0 * cosine / a0;
    a2 = (1.0 - alpha) / a0;
}

float DarknessShimmer::Biquad::process(float input) noexcept
{
    const double x = input;
    // Transposed direct form II: the output uses the old z1, and then both states are rebuilt from
    // this input and output.
    const double y = b0 * x + z1;
    z1 = flushState(b1 * x - a1 * y + z2);
    z2 = flushState(b2 * x - a2 * y);
    return limitSample(static_cast<float>(y));
}

// ---- network ------------------------------------------------------------------------

DarknessShimmer::DarknessShimmer() : parameters(expandedFxDefaults(spaceType)) {}

void DarknessShimmer::prepare(double rate)
{
    const double r = std::clamp(std::isfinite(rate) ? rate : 48000.0, 8000.0, 384000.0);
    sampleRate = r;

    // Room for the longest pre-delay (180 ms, read one sample further back) and for
    // lines three times their base time (SIZE 100 with the size motion on top).
    for (Delay& delay : predelays)
        delay.buffer.assign(static_cast<size_t>(std::ceil(r * 0.185)) + 8, 0.0f);
    // The diffuser buffers are 3 slots longer than their time; processSample reads at size − 2, so
    // each all-pass delays by ceil(time) + 1 samples.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < diffuserCount; ++k)
            diffusers[c][k].buffer.assign(
                static_cast<size_t>(std::ceil(diffuserStretch[c] * r * diffuserSeconds[k])) + 3, 0.0f);
    for (int i = 0; i < lineCount; ++i)
        lines[i].buffer.assign(static_cast<size_t>(std::ceil(r * lineSeconds[i] * 3.0)) + 8, 0.0f);
    // 150 ms of capture per channel, at least one slot.
    const auto holdLength = std::max<size_t>(static_cast<size_t>(std::round(r * 0.15)), 1);
    for (auto& buffer : holdBuffers)
        buffer.assign(holdLength, 0.0f);

    // Envelopes: 1 ms / 20 ms for the gate, 4 ms / 150 ms for the ducker; a 2 Hz DC
    // blocker (0.0795... s = 1 / (2 pi 2)).
    envelopeCoefficients = {
        static_cast<float>(onePoleTimeConstant(0.001, r)),
        static_cast<float>(onePoleTimeConstant(0.02, r)),
        static_cast<float>(onePoleTimeConstant(0.004, r)),
        static_cast<float>(onePoleTimeConstant(0.15, r)),
    };
    dcCoefficient = static_cast<float>(onePoleTimeConstant(0.07957747154594767, r));

    // Every control ramps over 30 ms, the hold crossfade over 8 ms, and size and output level over
    // 10 ms.
    for (LinearSmoother& smoother : controlSmoothers)
        smoother.prepare(r, 0.03f);
    holdMixSmoother.prepare(r, 0.008f);
    sizeSmoother.prepare(r, 0.01f);
    levelSmoother.prepare(r, 0.01f);
    shimmerSmoother.prepare(r, 0.03f);

    for (ShimmerPitchShifter& shifter : shifters)
        shifter.prepare(r);

    // setParameters receives a copy, so the record it reads is not the member it overwrites; reset
    // then snaps everything to it.
    const ExpandedFxParameters stored = parameters;
    setParameters(stored);
    reset();
}

void DarknessShimmer::setParameters(const ExpandedFxParameters& record) noexcept
{
    parameters = record;
    shimmerSmoother.setTarget(record.shimmerSwitch ? 1.0f : 0.0f);
    const ExpandedFxSpec& row = expandedFxSpec(spaceType);
    for (size_t k = 0; k < controls.size(); ++k) {
        const FxControlSpec& spec = row.controls[k];
        const float given = record.controls[k];
        // A non-finite control falls back to the catalogue default, and every value is clamped to
        // the control's range.
        const float v = std::clamp(std::isfinite(given) ? given : spec.defaultValue, spec.minimum, spec.maximum);
        parameters.controls[k] = v;
        controlSmoothers[k].setTarget(v);
    }
}

void DarknessShimmer::reset() noexcept
{
    clearNetwork();  // delays, filters, shifters, DC blocker, limiter
    updateCountdown = 0;
    holdWriteIndex = 0;
    holdPlayIndex = 0;
    holdActive = false;
    capturing = false;
    looping = false;
    // With delaysValid false, the next updateCoefficients sets the line delays directly instead of
    // ramping them from zero.
    delaysValid = false;

    shimmerSmoother.reset(parameters.shimmerSwitch ? 1.0f : 0.0f);
    modulationPhase = 0.0;
    randomState = resetSeed;
    sampleAndHold = resetSampleAndHold;
    // With the gate switch off the gate starts fully open; with it on the gate starts closed and
    // opens with the envelope.
    gateLevel = parameters.shimmerGate ? 0.0f : 1.0f;
    holdPeak = 0.0f;
    fastEnvelope = 0.0f;
    slowEnvelope = 0.0f;

    levelSmoother.reset(1.0f);
    lineDelays = {};
    lineSteps = {};
    lineGains = {};
    holdMixSmoother.reset(0.0f);
    // The size smoother starts at SIZE / 100, the same 0..1 scale processSample feeds it.
    sizeSmoother.reset(parameters.controls[controlSize] * 0.01f);

    for (size_t k = 0; k < controls.size(); ++k) {
        controlSmoothers[k].reset(parameters.controls[k]);
        controls[k] = parameters.controls[k];
    }
}

float DarknessShimmer::randomBipolar() noexcept { return xorshiftBipolar(randomState); }

void DarknessShimmer::updateControls() noexcept
{
    const ExpandedFxSpec& row = expandedFxSpec(spaceType);
    for (size_t k = 0; k < controls.size(); ++k) {
        const FxControlSpec& spec = row.controls[k];
        const float given = modulation[k];
        const float m = std::isfinite(given) ? std::clamp(given, -1.0f, 1.0f) : 0.0f;
        const float range = spec.maximum - spec.minimum;
        float v;
        // With m = 0.5 a frequency control rises by two octaves (×4), and m = 1 multiplies it by
        // 16. Other controls move by m times their whole range. A zero m on a frequency control
        // takes the last branch and adds nothing.
        if (k == controlFreeze)
            v = parameters.controls[k] + m * range;  // a switch: not ramped
        else if ((k == controlDamping || k == controlLowCut || k == controlModRate) && m != 0.0f)
            v = controlSmoothers[k].advance() * std::exp2(4.0f * m);  // frequencies move in octaves
        else
            v = controlSmoothers[k].advance() + m * range;
        controls[k] = std::clamp(v, spec.minimum, spec.maximum);
    }
}

void DarknessShimmer::updateCoefficients(float sizeValue) noexcept
{
    const double fs = sampleRate;
    // The gate times are in milliseconds and floored at 0.01 ms.
    gateAttack = static_cast<float>(onePoleTimeConstant(std::max(controls[controlGateAttack] * 0.001, 1e-5), fs));
    gateRelease = static_cast<float>(onePoleTimeConstant(std::max(controls[controlGateRelease] * 0.001, 1e-5), fs));
    gateThreshold = std::pow(10.0f, controls[controlGateThreshold] / 20.0f);

    // The catalogue's extremes switch the input and line filters off.
    lowCutOn = controls[controlLowCut] > 20.01f;
    dampingOn = controls[controlDamping] < 17999.0f;
    for (auto& pair : filters) {
        pair[0].highpass(fs, controls[controlLowCut]);
        pair[1].lowpass(fs, controls[controlDamping]);
    }

    const float scale = sizeValue < 0.0f ? 0.45f : 0.45f + 2.55f * std::min(sizeValue, 1.0f);
    const double decaySeconds = std::clamp(controls[controlDecay], 0.1f, 30.0f);

    // decayPerSample and the feedback filters are refreshed only while the shimmer is on or still
    // fading out.
    if (parameters.shimmerSwitch || shimmerSmoother.getCurrent() > 0.0f) {
        decayPerSample = static_cast<float>(std::exp(-sixtyDecibels / (fs * decaySeconds)));
        for (int c = 0; c < 2; ++c) {
            // The feedback high-pass never goes below 35 Hz and the low-pass never above 14 kHz,
            // whatever the input filters do.
            feedbackFilters[2 * c].highpass(fs, std::max(controls[controlLowCut], 35.0f));
            feedbackFilters[2 * c + 1].lowpass(fs, std::min(controls[controlDamping], 14000.0f));
        }
    }

    // Without size motion the lines are whole samples long.
    const bool whole = std::fabs(controls[controlModShape]) < 1e-4f;
    for (int i = 0; i < lineCount; ++i) {
        double target = fs * lineSeconds[i] * scale;
        if (whole)
            target = std::round(target);
        // The clamp keeps the target within what read can return from the line's buffer.
        target = std::clamp(target, 2.0, static_cast<double>(lines[i].buffer.size()) - 3.0);
        if (delaysValid) {
            // processSample adds one step per frame, and updates come every 32 frames, so each
            // line reaches its target just as the next update arrives.
            lineSteps[i] = static_cast<float>((target - lineDelays[i]) / 32.0);
        } else {
            lineDelays[i] = static_cast<float>(target);
            lineSteps[i] = 0.0f;
        }
        // 60 dB of decay over DECAY seconds for this line's length.
        lineGains[i] = static_cast<float>(std::exp(-sixtyDecibels * target / (fs * decaySeconds)));
    }
    delaysValid = true;
}

void DarknessShimmer::inputHold(float& left, float& right) noexcept
{
    const auto n = static_cast<int32_t>(holdBuffers[0].size());
    // A muted input releases the hold even when the FREEZE control is on.
    const bool holding = controls[controlFreeze] >= 0.5f && !inputMuted;

    // A new hold starts capturing from slot 0, and any older loop is cut off at once.
    if (holding && !holdActive) {
        capturing = true;
        holdPeak = 0.0f;
        holdWriteIndex = 0;
        holdPlayIndex = 0;
        holdMixSmoother.reset(0.0f);  // a loop still playing is silenced at once
        levelSmoother.setTarget(1.0f);
        clearPending = false;
    } else if (!holding && holdActive) {
        capturing = false;
        holdMixSmoother.setTarget(0.0f);
        levelSmoother.setTarget(1.0f);
        clearPending = false;
    }
    holdActive = holding;

    if (capturing) {
        holdPeak = std::max({holdPeak, std::fabs(left), std::fabs(right)});
        holdBuffers[0][static_cast<size_t>(holdWriteIndex)] = left;
        holdBuffers[1][static_cast<size_t>(holdWriteIndex)] = right;
        // After n samples the capture turns into a loop that fades in over 8 ms.
        if (++holdWriteIndex >= n) {
            capturing = false;
            looping = true;
            holdPlayIndex = 0;
            holdMixSmoother.setTarget(1.0f);
            if (holdPeak < 1e-7f) {
                // A silent capture: fade the output out, then clear the network.
                levelSmoother.setTarget(0.0f);
                clearPending = true;
            }
        }
    }

    float loop[2] = {0.0f, 0.0f};
    if (looping) {
        // The first 6 ms are bent towards the loop's end, so that the seam from the
        // last sample back to the first is continuous.
        const int32_t i = holdPlayIndex;
        const int32_t bend = std::max<int32_t>(1, static_cast<int32_t>(sampleRate * 0.006));
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& buffer = holdBuffers[static_cast<size_t>(c)];
            loop[c] = buffer[static_cast<size_t>(i)];
            if (i < bend) {
                const float d = static_cast<float>(i) / static_cast<float>(bend);
                // The weight w is a smoothstep falling from 1 to 0 over the bend. At i = 0 the
                // played value equals the buffer's last sample, and the offset then fades out.
                const float w = 1.0f - d * d * (3.0f - 2.0f * d);
                loop[c] += w * (buffer[static_cast<size_t>(n - 1)] - buffer[0]);
            }
        }
        holdPlayIndex = i + 1 == n ? 0 : i + 1;
    }

    // c crossfades from the live input (0) to the loop (1).
    const float c = holdMixSmoother.advance();
    left += c * (loop[0] - left);
    right += c * (loop[1] - right);
    // The loop stops playing only once its crossfade has reached 0 and the hold is off.
    if (c <= 0.0f && !holding)
        looping = false;
}

void DarknessShimmer::clearNetwork() noexcept
{
    for (Delay& delay : predelays)
        delay.rewind();
    for (auto& channel : diffusers)
        for (Delay& delay : channel)
            delay.rewind();
    for (Delay& line : lines)
        line.rewind();
    for (auto& pair : filters)
        for (Biquad& filter : pair)
            filter.clear();
    for (Biquad& filter : feedbackFilters)
        filter.clear();
    dcStates = {};
    for (ShimmerPitchShifter& shifter : shifters)
        shifter.reset();
    limitLevel = 0.0f;
    clearPending = false;
    shimmerActive = false;
}

void DarknessShimmer::processSample(float& left, float& right) noexcept
{
    if (holdBuffers[0].empty())
        return;  // never prepared

    const double fs = sampleRate;
    updateControls();

    // A muted input feeds silence, but the tails keep ringing.
    float l = inputMuted ? 0.0f : limitSample(left);
    float r = inputMuted ? 0.0f : limitSample(right);
    inputHold(l, r);

    const float level = std::max(std::fabs(l), std::fabs(r));
    fastEnvelope = limitState(fastEnvelope
                              + (level - fastEnvelope)
                                    * (level > fastEnvelope ? envelopeCoefficients[0] : envelopeCoefficients[1]));
    slowEnvelope = limitState(slowEnvelope
                              + (level - slowEnvelope)
                                    * (level > slowEnvelope ? envelopeCoefficients[2] : envelopeCoefficients[3]));

    // Size motion: a triangle for MOD S&H / TRI >= 0, a new random value once per
    // cycle below 0.
    const double previousPhase = modulationPhase;
    // The phase wraps once per cycle; a drop below the previous phase marks a new cycle and draws
    // a new random value.
    modulationPhase = fx_signal::wrapPhase(modulationPhase + controls[controlModRate] / fs);
    if (modulationPhase < previousPhase)
        sampleAndHold = randomBipolar();
    const float shape = controls[controlModShape];
    const float lfo =
        shape >= 0.0f ? 1.0f - 4.0f * std::fabs(static_cast<float>(modulationPhase) - 0.5f) : sampleAndHold;

    // Coefficients, line lengths and gains on a 32-frame grid.
    const bool updating = updateCountdown < 1;
    // The countdown is reset to 31 after an update, so updates come every 32 frames, starting with
    // the first frame after reset.
    --updateCountdown;
    if (updating) {
        sizeSmoother.setTarget(std::clamp(controls[controlSize] * 0.01f + std::fabs(shape) * 0.005f * lfo, 0.0f, 1.0f));
        // updateCoefficients receives the smoother's current size, not its new target.
        updateCoefficients(sizeSmoother.getCurrent());
        updateCountdown = 31;
    }
    sizeSmoother.advance();

    // Input shifter; its output feeds the network and the limiter's reference.
    const bool highQuality = parameters.cubicReads;
    float in[2] = {l, r};
    shifters[0].processSample(in[0], in[1], controls[controlPitch], controls[controlShiftMix] * 0.01f, highQuality);

    // Input conditioning: DC blocker, filters, pre-delay and four all-passes.
    const float allpassGain = 0.15f + 0.0055f * controls[controlDiffusion];
    float diffused[2];
    for (int c = 0; c < 2; ++c) {
        float x = in[c];
        dcStates[c] = limitState(dcStates[c] + (x - dcStates[c]) * dcCoefficient);
        x -= dcStates[c];
        // The input filters occupy the two pairs after the lines' pairs.
        if (lowCutOn)
            x = filters[lineCount + c][0].process(x);
        if (dampingOn)
            x = filters[lineCount + c][1].process(x);
        predelays[c].push(x);
        // The + 1 makes a 0 ms pre-delay read the sample just pushed.
        const float p = predelays[c].read(fs * 0.001 * controls[controlPredelay] + 1.0);
        float u = p;
        for (Delay& delay : diffusers[c]) {
            // size − 2 is the longest delay read allows. Until the buffer has filled that far, the
            // read returns 0.
            const float d = delay.read(static_cast<double>(delay.buffer.size()) - 2.0);
            // A Schroeder all-pass: output y = d − g·u, and the stored value is u + g·y.
            const float y = d - allpassGain * u;
            delay.push(u + allpassGain * y);
            u = y;
        }
        // DIFFUSION crossfades from the pre-delayed signal (0) to the fully diffused one (100).
        diffused[c] = p + (u - p) * controls[controlDiffusion] * 0.01f;
    }

    // Line outputs.
    float v[lineCount];
    for (int i = 0; i < lineCount; ++i) {
        lineDelays[i] += lineSteps[i];
        float y = lines[i].read(lineDelays[i]);
        if (lowCutOn)
            y = filters[i][0].process(y);
        if (dampingOn)
            y = filters[i][1].process(y);
        v[i] = limitSample(y);
    }

    // Eight-point Walsh-Hadamard transform in natural order, scaled to be orthogonal.
    float f[lineCount];
    std::copy(v, v + lineCount, f);
    // In-place butterflies with spans 1, 2 and 4 give the natural-order transform.
    for (int span = 1; span < lineCount; span *= 2)
        for (int block = 0; block < lineCount; block += 2 * span)
            for (int k = block; k < block + span; ++k) {
                const float a = f[k];
                const float b = f[k + span];
                f[k] = a + b;
                f[k + span] = a - b;
            }
    for (float& value : f)
        value *= inverseRootEight;

    // Shimmer: the even and odd lines' mix, pitch-shifted and filtered, replaces part
    // of the feedback.
    const float amount = shimmerSmoother.advance() * std::clamp(controls[controlShiftMix] * 0.0055f, 0.0f, 0.55f);
    if (amount <= 0.0f) {
        // On the first silent frame after shimmer, the feedback shifter, its filters and the
        // limiter level are cleared once.
        if (shimmerActive) {
            shifters[1].reset();
            for (Biquad& filter : feedbackFilters)
                filter.clear();
            shimmerActive = false;
            limitLevel = 0.0f;
        }
    } else {
        const float sumLeft = 0.5f * (f[0] + f[2] + f[4] + f[6]);
        const float sumRight = 0.5f * (f[1] + f[3] + f[5] + f[7]);
        float q[2] = {sumLeft, sumRight};
        shifters[1].processSample(q[0], q[1], controls[controlPitch], 1.0f, highQuality);
        const float pitchedLeft = feedbackFilters[1].process(feedbackFilters[0].process(q[0]));
        const float pitchedRight = feedbackFilters[3].process(feedbackFilters[2].process(q[1]));
        // Adding delta to each of the four even (or odd) lines moves their 0.5-scaled sum from
        // sumLeft towards 0.95 × the pitched signal by the share amount.
        const float deltaLeft = 0.5f * amount * (0.95f * pitchedLeft - sumLeft);
        const float deltaRight = 0.5f * amount * (0.95f * pitchedRight - sumRight);
        for (int k = 0; k < lineCount; k += 2) {
            f[k] += deltaLeft;
            f[k + 1] += deltaRight;
        }

        // Limiter: the feedback vector stays within twice a reference that decays over
        // DECAY and never falls below the input.
        float peak = 0.0f;
        for (float value : f)
            peak = std::max(peak, std::fabs(value));
        // On the first shimmer frame the reference starts at the current peak, so the limiter does
        // not clamp at once.
        if (!shimmerActive)
            limitLevel = std::max(limitLevel, peak);
        limitLevel = limitState(std::max(limitLevel * decayPerSample, std::max(std::fabs(in[0]), std::fabs(in[1]))));
        const float ceiling = std::max(2.0f * limitLevel, 1e-9f);
        if (peak > ceiling) {
            const float gain = ceiling / peak;
            for (float& value : f)
                value *= gain;
        }
        shimmerActive = true;
    }

    for (int k = 0; k < lineCount; ++k)
        lines[k].push(f[k] * lineGains[k] + 0.22f * diffused[k & 1]);

    // The outputs tap the lines before the Hadamard mix.
    const float outLeft = 0.25f * (v[0] + v[2] + v[4] + v[6]);
    const float outRight = 0.25f * (v[1] + v[3] + v[5] + v[7]);

    // The gate closes while the fast envelope is below the threshold, at the gate's attack and
    // release rates.
    const float gateTarget = parameters.shimmerGate && fastEnvelope < gateThreshold ? 0.0f : 1.0f;
    gateLevel += (gateTarget - gateLevel) * (gateTarget > gateLevel ? gateAttack : gateRelease);
    gateLevel = limitState(gateLevel);

    // For example a slow envelope of 0.5 with DUCK 10 gives 1 / 1.5 ≈ 0.667.
    const float ducking = 1.0f / (slowEnvelope * controls[controlDuck] * 0.1f + 1.0f);
    const float mid = 0.5f * (outLeft + outRight);
    // WIDTH scales only the side signal; 0 gives mono.
    const float side = controls[controlWidth] * 0.01f * 0.5f * (outLeft - outRight);
    const float outputLevel = levelSmoother.advance();
    left = limitSample(ducking * gateLevel * (mid + side) * outputLevel * sixDecibels);
    right = limitSample(ducking * gateLevel * (mid - side) * outputLevel * sixDecibels);

    // After a silent capture, the network is cleared once the output level has faded to 0.
    if (outputLevel <= 0.0f && clearPending)
        clearNetwork();
}

}  // namespace orvane
