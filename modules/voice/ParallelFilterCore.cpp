/*
 * Runs a stereo drive-and-filter chain at four times the host rate. For each host sample,
 * beginSample smooths the controls and sets the filter coefficients. Four oversampled steps then
 * pass the interpolated input through a drive shaper with optional tanh feedback, a ladder or
 * state-variable filter and a high-pass, and push the result into a decimator whose output
 * endSample rescales. prepare must come before any run, and beginRun fills the RunChoices that the
 * per-sample stages read. runKernels groups cores that share a sample count and a ladder iteration
 * count, so their ladders and decimators are solved together in one call.
 */
#include "modules/voice/ParallelFilterCore.h"

#include "dsp/primitives/OnePole.h"
#include "modules/voice/DecimatorOutputs.h"
#include "modules/voice/Exp2Curve.h"
#include "modules/shared/HostValues.h"
#include "modules/shared/TanhCurves.h"

#include <cmath>

namespace ov25 {

namespace {

// Slots in settings.values and smoothedValues; the static_assert rejects at compile time any that
// filterSettingIndex maps below zero.
constexpr int driveIndex = filterSettingIndex(0);
constexpr int feedbackIndex = filterSettingIndex(1);
constexpr int modelIndex = filterSettingIndex(3);
constexpr int keepLowIndex = filterSettingIndex(4);
constexpr int qualityIndex = filterSettingIndex(5);
constexpr int envelopeAmountIndex = filterSettingIndex(84);
static_assert(driveIndex >= 0 && feedbackIndex >= 0 && modelIndex >= 0 && keepLowIndex >= 0 && qualityIndex >= 0
              && envelopeAmountIndex >= 0);

constexpr double pi = 3.141592653589793;
// 2π·100 and 2π·12, the angular frequencies of the low-band one-pole and of the feedback DC
// blocker.
constexpr double twoPiTimes100 = 628.3185307179587;
constexpr double twoPiTimes12 = 75.39822368615503;

// Limits v to [lo, hi]; a NaN passes through (the callers either cannot get one
// or handle it after smoothing).
inline double limit(double v, double lo, double hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void ParallelFilterCore::prepare(double rate) noexcept
{
    sampleRate = rate;
    // One coefficient serves every control smoother in beginSample, and each smoother advances
    // once per host sample, not once per oversampled step.
    smoothingCoefficient = orvane::onePoleTimeConstant(0.005, rate);
    // A one-pole at 100 Hz stepped at the oversampled rate: at 48000 Hz the exponent is
    // 2π·100/192000 ≈ 0.00327, so the coefficient is about 0.00327.
    lowBandCoefficient = 1.0 - std::exp(-twoPiTimes100 / (4.0 * rate));
    for (auto& decimator : decimators)
        decimator.prepare();
    // Both filters of each channel run at the oversampled rate; the high-pass mode is set here,
    // once per prepare.
    for (int c = 0; c < 2; ++c) {
        mainFilters[c].prepare(4.0 * rate);
        highPassFilters[c].prepare(4.0 * rate);
        highPassFilters[c].setMode(orvane::FilterMode::HighPass);
    }
    // resetState reads sampleRate for the DC-blocker pole, so it must come after the assignment
    // above.
    resetState();
}

void ParallelFilterCore::resetState() noexcept
{
    // Pole of a 12 Hz DC blocker at the oversampled rate; at 48000 Hz, exp(-75.398/192000) ≈
    // 0.999607.
    const double pole = std::exp(-twoPiTimes12 / (4.0 * sampleRate));
    for (int c = 0; c < 2; ++c) {
        ladders[c].clearState();
        mainFilters[c].reset();
        highPassFilters[c].reset();
        shapers[c].reset();
        decimators[c].clear();
        dcBlockers[c].lastInput = 0.0;
        dcBlockers[c].output = 0.0;
        dcBlockers[c].pole = pole;
        previousInput[c] = 0.0;
        lastOutput[c] = 0.0;
        lowBand[c] = 0.0;
        for (float& sample : bypassDelay[c])
            sample = 0.0f;
    }
    // mono returns to true, so the right chain stays idle until beginSample sees the stereo-detect
    // inputs differ again.
    bypassIndex = 0;
    mono = true;
}

// Copies everything per-channel except the bypass ring, which both channels keep filled at all
// times; after this the right chain continues exactly where the left one stands.
void ParallelFilterCore::copyLeftChainToRight() noexcept
{
    ladders[1] = ladders[0];
    mainFilters[1] = mainFilters[0];
    highPassFilters[1] = highPassFilters[0];
    shapers[1] = shapers[0];
    decimators[1] = decimators[0];
    dcBlockers[1] = dcBlockers[0];
    previousInput[1] = previousInput[0];
    lastOutput[1] = lastOutput[0];
    lowBand[1] = lowBand[0];
}

// Returns true only when the kernel should process. Otherwise the outputs already hold silence or
// the delayed bypass signal, or, for n < 1, nothing was written.
bool ParallelFilterCore::beginRun(int n, const float* const* inputs, float* left, float* right,
                                  const ParallelFilterSettings& settings, RunChoices& run) noexcept
{
    // Stored before the n check, so it reflects the latest settings even for an empty block.
    settingsSource = &settings;
    if (n < 1)
        return false;

    // A NaN module-on passes this test and the kernel runs.
    if (settings.moduleOn <= 0.0f) {
        // Silence without touching any state: the bypass ring does not advance and the filters
        // keep their state for when the module comes back on.
        for (int i = 0; i < n; ++i) {
            left[i] = 0.0f;
            right[i] = 0.0f;
        }
        return false;
    }

    const float model = settings.values[modelIndex];
    // A non-finite model does not bypass; the code below treats it as the ladder.
    if (settings.processOn < 0.5f || (std::isfinite(model) && model < 0.5f)) {
        // The same 12 samples of delay as the decimator, so switching the
        // processing does not shift the audio in time.
        for (int i = 0; i < n; ++i) {
            // Each slot is read before it is overwritten, so the ring delays its input by
            // bypassLength samples. beginSample writes the same ring while processing, so
            // switching to bypass plays recent input rather than stale samples.
            left[i] = bypassDelay[0][bypassIndex];
            right[i] = bypassDelay[1][bypassIndex];
            bypassDelay[0][bypassIndex] = finiteOr(inputs[AudioLeft][i], 0.0f);
            bypassDelay[1][bypassIndex] = finiteOr(inputs[AudioRight][i], 0.0f);
            bypassIndex = bypassIndex == bypassLength - 1 ? 0 : bypassIndex + 1;
        }
        return false;
    }

    // Block-wide choices, read unsmoothed; non-finite values pick the defaults.
    run.ladderModel = !std::isfinite(model) || model < 1.5f;
    const float keepLowSetting = settings.values[keepLowIndex];
    run.keepLow = !std::isfinite(keepLowSetting) || keepLowSetting > 0.5f;
    const float qualitySetting = settings.values[qualityIndex];
    // The ladder's solve gets more iterations when quality is above 0.5 or non-finite.
    run.iterations = (!std::isfinite(qualitySetting) || qualitySetting > 0.5f) ? 8 : 4;
    // svfMode 3 maps to Notch. Any other value is clamped to 0..2 before the cast, so 7 reads as 2
    // and -1 as 0.
    run.response = settings.svfMode == 3 ? orvane::FilterMode::Notch
                                         : static_cast<orvane::FilterMode>(settings.svfMode < 0   ? 0
                                                                           : settings.svfMode > 2 ? 2
                                                                                                  : settings.svfMode);

    run.oversampledRate = 4.0 * sampleRate;
    // At 44100 Hz this gives 18963 Hz; from about 46512 Hz upward, the 20000 Hz bound wins.
    run.cutoffMax = std::fmin(0.43 * sampleRate, 20000.0);
    // 0.2 of the oversampled rate keeps the ladder's tan argument at or below 0.2π.
    run.ladderCutoffMax = 0.2 * run.oversampledRate;
    // Non-finite targets fall back to 100 (envelope term unscaled), a drive of 15 and no feedback.
    run.envelopeAmountTarget = finiteOr(settings.values[envelopeAmountIndex], 100.0f);
    run.driveTarget = finiteOr(settings.values[driveIndex], 15.0f);
    run.feedbackTarget = finiteOr(settings.values[feedbackIndex], 0.0f);
    // Fetched once per block, so the per-sample stages dereference a pointer instead of calling
    // the accessors.
    run.tanhTable = &tanhCurve();
    run.logCoshTable = &logCoshCurve();
    return true;
}

[[gnu::always_inline]] inline void ParallelFilterCore::beginSample(const RunChoices& run, const float* const* inputs,
                                                                   int i, SampleGains& sample) noexcept
{
    const double coefficient = smoothingCoefficient;

    // Non-finite audio counts as silence, a non-finite pitch as 0.5 (440 Hz)
    // and other non-finite controls as 0, so nothing non-finite reaches a
    // recursive state or a smoother.
    const float inLeft = finiteOr(inputs[AudioLeft][i], 0.0f);
    const float inRight = finiteOr(inputs[AudioRight][i], 0.0f);

    bypassDelay[0][bypassIndex] = inLeft;
    bypassDelay[1][bypassIndex] = inRight;
    bypassIndex = bypassIndex == bypassLength - 1 ? 0 : bypassIndex + 1;

    // Cutoff in octaves around 440 Hz; the envelope part is rescaled by
    // "FILTER ENV AMOUNT" (100 leaves the cutoff input as it is).
    double& envelopeAmount = smoothedValues[envelopeAmountIndex];
    envelopeAmount += coefficient * (run.envelopeAmountTarget - envelopeAmount);
    const double cutoffPitch = finiteOr(inputs[CutoffPitch][i], 0.5f);
    const double envelope = finiteOr(inputs[Envelope][i], 0.0f);
    const double cutoffModulation = finiteOr(inputs[CutoffModulation][i], 0.0f);
    // Each 0.1 of cutoff pitch is one unit of pitch, and pitch 0 gives 440 × exp2Curve(0). At an
    // envelope amount of 50 the envelope term is scaled by -0.5, so envelope 0.2 lowers the pitch
    // by 1; at 200 the same envelope raises it by 2.
    double pitch = 10.0 * (cutoffPitch + envelope * (envelopeAmount / 100.0 - 1.0)) - 5.0 + 3.0 * cutoffModulation;
    pitch = limit(pitch, -10.0, 6.0);
    double cutoffTarget = 440.0 * exp2Curve(pitch);
    // The mean of the two resonance inputs, clamped to 0..1 below.
    double resonanceTarget = 0.5 * static_cast<double>(finiteOr(inputs[ResonanceA][i], 0.0f))
                             + 0.5 * static_cast<double>(finiteOr(inputs[ResonanceB][i], 0.0f));

    cutoffTarget = limit(cutoffTarget, 10.0, run.cutoffMax);
    resonanceTarget = limit(resonanceTarget, 0.0, 1.0);
    // The smoothers glide toward the clamped targets; if one ever turns non-finite it jumps
    // straight to its target instead of staying stuck.
    cutoffSmoothed += coefficient * (cutoffTarget - cutoffSmoothed);
    if (!std::isfinite(cutoffSmoothed))
        cutoffSmoothed = cutoffTarget;
    resonanceSmoothed += coefficient * (resonanceTarget - resonanceSmoothed);
    if (!std::isfinite(resonanceSmoothed))
        resonanceSmoothed = resonanceTarget;

    double& drive = smoothedValues[driveIndex];
    drive += coefficient * (run.driveTarget - drive);
    const double driveModulation = finiteOr(inputs[DriveModulation][i], 0.0f);
    // The default drive of 15 with no modulation gives d = 0.15, hence gd 1.6, gf 1.45, gm 1.255
    // and a ladder gain of 1.3 below.
    const double d = limit(drive / 100.0 + driveModulation, 0.0, 1.0);
    double& feedbackAmount = smoothedValues[feedbackIndex];
    feedbackAmount += coefficient * (run.feedbackTarget - feedbackAmount);
    // A b above 0 enables the feedback path; at 0 or below, driveAhead computes all four drive
    // steps up front.
    sample.b = feedbackAmount / 100.0;

    // The right chain is computed only once the stereo-detect inputs differ;
    // it then starts from the left chain's state at that sample.
    if (mono && inputs[StereoDetectA][i] != inputs[StereoDetectB][i]) {
        // Once stereo, the core stays stereo until resetState. The comparison is exact, so any
        // difference at all switches it.
        copyLeftChainToRight();
        mono = false;
    }
    const int channels = mono ? 1 : 2;
    sample.channels = channels;

    // The high-pass pitch mostly holds still: its frequency is worked out
    // again only when it moves.
    const double highPassPitch = finiteOr(inputs[HighPassPitch][i], 0.5f);
    // A high-pass pitch of 0.5 gives q = 0 and a frequency of 440 × exp2Curve(0).
    if (highPassPitch != highPassPitchSeen) {
        const double q = limit(10.0 * highPassPitch - 5.0, -10.0, 6.0);
        highPassHzSeen = static_cast<float>(440.0 * exp2Curve(q));
        highPassPitchSeen = highPassPitch;
    }
    const float highPassHz = highPassHzSeen;

    sample.gd = 1.0 + 4.0 * d;  // input drive
    sample.gf = 1.0 + 3.0 * d;  // feedback shaping
    sample.gm = 1.0 + 1.7 * d;  // output division
    double e = 1.0 + 2.0 * d;   // ladder input gain
    // A NaN d passes limit unchanged, so e falls back to 1.
    e = std::isfinite(e) ? limit(e, 0.1, 16.0) : 1.0;

    if (run.ladderModel) {
        // The cutoff is held between 5 Hz and ladderCutoffMax before the tangent is taken.
        double cutoff = std::isfinite(cutoffSmoothed) ? cutoffSmoothed : 1000.0;
        if (cutoff > run.ladderCutoffMax)
            cutoff = run.ladderCutoffMax;
        if (cutoff < 5.0)
            cutoff = 5.0;
        // Resonance 0..1 maps to ladder feedback 0..4.35; a non-finite smoothed value gives no
        // feedback.
        const double feedback = std::isfinite(resonanceSmoothed) ? 4.35 * limit(resonanceSmoothed, 0.0, 1.0) : 0.0;
        for (int c = 0; c < channels; ++c) {
            LadderCircuit& ladder = ladders[c];
            // tan is recomputed only when the cutoff or rate moves, which is every sample while
            // the cutoff glides. At 1000 Hz and 192000 Hz it is tan(π·0.005208) ≈ 0.01636.
            if (cutoff != ladder.cachedCutoff || run.oversampledRate != ladder.cachedRate) {
                // The right ladder takes the left one's gain: the left has just been
                // set for this cutoff and rate.
                ladder.integratorGain =
                    c == 0 ? std::tan(pi * cutoff / run.oversampledRate) : ladders[0].integratorGain;
                ladder.cachedCutoff = cutoff;
                ladder.cachedRate = run.oversampledRate;
            }
            ladder.feedback = feedback;
            ladder.inputGain = e;
        }
    } else {
        // The setters cache their arguments, so calling them every sample
        // costs a comparison unless the values move.
        for (int c = 0; c < channels; ++c) {
            mainFilters[c].setCutoffAndResonance(static_cast<float>(cutoffSmoothed),
                                                 static_cast<float>(resonanceSmoothed));
            mainFilters[c].setMode(run.response);
        }
    }
    // The high-pass runs without resonance and is given the cached frequency on every sample.
    for (int c = 0; c < channels; ++c)
        highPassFilters[c].setCutoffAndResonance(highPassHz, 0.0f);

    // The chain works on inputs scaled by 1/20; endSample multiplies by 20 to restore the level.
    sample.targets[0] = static_cast<double>(inLeft) / 20.0;
    sample.targets[1] = static_cast<double>(inRight) / 20.0;
}

[[gnu::always_inline]] inline double ParallelFilterCore::feedbackStage(const RunChoices& run, const SampleGains& sample,
                                                                       int c) noexcept
{
    // Feedback from the chain output, DC-blocked at 12 Hz.
    DcBlocker& blocker = dcBlockers[c];
    // A first-order DC blocker, y = pole·y₁ + x − x₁, applied to the previous step's output.
    const double o = lastOutput[c];
    double y = blocker.pole * blocker.output + (o - blocker.lastInput);
    // Tiny results are flushed so a decaying feedback settles at exactly zero.
    if (std::fabs(y) <= 1e-25)
        y = 0.0;
    // The blocker advances even when b is 0 or below, so turning feedback on starts from current
    // state without a jump.
    blocker.lastInput = o;
    blocker.output = y;
    return sample.b > 0.0 ? curveTanh(*run.tanhTable, sample.gf * y) : 0.0;
}

[[gnu::always_inline]] inline double ParallelFilterCore::driveStage(const RunChoices& run, const SampleGains& sample,
                                                                    int c, int j, double f) noexcept
{
    // A linear ramp from the previous host sample's input to this one across the four steps: with
    // previous 0 and target 0.04, the steps give 0.01, 0.02, 0.03 and 0.04.
    const double x = previousInput[c] + (sample.targets[c] - previousInput[c]) * j / 4.0;
    // The 100 Hz low band follows every step and is kept for the keepLow blend.
    lowBand[c] += lowBandCoefficient * (x - lowBand[c]);

    double s = sample.gd * (x + 1.35 * sample.b * f);
    if (!std::isfinite(s))
        s = 0.0;
    // The value is clamped to ±40 before the shaper; a non-finite value is set to 0 first, because
    // limit would pass a NaN through.
    s = limit(s, -40.0, 40.0);
    double v = shapers[c].tick(s, *run.logCoshTable, *run.tanhTable) / sample.gm;
    // keepLow mixes 8% of the low band back in after shaping.
    if (run.keepLow)
        v = 0.92 * v + 0.08 * lowBand[c];
    return v;
}

[[gnu::always_inline]] inline void ParallelFilterCore::driveAhead(const RunChoices& run, const SampleGains& sample,
                                                                  int c, double* ahead, int stride) noexcept
{
    // With feedback on, each step needs the previous step's output, so nothing can be computed
    // ahead.
    if (sample.b > 0.0)
        return;
    // Called with f = 0 and in step order, so lowBand and the shaper advance just as they would
    // step by step. Step j lands at ahead[(j-1)·stride], so several lanes can interleave in one
    // array.
    for (int j = 1; j <= 4; ++j)
        ahead[(j - 1) * stride] = driveStage(run, sample, c, j, 0.0);
}

[[gnu::always_inline]] inline double ParallelFilterCore::driveStep(const RunChoices& run, const SampleGains& sample,
                                                                   int c, int j, const double* ahead,
                                                                   int stride) noexcept
{
    // feedbackStage runs on every step, whether or not its result is used, to keep the DC blocker
    // current.
    const double f = feedbackStage(run, sample, c);
    return sample.b > 0.0 ? driveStage(run, sample, c, j, f) : ahead[(j - 1) * stride];
}

[[gnu::always_inline]] inline double ParallelFilterCore::stateVariableStage(const RunChoices& run, int c,
                                                                            double v) noexcept
{
    const float filtered = mainFilters[c].processSample(static_cast<float>(v));
    // The state-variable output is passed through tanh.
    return curveTanh(*run.tanhTable, filtered);
}

[[gnu::always_inline]] inline void ParallelFilterCore::outputStage(int c, double w) noexcept
{
    // A non-finite output becomes 0, so neither the feedback path nor the decimator receives it.
    float out = highPassFilters[c].processHighPass(static_cast<float>(w));
    if (!std::isfinite(out))
        out = 0.0f;
    // lastOutput feeds the next step's feedbackStage.
    lastOutput[c] = out;
    decimators[c].push(out);
}

// Appends one or two decimators and returns how many, so callers can pack several cores' chains
// into one list.
[[gnu::always_inline]] inline int ParallelFilterCore::addDecimators(const Decimator<4, 95>** list) const noexcept
{
    list[0] = &decimators[0];
    if (mono)
        return 1;
    list[1] = &decimators[1];
    return 2;
}

[[gnu::always_inline]] inline void ParallelFilterCore::endSample(const SampleGains& sample, float* left, float* right,
                                                                 int i, const float* decimated) noexcept
{
    // These become the start of the next host sample's input ramp.
    previousInput[0] = sample.targets[0];
    previousInput[1] = sample.targets[1];

    const float outLeft = decimated[0] * 20.0f;
    left[i] = outLeft;
    // In mono the right output copies the left.
    right[i] = mono ? outLeft : decimated[1] * 20.0f;
}

void ParallelFilterCore::runKernel(int n, const float* const* inputs, float* left, float* right,
                                   const ParallelFilterSettings& settings) noexcept
{
    RunChoices run;
    if (!beginRun(n, inputs, left, right, settings, run))
        return;

    for (int i = 0; i < n; ++i) {
        SampleGains sample;
        beginSample(run, inputs, i, sample);
        const int channels = sample.channels;
        // Laid out as ahead[j-1][c], so a stride of 2 steps from one oversampled step of a channel
        // to the next.
        double ahead[4][2];
        for (int c = 0; c < channels; ++c)
            driveAhead(run, sample, c, &ahead[0][c], 2);
        for (int j = 1; j <= 4; ++j) {
            double v[2] = {0.0, 0.0};
            for (int c = 0; c < channels; ++c)
                v[c] = driveStep(run, sample, c, j, &ahead[0][c], 2);

            // The channels share nothing from here on; a stereo ladder solves
            // both at once.
            double w[2] = {0.0, 0.0};
            if (run.ladderModel) {
                LadderCircuit* const pair[2] = {&ladders[0], &ladders[1]};
                // When mono, only lane 0 is solved and the right ladder stays untouched.
                LadderCircuit::tickLanes(pair, v, channels, run.iterations, w);
            } else {
                for (int c = 0; c < channels; ++c)
                    w[c] = stateVariableStage(run, c, v[c]);
            }

            for (int c = 0; c < channels; ++c)
                outputStage(c, w[c]);
        }
        const Decimator<4, 95>* chains[2];
        float decimated[2];
        // Each chain receives four pushes per host sample and yields one decimated value.
        decimatorOutputs(chains, addDecimators(chains), decimated);
        endSample(sample, left, right, i, decimated);
    }
}

void ParallelFilterCore::runKernels(ParallelFilterCore* const* cores, const KernelCall* calls, int count) noexcept
{
    // The cores that run their ladders for the same number of samples and
    // iterations go together; any other runs on its own.
    count = count < maxTogether ? count : maxTogether;
    if (count < 1)
        return;
    // n is the first call's sample count; a call with any other count runs alone through
    // runKernel.
    const int n = calls[0].count;
    ParallelFilterCore* member[maxTogether];
    const KernelCall* memberCall[maxTogether];
    RunChoices run[maxTogether];
    int members = 0;
    for (int m = 0; m < count; ++m) {
        ParallelFilterCore& core = *cores[m];
        const KernelCall& call = calls[m];
        if (call.count != n) {
            core.runKernel(call.count, call.inputs, call.left, call.right, *call.settings);
            continue;
        }
        // run[members] is scratch until the core joins: if a core drops out after beginRun, its
        // slot is overwritten by the next candidate.
        RunChoices& choices = run[members];
        // beginRun has already written silence or bypass output for any core it turns away.
        if (!core.beginRun(n, call.inputs, call.left, call.right, *call.settings, choices))
            continue;
        // State-variable cores, and ladder cores whose iteration count differs from the first
        // member's, run alone; runKernel repeats their beginRun.
        if (!choices.ladderModel || (members > 0 && choices.iterations != run[0].iterations)) {
            core.runKernel(n, call.inputs, call.left, call.right, *call.settings);
            continue;
        }
        member[members] = &core;
        memberCall[members] = &call;
        ++members;
    }
    if (members == 0)
        return;
    // A lone member gains nothing from grouping and runs the plain kernel, which calls beginRun
    // again.
    if (members == 1) {
        member[0]->runKernel(n, memberCall[0]->inputs, memberCall[0]->left, memberCall[0]->right,
                             *memberCall[0]->settings);
        return;
    }

    // Every step solves the members' one or two ladders each together.
    const int iterations = run[0].iterations;
    for (int i = 0; i < n; ++i) {
        SampleGains sample[maxTogether];
        // Channel counts are read on every sample, since a member may turn stereo mid-block and
        // add a lane.
        for (int m = 0; m < members; ++m)
            member[m]->beginSample(run[m], memberCall[m]->inputs, i, sample[m]);
        // Lanes are numbered across members in order, left then right, and each row of ahead holds
        // one column per lane.
        constexpr int stride = 2 * maxTogether;
        double ahead[4][stride];
        for (int m = 0, l = 0; m < members; ++m)
            for (int c = 0; c < sample[m].channels; ++c, ++l)
                member[m]->driveAhead(run[m], sample[m], c, &ahead[0][l], stride);
        for (int j = 1; j <= 4; ++j) {
            LadderCircuit* ladder[2 * maxTogether];
            double v[2 * maxTogether];
            double w[2 * maxTogether];
            int ladderCount = 0;
            for (int m = 0; m < members; ++m) {
                for (int c = 0; c < sample[m].channels; ++c) {
                    ladder[ladderCount] = &member[m]->ladders[c];
                    v[ladderCount] = member[m]->driveStep(run[m], sample[m], c, j, &ahead[0][ladderCount], stride);
                    ++ladderCount;
                }
            }
            // One solve covers all lanes, with the shared iteration count.
            LadderCircuit::tickLanes(ladder, v, ladderCount, iterations, w);
            int l = 0;
            for (int m = 0; m < members; ++m)
                for (int c = 0; c < sample[m].channels; ++c)
                    member[m]->outputStage(c, w[l++]);
        }
        // The members' decimators filter together too.
        const Decimator<4, 95>* chains[2 * maxTogether];
        float decimated[2 * maxTogether];
        // first[m] is where member m's one or two decimated values start.
        int first[maxTogether];
        int chainCount = 0;
        for (int m = 0; m < members; ++m) {
            first[m] = chainCount;
            chainCount += member[m]->addDecimators(chains + chainCount);
        }
        decimatorOutputs(chains, chainCount, decimated);
        for (int m = 0; m < members; ++m)
            member[m]->endSample(sample[m], memberCall[m]->left, memberCall[m]->right, i, decimated + first[m]);
    }
}

}  // namespace ov25
