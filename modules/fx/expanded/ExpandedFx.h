#pragma once

// The expanded effect slot, built as a frame and one pair of files per algorithm.
//
// This header is the frame: the parameters and their smoothers, the input history
// and the common input stage, the dispatch in processSample, and the helpers every
// algorithm reads through (history reads, the random generator, the cached low-pass,
// the LFO shapes, the short diffuser). An algorithm <Name> lives beside it in
//
//   ExpandedFx<Name>.h    struct ExpandedFx<Name>: the algorithm's own state, with
//                         reset() noexcept, back to the state after prepare, and,
//                         where it holds buffers or rate-dependent coefficients,
//                         prepare(double sampleRate), the only place it may allocate;
//   ExpandedFx<Name>.cpp  that struct's functions, the algorithm's file-local helpers,
//                         and its entry point ExpandedFx::<name>(left, right), which
//                         processes one frame in place, reading the controls, detail
//                         values, record and history of the frame.
//
// Wiring one in touches this header and ExpandedFx.cpp only in five places: include
// the header, add the member `ExpandedFx<Name> <name>State`, declare the entry point,
// call its prepare and reset from prepare() and reset(), and give it its case in
// processSample's dispatch. Outside the frame, its type is an entry of FxType
// (ExpandedFxParametersData.inc) and a row of the effect catalogue
// (dsp/primitives/ExpandedFxCatalogueData.inc), both tables kept by hand. An
// algorithm keeps to its own member; state that two algorithms share is a frame
// member or, as a type, in ExpandedFxSignal.h. A self-contained block with no need
// of the frame (a reverb network, a crossover, a filter section) is a class of its
// own beside the slot or in dsp/, held by the algorithm's state.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/primitives/ExpandedFxCatalogue.h"
#include "dsp/primitives/LinearSmoother.h"
#include "modules/fx/expanded/ExpandedFxContour.h"
#include "modules/fx/expanded/ExpandedFxDynamics.h"
#include "modules/fx/expanded/ExpandedFxEcho.h"
#include "modules/fx/expanded/ExpandedFxEngine.h"
#include "modules/fx/expanded/ExpandedFxEnsemble.h"
#include "modules/fx/expanded/ExpandedFxFuzz.h"
#include "modules/fx/expanded/ExpandedFxGranular.h"
#include "modules/fx/expanded/ExpandedFxMotion.h"
#include "modules/fx/expanded/ExpandedFxLimiter.h"
#include "modules/fx/expanded/ExpandedFxLoFi.h"
#include "modules/fx/expanded/ExpandedFxParamEq.h"
#include "modules/fx/expanded/ExpandedFxParameters.h"
#include "modules/fx/expanded/ExpandedFxPeak.h"
#include "modules/fx/expanded/ExpandedFxPitch.h"
#include "modules/fx/expanded/ExpandedFxResonance.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/ExpandedFxSpace.h"
#include "modules/fx/expanded/ExpandedFxSpectral.h"
#include "modules/fx/expanded/ExpandedFxStereo.h"
#include "modules/fx/expanded/ExpandedFxSweep.h"
#include "modules/fx/expanded/ExpandedFxTapField.h"
#include "modules/fx/expanded/ExpandedFxTank.h"
#include "modules/fx/expanded/ExpandedFxTrim.h"
#include "modules/fx/expanded/ExpandedFxUpDown.h"
#include "modules/fx/expanded/TransferMultiband.h"

namespace orvane {

// One expanded effect slot: runs any algorithm of the expanded effect catalogue on a
// stereo stream, one frame at a time, replacing the frame with the algorithm's wet
// output (the owner mixes). The slot holds the state of every algorithm it runs at
// once, all sized by prepare, so that switching the algorithm costs a reset and never
// an allocation.
//
// Algorithms run here: Space (14) in all twelve modes (the spatial reverb, the
// dispersive spring of "Spring", the shimmer network of "Shimmer"), Echo (15),
// Pitch (16), Stereo (17), Motion (18), Fuzz (19), LoFi (20), Buffer (21, granular),
// Spectral (22), Ensemble (23), Sweep (24, phaser), Comb (25, flanger), ParamEQ (26),
// Dynamics (27, or the transfer multiband with the record's switch on), CompV2 (28),
// LimitV2 (29, 5 ms lookahead), Resonance (30) and TapField (31), and the alternative
// front ends of Space (diffusion tank), Stereo (trim), ParamEQ (contour equalizer),
// Dynamics (up/down) and CompV2 (peak), which replace the type's classic algorithm
// when the record's switch is on.
// The engine-path types 34..55 map their normalized controls through their spec
// (CoreFxSpec) every 16 frames and all run: the vector effect set (34), the Spectrum
// effect set (35), the stereo spread and output stage (36), the Spectrum chorus (37)
// and shaper (38), the filter types 39, 41, 42, 48, 49, 50, 51, 52, 54 and 55, the
// dynamics types 40 and 43, the pitched echo (44, running in the history), the vector
// echo (45, its lines beginning in the history rows), the frequency shifter (46,
// feeding back through the history), the tone set (47) and the ensemble (53).
//
// Every output, every value written into the history or a diffuser line and every
// recursive state is limited to [-32, 32], a non-finite value becoming 0.
//
// Used by one thread at a time; no locks, no atomics. Only prepare allocates.
class ExpandedFx
{
public:
    static constexpr int kControlCount = kExpandedFxMaxControls;  // 16
    static constexpr int kDetailCount = kExpandedFxMaxDetails;    // 24

    // A bell section of ParamEQ.
    using Biquad = ExpandedFxParamEq::Biquad;

    // A fractional history position: `index` whole frames plus `fraction` in [0, 1).
    using DelayPosition = fx_signal::DelayPosition;

    // The analysis state of one channel of Spectral.
    using Spectrum = ExpandedFxSpectral::Spectrum;

    // Type 14 with its default record, rate 48000, no buffers: processSample leaves
    // frames unchanged until prepare has run.
    ExpandedFx();
    ExpandedFx(const ExpandedFx&) = delete;
    ExpandedFx& operator=(const ExpandedFx&) = delete;

    // Clamps the rate (non-finite: 48000; then 8000..384000), sizes every buffer and
    // prepares every smoother, re-applies the stored record and resets. The only
    // operation that allocates; an allocation failure escapes as std::bad_alloc and
    // the slot must then not be processed.
    void prepare(double sampleRate);

    // Selects the algorithm and mode, limits and stores the record and retargets the
    // smoothers. Resets the slot only when the algorithm's structure changes (another
    // type, another mode, a front-end switch); new control values just ramp in.
    void setParameters(FxType type, const ExpandedFxParameters& p) noexcept;

    // Clears every algorithm state, marks the history empty and snaps every smoother
    // to the stored record.
    void reset() noexcept;

    // One stereo frame in place.
    void processSample(float& left, float& right) noexcept;

    // Frames of delay the running algorithm adds: 1024 for Spectral (its transform
    // frame), the lookahead of LimitV2 (ceil(0.005 x rate)); 0 for every other type.
    [[nodiscard]] std::int32_t latencySamples() const noexcept
    {
        if (type == FxType::Spectral)
            return ExpandedFxSpectral::kSize;
        return type == FxType::LimitV2 ? ExpandedFxLimiter::lookaheadAt(sampleRate) : 0;
    }

    // Modulation input per control, written by the owner between frames (0 after
    // construction). Controls whose unit is " Hz" are modulated in octaves x 4, the
    // others by a share of their range.
    [[nodiscard]] std::array<float, kControlCount>& modulation() noexcept { return modulationInputs; }

    // Amount scale of the up/down front end, 0..1 (1 after construction); an effect
    // rack driving the slot sets its slot mix here every frame. Non-finite: 1.
    void setRackMix(float mix) noexcept { rackMix = std::isfinite(mix) ? std::clamp(mix, 0.0f, 1.0f) : 1.0f; }

    // Asks for the controls to be recomputed on the next frame, as an owner does after
    // writing new modulation inputs between frames.
    void requestControlUpdate() noexcept { pendingControlSamples = std::max(pendingControlSamples, std::int32_t{1}); }

    // Mutes or unmutes the input of the shimmer network (Space mode 6), which then
    // rings out on silence; an effect rack sets it from its slot's on switch every
    // frame. No effect before prepare, when the slot holds no network.
    void setShimmerInputMuted(bool muted) noexcept
    {
        if (!spaceState.shimmer.empty())
            spaceState.shimmer.front().inputMuted = muted;
    }

    // ---- helpers shared by the algorithms --------------------------------------

    // History sample `delay` frames ago; 0 when delay < 0 or delay >= filled count.
    [[nodiscard]] float readInteger(int row, std::int32_t delay) const noexcept;
    // delay clamped to [0, length - 3] and split into whole frames and fraction.
    [[nodiscard]] DelayPosition delayPosition(double delay) const noexcept;
    // Interpolated history read at a fractional delay; 0 for a non-finite delay or
    // an unprepared slot.
    [[nodiscard]] float read(int row, double delay) const noexcept;
    // Interpolated history read (Catmull-Rom with cubic reads on and enough history
    // around the position, otherwise linear); samples not yet written count as 0.
    [[nodiscard]] float readPosition(int row, DelayPosition position) const noexcept;
    // readPosition's general case: reads reaching beyond what was written.
    [[nodiscard]] float readAround(int row, DelayPosition position) const noexcept;
    // Next value of the slot's xorshift generator, in [-1, 1).
    float randomBipolar() noexcept;
    // One-pole low-pass step on `state` with a cached coefficient for the cutoff
    // (clamped to [5, 0.45 x rate]).
    float lowpass(float input, float cutoffHz, float& state) noexcept;
    // LFO at a phase in cycles: 1 triangle, 2 square, 3 rising ramp, other sine.
    [[nodiscard]] static float lfo(double phase, int shape) noexcept;
    // In-place 1024-point radix-2 transform (Spectral): forward with exp(-2 pi i nk / N),
    // inverse with exp(+2 pi i nk / N) and every element divided by 1024.
    static void fft(std::array<std::complex<float>, 1024>& data, bool inverse) noexcept;
    // Three all-pass stages on the channel's short echo diffuser (Echo's diffuse
    // taps; the diffusion of TapField and Resonance).
    float diffuseEcho(int channel, float x, float amount) noexcept;
    // Three all-pass stages on the channel's repeat diffuser (Echo's feedback path).
    float diffuseRepeats(int channel, float x, float amount) noexcept
    {
        return echoState.diffuseRepeats(channel, x, amount);
    }

    // ---- observers ---------------------------------------------------------------

    [[nodiscard]] FxType runningType() const noexcept { return type; }
    [[nodiscard]] const ExpandedFxParameters& storedParameters() const noexcept { return parameters; }
    [[nodiscard]] float control(int k) const noexcept { return controls[static_cast<std::size_t>(k)]; }
    [[nodiscard]] float detailValue(int d) const noexcept { return detail[static_cast<std::size_t>(d)]; }
    [[nodiscard]] double preparedSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] bool isPrepared() const noexcept { return !history[0].empty(); }
    [[nodiscard]] std::int32_t historyLength() const noexcept { return static_cast<std::int32_t>(history[0].size()); }
    [[nodiscard]] std::int32_t historyWriteIndex() const noexcept { return writeIndex; }
    [[nodiscard]] std::int32_t historyFilledCount() const noexcept { return filledCount; }
    [[nodiscard]] std::int32_t pendingControlFrames() const noexcept { return pendingControlSamples; }
    [[nodiscard]] std::uint64_t processedFrames() const noexcept { return sampleCounter; }
    // Gain reduction in dB last written by a dynamics path (Dynamics, CompV2, LimitV2,
    // the up/down and peak front ends, the engine types 40 and 43 after every frame);
    // 0 after reset.
    [[nodiscard]] float gainReductionDb() const noexcept { return gainReduction; }

private:
    struct LowpassCacheEntry
    {
        float cutoffHz = -1.0f;
        float coefficient = 0.0f;
    };

    // Every smoother at `sampleRate` with its ramp time (30 ms controls, 50 ms detail
    // values, 15 ms front-end fields).
    void prepareSmoothers() noexcept;
    // Classic-path control update: ramps, modulation, detail values, tempo sync.
    void updateSampleControls() noexcept;
    // The tempo-synced time of control 0 in ms: the record's note division of a beat.
    [[nodiscard]] float syncedMs() const noexcept;
    // Input level followers, granular capture and the history write of one frame.
    void commonInputStage(float& left, float& right) noexcept;
    // The alternative front ends replace the whole classic path when selected.
    [[nodiscard]] bool frontEndSelected() const noexcept;

    // Entry points of the algorithms, one pair of files each (see the top of this file).
    void echo(float& left, float& right) noexcept;          // ExpandedFxEcho.cpp
    void ensemble(float& left, float& right) noexcept;      // ExpandedFxEnsemble.cpp
    void space(float& left, float& right) noexcept;         // ExpandedFxSpace.cpp
    void paramEq(float& left, float& right) noexcept;       // ExpandedFxParamEq.cpp
    void contour(float& left, float& right) noexcept;       // ExpandedFxContour.cpp
    void trim(float& left, float& right) noexcept;          // ExpandedFxTrim.cpp
    void upDown(float& left, float& right) noexcept;        // ExpandedFxUpDown.cpp
    void peak(float& left, float& right) noexcept;          // ExpandedFxPeak.cpp
    void tankFrontEnd(float& left, float& right) noexcept;  // ExpandedFxTank.cpp
    void shimmerMode(float& left, float& right) noexcept;   // ExpandedFxSpace.cpp
    void harmony(float& left, float& right) noexcept;       // ExpandedFxPitch.cpp
    void stereo(float& left, float& right) noexcept;        // ExpandedFxStereo.cpp
    void phaser(float& left, float& right) noexcept;        // ExpandedFxSweep.cpp
    void flanger(float& left, float& right) noexcept;       // ExpandedFxSweep.cpp
    void motion(float& left, float& right) noexcept;        // ExpandedFxMotion.cpp
    void resonance(float& left, float& right) noexcept;     // ExpandedFxResonance.cpp
    void tapField(float& left, float& right) noexcept;      // ExpandedFxTapField.cpp
    // TapField's pre-stage: the swell and chop gain of this frame's input, whose
    // larger magnitude is `level` (ExpandedFxTapField.cpp).
    float tapFieldInputGain(float level) noexcept;
    void granular(float& left, float& right) noexcept;  // ExpandedFxGranular.cpp
    void spectral(float& left, float& right) noexcept;  // ExpandedFxSpectral.cpp
    // Analysis, modification and overlap-add of one Spectral frame of one channel.
    void spectralFrame(Spectrum& s) noexcept;             // ExpandedFxSpectral.cpp
    void dynamics(float& left, float& right) noexcept;    // ExpandedFxDynamics.cpp
    void compressor(float& left, float& right) noexcept;  // ExpandedFxDynamics.cpp
    void limiter(float& left, float& right) noexcept;     // ExpandedFxLimiter.cpp
    void lofi(float& left, float& right) noexcept;        // ExpandedFxLoFi.cpp
    void fuzz(float& left, float& right) noexcept;        // ExpandedFxFuzz.cpp

    // The windowed pitch shifter of Pitch and the Stereo doubler (ExpandedFxPitch.cpp).
    // Voice `voice`'s value on history row `rowIndex`, shifted by `semitones` through a
    // window of `windowMs` (at least 32 frames), `delayMs` further back; changes no state.
    [[nodiscard]] float pitch(int rowIndex, int voice, float semitones, float windowMs, float delayMs) const noexcept;
    // Moves the voice's window phase on by one frame at that shift and window.
    void advancePitchVoice(int voice, float semitones, float windowMs) noexcept;
    // Feeds the pitch tracker one mono input sample.
    void trackPitch(float x) noexcept;
    // Semitones from the tracked note's nearest scale note to the one SHIFT / STEPS x
    // (voice + 1) scale degrees above it, in SCALE on ROOT.
    [[nodiscard]] float harmonyInterval(int voice) const noexcept;
    void engine(float& left, float& right) noexcept;  // ExpandedFxEngine.cpp

    // ---- header ----
    FxType type = FxType::Space;
    std::int32_t pendingControlSamples = 1;
    const ExpandedFxSpec* row = nullptr;  // catalogue row of `type`
    const ExpandedFxDetailSpec* detailPage = nullptr;

    // ---- parameters and controls ----
    ExpandedFxParameters parameters;
    std::array<LinearSmoother, kControlCount> controlSmoothers{};  // 30 ms
    std::array<float, kControlCount> controls{};
    std::array<float, kControlCount> modulationInputs{};
    std::array<bool, kControlCount> logControls{};
    std::array<LinearSmoother, kDetailCount> detailSmoothers{};  // 50 ms
    std::array<float, kDetailCount> detail{};

    // Front-end field smoothers (15 ms), ramped towards the limited record fields.
    std::array<LinearSmoother, tankControls.size()> tankSmoothers{};
    std::array<LinearSmoother, upDownControls.size()> upDownSmoothers{};
    std::array<LinearSmoother, peakControls.size()> peakSmoothers{};
    LinearSmoother trimSmoother;
    std::array<LinearSmoother, 4> contourSmoothers{};  // frequency, gain, Q, amount
    LinearSmoother fuzzDriveSmoother;

    // ---- shared delay memory ----
    std::array<std::vector<float>, 2> history{};  // rows 0 (left) and 1 (right)
    std::int32_t writeIndex = 0;
    std::int32_t filledCount = 0;

    // ---- common run state ----
    std::array<float, 4> envelopeCoefficients{};
    double sampleRate = 48000.0;
    double lfoPhase = 0.0;
    double secondLfoPhase = 0.0;
    double motionPhase = 0.0;
    std::array<std::array<float, 8>, 2> channelFilters{};
    std::array<LowpassCacheEntry, 8> lowpassCache{};
    double lowpassCacheRate = 0.0;
    std::uint64_t sampleCounter = 0;
    std::uint32_t randomState = 0x913724AFu;
    float inputEnvelope = 0.0f;
    float fastEnvelope = 0.0f;
    std::int32_t granularCapture = -1;
    std::int32_t granularSilence = 0;
    bool freezeCapture = false;
    float rackMix = 1.0f;
    float gainReduction = 0.0f;  // dB, for an owner to read

    // Echo's short diffuser, shared with TapField and Resonance (diffuseEcho).
    std::array<std::array<fx_signal::DiffuserLine, 3>, 2> echoDiffusers{};  // [channel][stage]

    // ---- the algorithms' own state, one member each ----
    ExpandedFxEcho echoState;
    ExpandedFxEnsemble ensembleState;
    ExpandedFxSpace spaceState;
    ExpandedFxParamEq paramEqState;
    ExpandedFxContour contourState;
    ExpandedFxTrim trimState;
    ExpandedFxUpDown upDownState;
    ExpandedFxPeak peakState;
    ExpandedFxTank tankState;
    ExpandedFxPitch pitchState;
    ExpandedFxStereo stereoState;
    ExpandedFxEngine engineState;  // the engine path of types 34..55
    ExpandedFxSweep sweepState;    // phaser (24) and flanger (25)
    ExpandedFxMotion motionState;
    ExpandedFxResonance resonanceState;
    ExpandedFxTapField tapFieldState;
    ExpandedFxGranular granularState;  // Buffer (21)
    ExpandedFxSpectral spectralState;  // Spectral (22)
    TransferMultiband multiband;       // the Dynamics algorithm's transfer mode
    ExpandedFxDynamics dynamicsState;  // Dynamics (27) and CompV2 (28)
    ExpandedFxLimiter limiterState;    // LimitV2 (29)
    ExpandedFxLoFi loFiState;          // LoFi (20)
    ExpandedFxFuzz fuzzState;          // Fuzz (19)
};

// ---- history reads ------------------------------------------------------------------
// Defined here so that the algorithms' files inline them: every frame reads the
// history a few dozen times.

inline float ExpandedFx::readInteger(int rowIndex, std::int32_t delay) const noexcept
{
    if (delay < 0 || delay >= filledCount)
        return 0.0f;
    std::int32_t index = writeIndex - delay;
    if (index < 0)
        index += historyLength();
    return history[static_cast<std::size_t>(rowIndex)][static_cast<std::size_t>(index)];
}

[[gnu::always_inline]] inline ExpandedFx::DelayPosition ExpandedFx::delayPosition(double delay) const noexcept
{
    const std::int32_t length = historyLength();
    if (length < 3 || !(delay > 0.0))
        return {};  // also a NaN delay
    const double d = std::min(delay, static_cast<double>(length - 3));
    DelayPosition position;
    position.index = static_cast<std::int32_t>(d);
    position.fraction = static_cast<float>(d - static_cast<double>(position.index));
    if (position.fraction >= 1.0f)  // rounding of a remainder just below 1
        position.fraction = std::nextafter(1.0f, 0.0f);
    return position;
}

[[gnu::always_inline]] inline float ExpandedFx::read(int rowIndex, double delay) const noexcept
{
    if (!std::isfinite(delay) || history[static_cast<std::size_t>(rowIndex)].empty())
        return 0.0f;
    return readPosition(rowIndex, delayPosition(delay));
}

[[gnu::always_inline]] inline float ExpandedFx::readPosition(int rowIndex, DelayPosition position) const noexcept
{
    // The common cases inline: reads whose samples were all written; the others (and
    // an unprepared slot, which has written nothing) take readAround.
    const std::int32_t i = position.index;
    const float f = position.fraction;
    const float* const line = history[static_cast<std::size_t>(rowIndex)].data();
    const std::int32_t length = historyLength();
    if (parameters.cubicReads) {
        if (!(i >= 1 && i + 2 < filledCount))
            return readAround(rowIndex, position);
        // Catmull-Rom through x(i - 1) .. x(i + 2).
        const std::int32_t newest = writeIndex - (i - 1);
        float p[4];
        fx_signal::gatherBehind(line, newest, length, p);
        const float p0 = p[0];
        const float p1 = p[1];
        const float p2 = p[2];
        const float p3 = p[3];
        return p1
               + 0.5f * f
                     * (p2 - p0 + f * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + f * (3.0f * (p1 - p2) + p3 - p0)));
    }
    if (!(i >= 0 && i + 1 < filledCount))
        return readAround(rowIndex, position);
    const std::int32_t newer = writeIndex - i;
    const float a = newer >= 1 ? line[newer] : line[fx_signal::wrapRingIndex(newer, length)];
    const float b = newer >= 1 ? line[newer - 1] : line[fx_signal::wrapRingIndex(newer - 1, length)];
    return a + f * (b - a);
}

}  // namespace orvane
