#include "modules/voice/DaxelAnalogBank.h"
#include "dsp/primitives/OnePole.h"
#include "dsp/primitives/Xorshift.h"
#include "modules/voice/DaxelAnalogBankPins.h"
#include "modules/shared/HostValues.h"
#include "modules/shared/HostSampleRate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "modules/voice/Exp2Curve.h"
#include "modules/voice/Exp2CurveFour.h"
#include "modules/voice/OscillatorPhase.h"
#include "modules/shared/FloatingPointMode.h"
#include "modules/shared/InstructionSet.h"

namespace ov25 {
namespace {
// Block parameters of the bank, by k.
constexpr int kParamOscDrift = 2;
constexpr int kParamFmRoute = 6;
constexpr int kParamFmAmount = 7;
constexpr int kParamFmRatio = 8;
constexpr int kParamRingPair = 9;
constexpr int kParamRingAmount = 10;
constexpr int kParamRingBalance = 11;
constexpr int kParamStackVoices = 13;
constexpr int kParamStackDetune = 15;
constexpr int kParamStackSpread = 16;
constexpr int kParamVintage = 17;
constexpr int kParamStackMix = 18;
constexpr int kParamGainCompensation = 19;
constexpr int kParamStackKeepLow = 20;
constexpr int kParamMotionVoiceOffset = 33;
constexpr int kParamOscFine1 = 119;

// The seven parameters followed sample by sample with the 8 ms smoother.
constexpr int kSmoothedParameters[] = {kParamOscDrift,    kParamFmAmount, kParamRingAmount, kParamStackDetune,
                                       kParamStackSpread, kParamVintage,  kParamStackMix};

// Stack and crossfade thresholds: below 1e-6 the stack is not computed at all;
// a voice-count change waits until the stack has faded under 1e-4.
constexpr double kStackAudible = 1e-6;
constexpr double kStackSwitchable = 1e-4;

// Selectors that arrive as floats: truncated towards zero, or rounded with
// halves away from zero, then limited; clamped in floating point before the
// conversion so that no float-to-int conversion overflows.
int truncatedSelector(double value, int lo, int hi) noexcept
{
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(lo), static_cast<double>(hi)));
}

int roundedSelector(double value, int lo, int hi) noexcept
{
    return static_cast<int>(std::clamp(std::round(value), static_cast<double>(lo), static_cast<double>(hi)));
}

#if defined(__x86_64__) || defined(__i386__)
// The four oscillators' drift glide, pitch in octaves and frequency for one
// host sample, one oscillator a lane, for the fused multiply-add copy of the
// block. Each lane takes the scalar steps of the baseline copy in their order,
// so both copies give the same bits; the values stay in registers, since a
// wide load of values just stored one by one waits for the stores to retire.
struct PitchFour
{
    double glide;                   // drift glide coefficient
    const double* driftTarget;      // four
    const double* fineCents;        // four
    const double* vintageCents;     // four
    double driftAmount;             // OSC DRIFT, smoothed
    double vintageAmount;           // VINTAGE, smoothed
    const Exp2CurveSegment* curve;  // Exp2Curve::segments()
};

OV25_TARGET_FMA inline void pitchFour(const PitchFour& in, const double* pitch, double offset, double* drift,
                                      double* octavesSeen, double* frequencySeen) noexcept
{
    __m256d d = _mm256_load_pd(drift);
    d = _mm256_add_pd(d, _mm256_mul_pd(_mm256_set1_pd(in.glide), _mm256_sub_pd(_mm256_loadu_pd(in.driftTarget), d)));
    _mm256_store_pd(drift, d);
    const __m256d p = _mm256_setr_pd(pitch[0], pitch[1], pitch[2], pitch[3]);
    const __m256d whole = _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(10.0), _mm256_add_pd(p, _mm256_set1_pd(offset))),
                                        _mm256_set1_pd(5.0));
    const __m256d cents =
        _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(in.fineCents), _mm256_mul_pd(d, _mm256_set1_pd(in.driftAmount))),
                      _mm256_mul_pd(_mm256_set1_pd(in.vintageAmount / 100.0), _mm256_loadu_pd(in.vintageCents)));
    __m256d octaves = _mm256_add_pd(whole, _mm256_div_pd(cents, _mm256_set1_pd(1200.0)));
    const __m256d notANumber = _mm256_cmp_pd(octaves, octaves, _CMP_UNORD_Q);
    octaves = _mm256_min_pd(_mm256_set1_pd(12.0), _mm256_max_pd(_mm256_set1_pd(-16.0), octaves));
    octaves = _mm256_andnot_pd(notANumber, octaves);
    // Without drift a held note keeps its pitch: the curve only when it moves.
    const __m256d seen = _mm256_load_pd(octavesSeen);
    const __m256d moved = _mm256_cmp_pd(octaves, seen, _CMP_NEQ_UQ);
    if (_mm256_movemask_pd(moved) == 0)
        return;
    const __m256d frequency = _mm256_mul_pd(_mm256_set1_pd(440.0), exp2CurveFour(in.curve, octaves));
    _mm256_store_pd(frequencySeen, _mm256_blendv_pd(_mm256_load_pd(frequencySeen), frequency, moved));
    _mm256_store_pd(octavesSeen, _mm256_blendv_pd(seen, octaves, moved));
}
#endif

}  // namespace

DaxelAnalogBank::DaxelAnalogBank()
{
    for (int k = 0; k < kDaxelParameterCount; ++k)
        smoothed_[static_cast<std::size_t>(k)] = daxelDefaults[static_cast<std::size_t>(k)];

    for (int k = 0; k < kOscillators; ++k) {
        initializePin(DaxelAnalogBankPins::pitchIn + k, pitchIn_[static_cast<std::size_t>(k)]);
        initializePin(DaxelAnalogBankPins::waveformIn + k, waveformIn_[static_cast<std::size_t>(k)]);
        initializePin(DaxelAnalogBankPins::levelIn + k, levelIn_[static_cast<std::size_t>(k)]);
    }
    initializePin(DaxelAnalogBankPins::unusedAudio8, unusedAudio8_);
    initializePin(DaxelAnalogBankPins::voiceActiveIn, voiceActiveIn_);
    initializePin(DaxelAnalogBankPins::unusedAudio10, unusedAudio10_);
    initializePin(DaxelAnalogBankPins::unusedAudio11, unusedAudio11_);
    initializePin(DaxelAnalogBankPins::unusedFloat12, unusedFloat12_);
    for (int i = 0; i < 2 * kOscillators; ++i)
        initializePin(DaxelAnalogBankPins::oscOut + i, oscOut_[static_cast<std::size_t>(i)]);
    initializePin(DaxelAnalogBankPins::modulationOut, modulationOut_);
    initializePin(DaxelAnalogBankPins::passOut22, passOut22_);
    initializePin(DaxelAnalogBankPins::passOut23, passOut23_);
    initializePin(DaxelAnalogBankPins::passOut24, passOut24_);
    initializePin(DaxelAnalogBankPins::moduleOnIn, moduleOnIn_);
    initializePin(DaxelAnalogBankPins::voiceIndexIn, voiceIndexIn_);
    initializePin(DaxelAnalogBankPins::passOut27, passOut27_);
    initializePin(DaxelAnalogBankPins::modulationIn, modulationIn_);
    initializePin(DaxelAnalogBankPins::passIn33, passIn33_);
    initializePin(DaxelAnalogBankPins::panIn, panIn_);
    initializePin(DaxelAnalogBankPins::fmDepthIn, fmDepthIn_);
    initializePin(DaxelAnalogBankPins::passIn36, passIn36_);
    initializePin(DaxelAnalogBankPins::passIn37, passIn37_);
    initializePin(DaxelAnalogBankPins::stackEnableIn, stackEnableIn_);
    initializePin(DaxelAnalogBankPins::commonLevelIn, commonLevelIn_);
    initializePin(DaxelAnalogBankPins::pitchOffsetIn, pitchOffsetIn_);
    initializePin(DaxelAnalogBankPins::passIn41, passIn41_);
    registerDaxelParameterPins(*this, params_, DaxelOwner::AnalogBank, &bankPin);
}

// One predicate decides audio, output streaming and sleep, so that the routine
// never computes sound the host has been told is silent.
bool DaxelAnalogBank::sounding() const noexcept
{
    return voiceActiveIn_.getValue() > 0.0f && moduleOnIn_.getValue() > 0.5f;
}

void DaxelAnalogBank::onSetPins()
{
    if (!prepared_) {
        decimators_.prepare();
        useFma_ = fusedMultiplyAddAvailable();
        prepared_ = true;
        reset();
    }
    if (voiceActiveIn_.isUpdated()) {
        const bool active = voiceActiveIn_.getValue() > 0.0f;
        if (active && !voiceActive_)
            reset();
        voiceActive_ = active;
    }

    const bool on = sounding();
    for (auto& out : oscOut_)
        out.setStreaming(on);
    modulationOut_.setStreaming(on);
    passOut22_.setStreaming(on);
    passOut23_.setStreaming(on);
    passOut24_.setStreaming(on);
    reportLatency(kAnalogBankLatency);
    passOut27_.setStreaming(on);
    setSubProcess(&DaxelAnalogBank::run);
    setSleep(!on);
}

double DaxelAnalogBank::drawUniform() noexcept
{
    const std::uint32_t x = orvane::xorshift32(random_);
    random_ = x;
    return static_cast<double>(x >> 8) * (1.0 / 16777216.0);
}

void DaxelAnalogBank::reset()
{
    const int voiceIndex = voiceIndexIn_.getValue();
    random_ = (static_cast<std::uint32_t>(voiceIndex) + 1u) * 0x9E3779B9u;

    // Random start phases, carrier then modulator of each voice; the triangle
    // integrator starts on the triangle's own value at that phase.
    auto startPhase = [this](OscillatorPhase& o) {
        const float v = static_cast<float>(2.0 * drawUniform() - 1.0);
        const double half = (static_cast<double>(v) + 1.0) / 2.0;
        o.phase = half - std::floor(half);
        o.triangleState = 1.0 - 4.0 * std::fabs(o.phase - 0.5);
    };
    for (int k = 0; k < kOscillators; ++k)
        for (int v = 0; v < BankOscillators::kVoices; ++v) {
            startPhase(osc_.carrier[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)]);
            startPhase(osc_.modulator[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)]);
        }

    for (int k = 0; k < kOscillators; ++k)
        vintageCents_[static_cast<std::size_t>(k)] =
            1.5 * std::sin(3.71 * (static_cast<double>(voiceIndex) + 1.0) + 1.21 * k);

    decimators_.clear();
    // 3 Hz DC blocker.
    const double r = std::exp(-6.0 * std::numbers::pi / static_cast<double>(saneSampleRate(getSampleRate())));
    dcInput_.fill(0.0);
    dcOutput_.fill(0.0);
    dcR_ = r;

    driftReload_ = 0;
    drift_.fill(0.0);
    driftTarget_.fill(0.0);
    sideLowCut_.fill(0.0);
    stackCount_ = 1;
    stackLevel_ = 0.0;
    mono_ = true;
    ratioCount_ = -1;
    gainCount_ = -1;
    crossfadeLevel_ = -1.0;
}

void DaxelAnalogBank::updateRateCoefficients(double sampleRateHz) noexcept
{
    cachedRateHz_ = sampleRateHz;
    c8_ = orvane::onePoleTimeConstant(0.008, sampleRateHz);
    c700_ = orvane::onePoleTimeConstant(0.7, sampleRateHz);
    c100_ = orvane::onePoleLowpass(100.0, sampleRateHz);
}

void DaxelAnalogBank::rebuildStackTables(double panCentre, bool gainCompensated) noexcept
{
    const int n = stackCount_;
    auto position = [n](int j) { return n == 1 ? 0.0 : 2.0 * j / (n - 1) - 1.0; };

    const double detune = smoothed_[kParamStackDetune];
    if (n != ratioCount_ || detune != ratioDetune_) {
        for (int j = 0; j < n; ++j)
            stackRatio_[static_cast<std::size_t>(j)] = exp2Curve(detune * position(j) / 1200.0);
        ratioCount_ = n;
        ratioDetune_ = detune;
    }

    const double spread = smoothed_[kParamStackSpread];
    if (n != gainCount_ || spread != gainSpread_ || panCentre != gainPanCentre_
        || gainCompensated != gainCompensated_) {
        const double w = gainCompensated ? 1.0 / std::sqrt(static_cast<double>(n)) : 1.0;
        for (int j = 0; j < n; ++j) {
            const double e = std::clamp(position(j) * spread / 100.0 + panCentre, -1.0, 1.0);
            stackLeft_[static_cast<std::size_t>(j)] = w * std::sqrt(1.0 - e);
            stackRight_[static_cast<std::size_t>(j)] = w * std::sqrt(1.0 + e);
        }
        gainCount_ = n;
        gainSpread_ = spread;
        gainPanCentre_ = panCentre;
        gainCompensated_ = gainCompensated;
    }
}

void DaxelAnalogBank::writeSilence(int sampleFrames) noexcept
{
    const auto bytes = static_cast<std::size_t>(sampleFrames) * sizeof(float);
    for (auto& out : oscOut_)
        std::memset(out.getBuffer(), 0, bytes);
    std::memset(modulationOut_.getBuffer(), 0, bytes);
    std::memset(passOut22_.getBuffer(), 0, bytes);
    std::memset(passOut23_.getBuffer(), 0, bytes);
    std::memset(passOut24_.getBuffer(), 0, bytes);
    std::memset(passOut27_.getBuffer(), 0, bytes);
}

void DaxelAnalogBank::run(int sampleFrames)
{
    if (!sounding()) {
        writeSilence(sampleFrames);
        return;
    }
    ScopedFlushDenormals noDenormals;
    if (useFma_)
        renderWithFma(sampleFrames);
    else
        renderBaseline(sampleFrames);
}

void DaxelAnalogBank::renderBaseline(int sampleFrames) noexcept { render<false>(sampleFrames); }

OV25_TARGET_FMA void DaxelAnalogBank::renderWithFma(int sampleFrames) noexcept { render<true>(sampleFrames); }

template <bool Fused>
void DaxelAnalogBank::render(int sampleFrames) noexcept
{

    const double fs = static_cast<double>(saneSampleRate(getSampleRate()));
    if (fs != cachedRateHz_)
        updateRateCoefficients(fs);

    // Parameters, once per block; a non-finite value is the block default.
    auto param = [this](int k) {
        return static_cast<double>(blockValueOrDefault(params_[static_cast<std::size_t>(k)].getValue(), k));
    };
    std::array<double, kDaxelParameterCount> target{};
    for (int k : kSmoothedParameters)
        target[static_cast<std::size_t>(k)] = param(k);
    VoiceTickInputs tick;
    tick.oversampledRateHz = 4.0 * fs;
    tick.fmRoute = truncatedSelector(param(kParamFmRoute), 0, 2);
    tick.fmRatio = param(kParamFmRatio);
    tick.ringPair = truncatedSelector(param(kParamRingPair), 0, 2);
    // Limited to its range: above 100 the second gain would be the root of a
    // negative number and silence the pair.
    const double balance = std::clamp(param(kParamRingBalance), 0.0, 100.0) / 100.0;
    tick.ringGain1 = std::sqrt(2.0 * (1.0 - balance));
    tick.ringGain2 = std::sqrt(2.0 * balance);
    const int stackVoices = roundedSelector(param(kParamStackVoices), 1, 4);
    const bool gainCompensated = param(kParamGainCompensation) > 0.5;
    const bool keepLow = param(kParamStackKeepLow) > 0.5;
    const double voiceOffsetScale = param(kParamMotionVoiceOffset);
    std::array<double, kOscillators> fineCents{};
    for (int k = 0; k < kOscillators; ++k) {
        fineCents[static_cast<std::size_t>(k)] = param(kParamOscFine1 + k);
        tick.waveform[static_cast<std::size_t>(k)] =
            std::clamp(waveformIn_[static_cast<std::size_t>(k)].getValue(), 0, 3);
    }

    std::array<const float*, kOscillators> pitch{};
    std::array<const float*, kOscillators> level{};
    std::array<float*, 2 * kOscillators> out{};
    for (int k = 0; k < kOscillators; ++k) {
        pitch[static_cast<std::size_t>(k)] = pitchIn_[static_cast<std::size_t>(k)].getBuffer();
        level[static_cast<std::size_t>(k)] = levelIn_[static_cast<std::size_t>(k)].getBuffer();
    }
    for (int i = 0; i < 2 * kOscillators; ++i)
        out[static_cast<std::size_t>(i)] = oscOut_[static_cast<std::size_t>(i)].getBuffer();
    const float* pan = panIn_.getBuffer();
    const float* fmDepth = fmDepthIn_.getBuffer();
    const float* stackEnable = stackEnableIn_.getBuffer();
    const float* commonLevel = commonLevelIn_.getBuffer();
    const float* pitchOffset = pitchOffsetIn_.getBuffer();
    const float* modulation = modulationIn_.getBuffer();
    float* modulationOut = modulationOut_.getBuffer();
    [[maybe_unused]] const Exp2CurveSegment* curve = Exp2Curve::segments().data();  // for the lanes

    // Chunks of at most kChunk samples: a pitch pass, then the sound.
    constexpr int kChunk = 64;
    alignas(32) std::array<std::array<double, kOscillators>, kChunk> frequencies;
    std::array<std::array<double, kOscillators>, kChunk> increments;
    std::array<std::array<double, std::size(kSmoothedParameters)>, kChunk> smoothedAt;
    std::array<double, kChunk> firstDrift;
    for (int start = 0; start < sampleFrames; start += kChunk) {
        const int count = std::min(kChunk, sampleFrames - start);
        // The controls and the pitch first, for the whole chunk: their
        // chains (smoothers, drift, the pitch curve) then run side by side with
        // one another instead of ahead of each sample's oscillators.
        for (int n = start; n < start + count; ++n) {
            const auto at = static_cast<std::size_t>(n - start);
            // 1. Drift targets, redrawn every 0.31 s.
            const std::int32_t before = driftReload_;
            driftReload_ = before - 1;
            if (before < 1) {
                driftReload_ = static_cast<std::int32_t>(std::clamp(fs * 0.31, 0.0, 2.0e9));
                for (auto& t : driftTarget_)
                    t = static_cast<float>(2.0 * drawUniform() - 1.0);
            }

            // 2. Smoothers.
            for (int k : kSmoothedParameters) {
                double& s = smoothed_[static_cast<std::size_t>(k)];
                s += c8_ * (target[static_cast<std::size_t>(k)] - s);
            }
            for (std::size_t j = 0; j < std::size(kSmoothedParameters); ++j)
                smoothedAt[at][j] = smoothed_[static_cast<std::size_t>(kSmoothedParameters[j])];

                // 5-6. Drift and pitch.
#if defined(__x86_64__) || defined(__i386__)
            if constexpr (Fused) {
                const double o = finiteOrZero(pitchOffset[n]);
                const double p[kOscillators] = {sanitisePitch(pitch[0][n]), sanitisePitch(pitch[1][n]),
                                                sanitisePitch(pitch[2][n]), sanitisePitch(pitch[3][n])};
                const PitchFour lanes{c700_,
                                      driftTarget_.data(),
                                      fineCents.data(),
                                      vintageCents_.data(),
                                      smoothed_[kParamOscDrift],
                                      smoothed_[kParamVintage],
                                      curve};
                pitchFour(lanes, p, o, drift_.data(), octavesSeen_.data(), frequencySeen_.data());
            } else
#endif
            {
                for (int k = 0; k < kOscillators; ++k) {
                    const auto ku = static_cast<std::size_t>(k);
                    drift_[ku] += c700_ * (driftTarget_[ku] - drift_[ku]);
                    const double p = sanitisePitch(pitch[ku][n]);
                    const double o = finiteOrZero(pitchOffset[n]);
                    double octaves = 10.0 * (p + o) - 5.0
                                     + (fineCents[ku] + drift_[ku] * smoothed_[kParamOscDrift]
                                        + smoothed_[kParamVintage] / 100.0 * vintageCents_[ku])
                                           / 1200.0;
                    octaves = std::isnan(octaves) ? 0.0 : std::clamp(octaves, -16.0, 12.0);
                    // Without drift a held note keeps its pitch: the curve only when it moves.
                    if (octaves != octavesSeen_[ku]) {
                        octavesSeen_[ku] = octaves;
                        frequencySeen_[ku] = 440.0 * exp2Curve(octaves);
                    }
                }
            }
            frequencies[at] = frequencySeen_;
            // The main voice's phase increments, as voiceBlock would work them out.
            for (int k = 0; k < kOscillators; ++k)
                increments[at][static_cast<std::size_t>(k)] =
                    limitIncrement(frequencySeen_[static_cast<std::size_t>(k)] / tick.oversampledRateHz);
            firstDrift[at] = drift_[0];
        }

        for (int n = start; n < start + count; ++n) {
            const auto at = static_cast<std::size_t>(n - start);
            // 3. The smoothers as the pitch pass left them at this sample; FM
            // depth and ring amount.
            for (std::size_t j = 0; j < std::size(kSmoothedParameters); ++j)
                smoothed_[static_cast<std::size_t>(kSmoothedParameters[j])] = smoothedAt[at][j];
            tick.fmDepth = std::clamp(smoothed_[kParamFmAmount] / 100.0 + finiteOrZero(fmDepth[n]), 0.0, 1.0);
            tick.ringAmount = smoothed_[kParamRingAmount] / 100.0;
            tick.frequencyHz = frequencies[at];

            // 4. Stack voice count and level: a count change first fades the stack
            // out, switches under 1e-4, then fades it back in.
            const bool stackEnabled = finiteOrZero(stackEnable[n]) > 0.5;
            const int wanted = stackEnabled ? stackVoices : 1;
            if (wanted != stackCount_ && stackLevel_ < kStackSwitchable)
                stackCount_ = wanted;
            const double levelTarget =
                stackCount_ > 1 && stackCount_ == wanted ? smoothed_[kParamStackMix] / 100.0 : 0.0;
            stackLevel_ += c8_ * (levelTarget - stackLevel_);

            // 7. Pan of the main voice: half the input, limited to [-1, 1], NaN centred.
            const float panValue = pan[n];
            const double q = std::isnan(panValue) ? 0.0 : std::clamp(static_cast<double>(panValue) / 2.0, -1.0, 1.0);
            if (q != panSeen_) {
                panSeen_ = q;
                panLeft_ = std::sqrt(1.0 - q);
                panRight_ = std::sqrt(1.0 + q);
            }
            const double gainLeft = panLeft_;
            const double gainRight = panRight_;

            // 8-9. Crossfade between main voice and stack; stack tables.
            const double m = stackLevel_;
            const bool stackOn = m > kStackAudible;
            double mainGain = 1.0;
            double stackGain = 0.0;
            if (stackOn) {
                if (m != crossfadeLevel_) {
                    crossfadeLevel_ = m;
                    mainGain_ = sinePolynomial(0.5 * std::numbers::pi * (1.0 - m));
                    stackGain_ = sinePolynomial(0.5 * std::numbers::pi * m);
                }
                mainGain = mainGain_;
                stackGain = stackGain_;
                rebuildStackTables(q, gainCompensated);
            }

            // 10. The voice turns stereo for good once the stack sounds or it is
            // panned; the right paths start from the left ones' state, so no click.
            if (mono_ && (stackOn || q != 0.0)) {
                mono_ = false;
                decimators_.copyLanes(0, kOscillators, kOscillators);
                std::copy_n(dcInput_.begin(), kOscillators, dcInput_.begin() + kOscillators);
                std::copy_n(dcOutput_.begin(), kOscillators, dcOutput_.begin() + kOscillators);
            }

            // 11. Levels, in single precision.
            std::array<float, kOscillators> levels{};
            const float common = std::isfinite(commonLevel[n]) ? commonLevel[n] : 0.0f;
            for (int k = 0; k < kOscillators; ++k) {
                const float l = level[static_cast<std::size_t>(k)][n];
                levels[static_cast<std::size_t>(k)] = (std::isfinite(l) ? l : 0.0f) * common;
            }

            // 12-13. Four oversampled steps into the decimators.
            // Each voice's four steps at once; the voices keep apart states, so
            // the sums below see the same values as step-by-step ticking.
            std::array<std::array<double, 4>, 4> mainSteps;
            voiceBlock(osc_, tick, 0, 1.0, mainSteps, increments[at].data());
            std::array<std::array<std::array<double, 4>, 4>, kStackVoices> stackSteps;
            if (stackOn)
                for (int j = 0; j < stackCount_; ++j)
                    voiceBlock(osc_, tick, j + 1, stackRatio_[static_cast<std::size_t>(j)],
                               stackSteps[static_cast<std::size_t>(j)]);
            // The four oscillators are the four lanes of each vector below: every
            // lane computes what the oscillator's own scalar code would.
            using Quad = double __attribute__((vector_size(32)));
            Quad lv;
            for (int k = 0; k < kOscillators; ++k)
                lv[k] = static_cast<double>(levels[static_cast<std::size_t>(k)]);
            for (int i = 0; i < 4; ++i) {
                const auto iu = static_cast<std::size_t>(i);
                // Taken element by element: the steps were just stored one by one,
                // and a wide load of narrow stores waits for them to retire.
                const std::array<double, 4>& m = mainSteps[iu];
                const Quad mainValue{m[0], m[1], m[2], m[3]};
                Quad accLeft{};
                Quad accRight{};
                if (stackOn) {
                    for (int j = 0; j < stackCount_; ++j) {
                        const auto ju = static_cast<std::size_t>(j);
                        const std::array<double, 4>& s = stackSteps[ju][iu];
                        const Quad v{s[0], s[1], s[2], s[3]};
                        accLeft += v * stackLeft_[ju];
                        accRight += v * stackRight_[ju];
                    }
                }
                // Not finite (x - x is not 0) becomes 0.
                alignas(32) double values[2 * kOscillators];
                Quad left = lv * (mainGain * mainValue * gainLeft + stackGain * accLeft);
                left = left - left == 0.0 ? left : Quad{};
                std::memcpy(values, &left, sizeof left);
                if (!mono_) {
                    Quad right = lv * (mainGain * mainValue * gainRight + stackGain * accRight);
                    right = right - right == 0.0 ? right : Quad{};
                    std::memcpy(values + kOscillators, &right, sizeof right);
                }
                decimators_.write(0, mono_ ? kOscillators : 2 * kOscillators, values);
                decimators_.advance();
            }

            // 14-16. Decimate, block DC, narrow the low side, write. The output
            // is flushed: tiny values, and values that are not finite (a
            // decimated sample beyond the float range arrives as infinity), so
            // the recursion never keeps a NaN.
            alignas(32) double decimated[2 * kOscillators];
            const int lanes = mono_ ? kOscillators : 2 * kOscillators;
            decimators_.outputFolded(0, lanes, decimated);
            alignas(32) double blocked[2 * kOscillators];
            for (int half = 0; half < lanes; half += kOscillators) {
                Quad x, previousInput, previousOutput;
                std::memcpy(&x, decimated + half, sizeof x);
                std::memcpy(&previousInput, dcInput_.data() + half, sizeof previousInput);
                std::memcpy(&previousOutput, dcOutput_.data() + half, sizeof previousOutput);
                Quad y = x - previousInput + dcR_ * previousOutput;
                y = (y > 1e-25 || y < -1e-25) && y - y == 0.0 ? y : Quad{};
                std::memcpy(dcInput_.data() + half, &x, sizeof x);
                std::memcpy(dcOutput_.data() + half, &y, sizeof y);
                std::memcpy(blocked + half, &y, sizeof y);
            }
            for (int k = 0; k < kOscillators; ++k) {
                const auto ku = static_cast<std::size_t>(k);
                const double left = blocked[k];
                if (mono_) {
                    out[2 * ku][n] = static_cast<float>(left);
                    out[2 * ku + 1][n] = static_cast<float>(left);
                    continue;
                }
                const double right = blocked[kOscillators + k];
                double side = (left - right) / 2.0;
                if (keepLow) {
                    sideLowCut_[ku] += c100_ * (side - sideLowCut_[ku]);
                    side -= sideLowCut_[ku];
                }
                const double mid = (left + right) / 2.0;
                out[2 * ku][n] = static_cast<float>(mid + side);
                out[2 * ku + 1][n] = static_cast<float>(mid - side);
            }

            // 17. Modulation output with the voice's drift offset.
            const double offset = stackEnabled ? 0.0003 * voiceOffsetScale * firstDrift[at] : 0.0;
            modulationOut[n] = static_cast<float>(static_cast<double>(modulation[n]) + offset);
        }
    }

    const auto bytes = static_cast<std::size_t>(sampleFrames) * sizeof(float);
    std::memcpy(passOut22_.getBuffer(), passIn33_.getBuffer(), bytes);
    std::memcpy(passOut23_.getBuffer(), passIn36_.getBuffer(), bytes);
    std::memcpy(passOut24_.getBuffer(), passIn37_.getBuffer(), bytes);
    std::memcpy(passOut27_.getBuffer(), passIn41_.getBuffer(), bytes);
}

}  // namespace ov25
