#pragma once

#include "dsp/filters/CoupledLoopFilter.h"
#include "dsp/filters/DriveStyle.h"
#include "dsp/filters/FilterCircuitKernels.h"
#include "dsp/filters/FilterCircuitParameters.h"
#include "dsp/filters/FilterModel.h"
#include "dsp/filters/PhaseBlendFilter.h"
#include "dsp/filters/PureAnalogFilter.h"
#include "dsp/filters/SpectrumBiquad.h"
#include "dsp/filters/SpectrumComb.h"
#include "dsp/filters/SpectrumLadderFilter.h"
#include "dsp/filters/SpectrumVowel.h"
#include "dsp/filters/SteepSplitFilter.h"
#include "dsp/filters/TappedCascadeFilter.h"
#include "dsp/filters/VectorCircuitFilter.h"
#include "dsp/filters/VectorDiscreteFilter.h"
#include "dsp/filters/VectorFormants.h"
#include "dsp/filters/VectorLadderFilter.h"
#include "dsp/filters/VectorMorph24.h"
#include "dsp/filters/VectorOnePole.h"
#include "dsp/filters/VectorRing.h"
#include "dsp/filters/VectorShelf.h"
#include "dsp/filters/VectorStateFilter.h"
#include "dsp/primitives/FilterMode.h"
#include "dsp/primitives/StateVariableFilter.h"

#include <array>
#include <cstdint>

namespace orvane {

// One mono filter that takes the character of any of 21 models (FilterModel), with a
// response, cutoff, resonance and an optional pre-drive. It owns one of every model
// filter and routes each sample to the one the model selects; fourteen models it
// computes itself (the main state-variable path, tanh ladder, OTA network, combs,
// vowel bands, morph, one-pole, four all-pass chains, band-notch pair and
// feedback-drive ladder).
//
// Switches are click-free: the Bypass response glides to the dry input over a 5 ms
// one-pole, and a change of model, response, slope or engine while sound runs adds
// the output's jump back as an offset that decays with the same one-pole.
//
// Life cycle: prepare (allocates the spectrum comb's line; the only call that
// allocates), then per refresh setModel, setMode, setSlope24 and last
// setCutoffAndResonance, which computes the coefficients of whatever the model,
// response and switches select; processSample per sample. The switch and setting
// setters below only store (clamped) values: their coefficients follow at the next
// setCutoffAndResonance. Nothing throws; non-finite inputs, settings and states
// become safe values. Used from one thread at a time.
//
// The object is large (the comb line alone is 32 KB): owners hold it by value.
class CharacterFilter
{
public:
    static constexpr int kMaxPhaseStages = 128;
    static constexpr int kCombLength = 8192;
    static constexpr int kPhaseRingLength = 32;

    // One row of the vowel bands' table: formant frequencies (Hz) and band gains.
    struct VowelProfile
    {
        float f1, f2, f3;
        float g1, g2, g3;
    };
    // Five vowels, indexed 0..4.
    static const std::array<VowelProfile, 5> vowelProfiles;
    // The phase network's level compensation over |feedback| (gain in dB).
    struct PhaseGainKnot
    {
        float feedback;
        float gainDb;
    };
    static const std::array<PhaseGainKnot, 7> phaseFeedbackGains;

    CharacterFilter();

    // Rate at least 1 Hz (a NaN or infinite rate gives 1); prepares every model filter
    // with its own rate rule, clears all state and recomputes what the model needs.
    void prepare(double sampleRate);
    // Clears every state (the comb line only for Comb and DampedComb); the settings and
    // caches stay. The next output is not compensated.
    void reset() noexcept;

    // Values outside 0..20 are ignored.
    void setModel(FilterModel model) noexcept;
    // Bypass glides to the dry input; values outside 0..8 take each model's "other"
    // branch (most pass the input).
    void setMode(FilterMode response) noexcept;
    void setSlope24(bool on) noexcept;
    // Cutoff limited to [10 Hz (1 Hz with a vector sub-model), 0.45 x rate] (1000 Hz
    // when not finite), resonance to 0..1 (0 when not finite).
    void setCutoffAndResonance(float cutoffHz, float resonance) noexcept;

    [[nodiscard]] float processSample(float input, float drive, DriveStyle style) noexcept;
    // The pre-drive on its own: drive limited to 1..32 (1 when not finite), the shaped
    // sample divided by sqrt(drive); any style other than 0..3 returns the input.
    [[nodiscard]] float applyDrive(float input, float drive, DriveStyle style) noexcept;

    // Engine switches of the Clean and FeedbackDrive models. Each change while sound
    // runs (and the response is not Bypass) is compensated like a model change.
    void setTappedCascade(bool on) noexcept;
    void setPhaseBlend(bool on) noexcept;
    // The amount (0..1) is stored always; a change of the switch clears the engine.
    void setSteepSplit(bool on, float splitAmount) noexcept;
    void setCoupledLoop(bool on) noexcept;
    // Amounts A, B (0..1) and variants A (0..2), B (0..3) of the circuit kernels; a
    // change of the variant that switches the OtaCascade pre-filter (B) or the
    // SallenKey kernel (A) is compensated.
    void setCircuitParameters(const FilterCircuitParameters& parameters) noexcept;
    // Low-pass in the comb loop, 0 (off) or up to 20000 Hz.
    void setCombLoopToneHz(float hz) noexcept;
    // Feedback of the phase models, -0.98..0.98 (0 when not finite).
    void setPhaseFeedback(float feedback) noexcept;
    // The phase models' feedback network: feedback taken from a 32-sample ring, tap
    // 1..31 samples back.
    void setPhaseNetwork(bool on, int tap) noexcept;
    // The Formant model's vowel pair (0..4 each), morph between them (0..1) and shift
    // (-24..24 semitones).
    void setFormantParameters(int vowelA, int vowelB, float vowelMorph, float semitones) noexcept;

    // Alternative engines, off after construction; each change clears its engine.
    // Clean runs the spectrum biquad instead of its main path, Comb and Formant output
    // the spectrum comb and vowel engines for every response, Ladder the ODE ladder.
    void setUseSpectrumBiquad(bool on) noexcept;
    void setUseSpectrumComb(bool on) noexcept;
    void setUseSpectrumVowel(bool on) noexcept;
    void setUseOdeLadder(bool on) noexcept;
    // Comb without feedback: the line holds the input.
    void setCombFeedForward(bool on) noexcept;
    // Clean's main path with the exponential resonance contour and its level
    // compensation.
    void setContourResonance(bool on) noexcept;
    // Clean's vector sub-model: 0 none, 1..14 (negative acts as 0).
    void setVectorModel(int subModel) noexcept;
    // The vector formant sub-model's vowel (A) and speaker group (B), 0..1 (0.5 when
    // not finite).
    void setVectorFormantControls(float controlA, float controlB) noexcept;
    // Order of the spectrum biquad (0..3); the response picks its family.
    void setSpectrumBiquadVariant(int variant) noexcept;
    // The spectrum comb's variant (0..4, truncated), loop tone (Hz) and dispersion
    // (percent, 0..100).
    void setSpectrumCombSettings(float variant, float toneHz, float dispersionPercent) noexcept;
    // The spectrum vowel engine's own settings, passed on at once (and again by
    // prepare); until then the first vowel, unshifted, without the dry path.
    void setSpectrumVowel(float vowel, float shift, float width, float dryDb) noexcept;

    [[nodiscard]] FilterModel getModel() const noexcept { return model; }
    [[nodiscard]] FilterMode getMode() const noexcept { return requestedResponse; }
    [[nodiscard]] float getCutoffHz() const noexcept { return cutoff; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] float getFadeCoefficient() const noexcept { return fadeCoefficient; }
    // The phase network's level for the current feedback (linear).
    [[nodiscard]] float getPhaseNetworkGain() const noexcept { return networkGain; }
    // The phase network's level in dB for a feedback value.
    [[nodiscard]] static float phaseNetworkGainDb(float feedback) noexcept;

    // Written by owners directly. Stages of the phase models (used as 1..128).
    std::int32_t phaseStages = 32;
    // Morph of StateVariableMorph (0 low-pass .. 1 high-pass), BandNotch (notch note
    // 0..128), the phase blend and the vector morph, shelf and discrete sub-models
    // (0.5 when not finite).
    float morph = 0.5f;

private:
    // The built-in models: one shaped sample in, one out.
    float processClean(float v) noexcept;
    float processLadder(float v, float drive) noexcept;
    float processOTA(float v, float drive) noexcept;
    float processComb(float v, float drive) noexcept;
    float processStateVariable(float v, float drive) noexcept;
    float processFormant(float v, float drive) noexcept;
    float processFeedbackDrive(float v, float drive) noexcept;
    float processStateVariableMorph(float v) noexcept;
    float processOnePole(float v) noexcept;
    float processBandNotch(float v) noexcept;
    float processDampedComb(float v) noexcept;
    float processPhase(float v) noexcept;
    [[nodiscard]] float readComb() const noexcept;

    // Clean's vector sub-model for the active response, or 0 when the engine chain
    // and main path serve it.
    [[nodiscard]] int servingVectorModel() const noexcept;
    float processVector(int subModel, float x, float drive) noexcept;
    float output(float x, float y) noexcept;

    void armStep() noexcept;
    void updatePoleCoefficient() noexcept;
    void updateVowelBands() noexcept;
    void updateCircuit() noexcept;
    void updateCombToneCoefficient() noexcept;
    [[nodiscard]] float liveMorph() const noexcept;

    // owned model filters
    SpectrumVowel spectrumVowel;
    std::array<float, 4> vowelEngine{0.0f, 1.0f, 1.0f, -120.0f};  // vowel, shift, width, dry level (dB)
    SpectrumComb spectrumComb;
    float spectrumCombVariant = 0.0f;
    float spectrumCombToneHz = 0.0f;
    float spectrumCombDispersionPercent = 0.0f;
    SpectrumBiquad spectrumBiquad;
    std::int32_t spectrumBiquadVariant = 2;
    SpectrumLadderFilter odeLadder;
    std::int32_t odeCountdown = 0;
    TappedCascadeFilter tappedCascade;
    SteepSplitFilter steepSplit;
    float splitAmount = 0.0f;
    PhaseBlendFilter phaseBlend;
    VectorStateFilter vectorState;
    VectorLadderFilter vectorLadder;
    VectorCircuitFilter vectorCircuit;
    VectorRing vectorRing;
    VectorMorph24 vectorMorph24;
    VectorShelf vectorShelf;
    VectorDiscreteFilter vectorDiscrete;
    VectorOnePole vectorOnePole;
    VectorFormants vectorFormants;
    float vowelControlA = 0.5f;
    float vowelControlB = 0.5f;
    float formantDriveAmount = 0.0f;
    float formantDriveKey = -1.0f;
    PureAnalogFilter pureAnalog;
    CoupledLoopFilter coupledLoop;
    float loopAmount = 1.0f;
    FilterCircuitKernels kernels;
    FilterCircuitParameters circuit;
    // main, second stage and vowel bands
    StateVariableFilter mainFilter;
    StateVariableFilter secondFilter;
    StateVariableFilter vowelBands[3];

    // engine switches
    bool useSpectrumVowel = false;
    bool useSpectrumComb = false;
    bool useSpectrumBiquad = false;
    bool useOdeLadder = false;
    bool useTappedCascade = false;
    bool useSteepSplit = false;
    bool usePhaseBlend = false;
    bool useCoupledLoop = false;
    bool contourResonance = false;
    bool combFeedForward = false;
    bool phaseNetwork = false;

    // settings
    double sampleRate = 44100.0;
    FilterModel model = FilterModel::Clean;
    FilterMode requestedResponse = FilterMode::LowPass;
    FilterMode activeResponse = FilterMode::LowPass;
    bool slope24 = false;
    std::int32_t vectorModel = 0;
    float cutoff = 1000.0f;
    float resonance = 0.0f;
    float contourGain = 1.0f;

    // shared per-model state
    float poleCoefficient = 0.0f;
    double poleKeyCutoff = 0.0;
    double poleKeyRate = 0.0;
    bool poleKeyValid = false;
    float onePoleState = 0.0f;
    float driveKey = -1.0f;
    float driveRoot = 1.0f;

    // phase models
    std::array<float, kMaxPhaseStages> phaseState{};
    float allPassCoefficient = 0.0f;
    float phaseFeedback = 0.0f;
    float feedbackState = 0.0f;
    std::array<float, kPhaseRingLength> phaseRing{};
    std::int32_t ringIndex = 0;
    std::int32_t ringTap = 1;
    float networkGain = 1.0f;
    // feedback drive
    float driveStages[4] = {};
    float driveOutput = 0.0f;
    // tanh ladder
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, y4 = 0.0f;
    float t1 = 0.0f, t2 = 0.0f, t3 = 0.0f;
    // OTA network
    float otaA = 0.0f;
    float otaB = 0.0f;
    // comb
    std::array<float, kCombLength> combLine{};
    std::int32_t combWrite = 0;
    float combToneHz = 0.0f;
    float combToneCoefficient = 0.0f;
    float combToneState = 0.0f;
    // vowel bands
    std::int32_t vowelA = 0;
    std::int32_t vowelB = 3;
    float vowelMorph = 0.0f;
    float vowelShift = 0.0f;
    float bandGains[3] = {1.0f, 0.55f, 0.35f};
    std::int32_t vowelKeyA = 0;
    std::int32_t vowelKeyB = 0;
    float vowelKeyMorph = 0.0f;
    float vowelKeyShift = 0.0f;
    float vowelKeyResonance = 0.0f;
    bool vowelKeyValid = false;

    // output stage: the fade's distance from its target (position - target), so it
    // lands exactly on 0 or 1
    float fadeOffset = 0.0f;
    float fadeTarget = 0.0f;
    float fadeCoefficient = 0.0f;
    bool fadeInitialised = false;
    bool primed = false;
    bool stepPending = false;
    float lastOutput = 0.0f;
    float outputStep = 0.0f;
};

}  // namespace orvane
