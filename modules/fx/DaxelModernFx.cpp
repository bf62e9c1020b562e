/*
 * Runs the stereo voice sum through the Modern FX pipeline, with an optional polyphony gain
 * compensation in front. The constructor builds the pipeline and registers the parameter pins
 * owned by Modern FX. onSetPins prepares the pipeline once and resets it on a new reset id or an
 * enable update. It then hands the pipeline a settings snapshot and derives the compensation hold,
 * the gain glide and the MIDI channel filter. Control change and note MIDI reaches
 * PolyCompensation through fromMidi. run turns the counted notes into a gain target and glides
 * toward it on every sample before fx.process.
 */
#include "modules/fx/DaxelModernFx.h"
#include "dsp/primitives/OnePole.h"
#include "modules/fx/DaxelModernFxPins.h"

#include "modules/shared/HostSampleRate.h"
#include "modules/shared/FloatingPointMode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov25 {
namespace {
// These are indices into the snapshot's parameter values: the polyphony compensation switch and
// its hold setting.
constexpr std::size_t kPolyComp = 139;
constexpr std::size_t kCompHold = 140;
// Once the glide comes within 1e-5 of the target it lands on the target exactly, so at a gain of 1
// the multiply in run is skipped.
constexpr float kGainSnap = 1e-5f;
// The counted notes are capped at 24, so the target never falls below 1/sqrt(24), about 0.204.
constexpr int kMaxCompensatedNotes = 24;

// The latency reported to the host is the pipeline's slot length.
static_assert(ModernFxPipeline::kSlotFrames == kModernFxLatency);
}  // namespace

DaxelModernFx::DaxelModernFx()
    : pipeline(std::make_unique<ModernFxPipeline>()),
      midiConverter([this](const unsigned char* bytes, int size, int) { fromMidi(bytes, size); })
{
    initializePin(DaxelModernFxPins::inLeft, inLeft);
    initializePin(DaxelModernFxPins::inRight, inRight);
    initializePin(DaxelModernFxPins::inUnused2, inUnused2);
    initializePin(DaxelModernFxPins::inUnused3, inUnused3);
    initializePin(DaxelModernFxPins::enable, enable);
    initializePin(DaxelModernFxPins::tempo, tempo);
    initializePin(DaxelModernFxPins::outLeft, outLeft);
    initializePin(DaxelModernFxPins::outRight, outRight);
    initializePin(DaxelModernFxPins::chorusModulation, chorusModulation);
    initializePin(DaxelModernFxPins::dimensionModulation, dimensionModulation);
    initializePin(DaxelModernFxPins::resetId, resetId);
    initializePin(DaxelModernFxPins::delayModulationA, delayModulationA);
    initializePin(DaxelModernFxPins::reverbModulationA, reverbModulationA);
    initializePin(DaxelModernFxPins::delayModulationB, delayModulationB);
    initializePin(DaxelModernFxPins::reverbModulationB, reverbModulationB);
    initializePin(DaxelModernFxPins::midiIn, midiIn);
    initializePin(DaxelModernFxPins::unused16, unused16);
    initializePin(DaxelModernFxPins::midiChannel, midiChannel);
    registerDaxelParameterPins(*this, parameters, DaxelOwner::ModernFx, &fxPin);
}

// The pipeline stops and joins its worker (after any slot in flight) as it goes.
DaxelModernFx::~DaxelModernFx() = default;

void DaxelModernFx::clearCompensation() noexcept
{
    polyCompensation.clear();
    gain = 1.0f;
}

void DaxelModernFx::onSetPins()
{
    ScopedFlushDenormals noDenormals;
    // Limited as the host reports it: a rate of 0, a negative or a non-finite one
    // would make the gain glide diverge or turn NaN, and a huge one would freeze it.
    const double sampleRate = static_cast<double>(saneSampleRate(getSampleRate()));

    // Preparation is attempted only on the first onSetPins. After a failure the module stays
    // unprepared and is never retried.
    if (!preparationTried) {
        preparationTried = true;
        try {
            pipeline->prepare(sampleRate, true);
            prepared = true;
        } catch (...) {
            // No memory for the chain: the module stays unprepared and silent
            // rather than letting the failure into the host's audio callback.
            prepared = false;
        }
    }

    const float enableValue = enable.getValue();
    // Any update of enable resets the pipeline and the compensation, even when the enable value
    // itself is unchanged.
    if (resetId.getValue() != lastResetId || enable.isUpdated()) {
        lastResetId = resetId.getValue();
        if (prepared)
            pipeline->reset();
        clearCompensation();
    }

    // Snapshot of the block: this module's parameters over the block defaults. A
    // value that is not finite takes the block default before it can reach the
    // chain, where a NaN mix would stick for good.
    ModernFxPipeline::Settings snapshot;
    for (int k = 0; k < kDaxelParameterCount; ++k)
        if (daxelOwners[static_cast<std::size_t>(k)] == static_cast<std::int32_t>(DaxelOwner::ModernFx))
            snapshot.values[static_cast<std::size_t>(k)] =
                blockValueOrDefault(parameters[static_cast<std::size_t>(k)].getValue(), k);
    const float tempoValue = tempo.getValue();
    snapshot.bpm = std::isfinite(tempoValue) ? static_cast<double>(tempoValue) : ModernFxPipeline::Settings{}.bpm;
    snapshot.enabled = enableValue > 0.5f;
    // settingsSerial advances only when the snapshot differs from the settings the pipeline
    // already holds, so an unchanged block leaves both as they are.
    if (!(snapshot == pipeline->settings)) {
        pipeline->settings = snapshot;
        ++pipeline->settingsSerial;
    }

    reportLatency(kModernFxLatency);

    // Compensation applies only while its switch parameter is above 0.5 and the module is enabled.
    compensationActive = snapshot.values[kPolyComp] > 0.5f && enableValue > 0.5f;

    polyCompensation.sampleRate = sampleRate;
    // The hold setting maps to 10^(0.4 h - 3) seconds. A value of 0 gives 1 ms, 5 gives 0.1 s, 10
    // gives 10 s, and the cap of 11 gives about 25 s. A non-finite value reads as 0, and a
    // negative value gives 1 ms.
    double hold = static_cast<double>(snapshot.values[kCompHold]);
    if (!std::isfinite(hold))
        hold = 0.0;
    hold = std::min(hold, 11.0);
    polyCompensation.holdSeconds = hold < 0.0 ? 0.001 : std::pow(10.0, 0.4 * hold - 3.0);
    // The 3 ms glide coefficient is recomputed here, so it follows the sample rate just read.
    gainCoefficient = static_cast<float>(orvane::onePoleTimeConstant(0.003, sampleRate));

    // A channel of -1 accepts every channel. A change of filter clears the notes counted under the
    // previous one.
    const std::int32_t channel = std::clamp(midiChannel.getValue(), -1, 15);
    if (channel != channelFilter) {
        channelFilter = channel;
        clearCompensation();
    }

    outLeft.setStreaming(true);
    outRight.setStreaming(true);
    setSubProcess(&DaxelModernFx::run);
    setSleep(false);
}

void DaxelModernFx::onMidiMessage(int /*pin*/, const unsigned char* midiMessage, int size)
{
    midiConverter.processMidi(midiMessage, size, getBlockPosition());
}

void DaxelModernFx::fromMidi(const unsigned char* bytes, int size)
{
    // Only three-byte messages are counted, and their low status nibble must match the channel
    // filter unless the filter is -1.
    if (size != 3)
        return;
    if (channelFilter != -1 && channelFilter != (bytes[0] & 0x0F))
        return;
    polyCompensation.midi(bytes[0], bytes[1], bytes[2]);
}

void DaxelModernFx::run(int sampleFrames)
{
    ScopedFlushDenormals noDenormals;
    float* left = outLeft.getBuffer();
    float* right = outRight.getBuffer();
    // A negative frame count is treated as zero.
    const int n = std::max(sampleFrames, 0);
    // Without a prepared pipeline, the module writes silence to both outputs.
    if (!prepared) {
        std::memset(left, 0, static_cast<std::size_t>(n) * sizeof(float));
        std::memset(right, 0, static_cast<std::size_t>(n) * sizeof(float));
        return;
    }

    ModernFxPipeline& fx = *pipeline;
    fx.blockRemaining = n;

    float target = 1.0f;
    if (compensationActive) {
        // For example, 4 sounding notes give a target of 0.5. With no notes, the count clamps to 1
        // and the target is 1.
        const int voices = std::clamp(polyCompensation.soundingNotes(), 1, kMaxCompensatedNotes);
        target = static_cast<float>(1.0 / std::sqrt(static_cast<double>(voices)));
    }
    // The note count is read before advance(n) is called, so one target holds for the whole block.
    polyCompensation.advance(n);

    const float* inL = inLeft.getBuffer();
    const float* inR = inRight.getBuffer();
    const float* chorusMod = chorusModulation.getBuffer();
    const float* dimensionMod = dimensionModulation.getBuffer();
    const float* delayA = delayModulationA.getBuffer();
    const float* delayB = delayModulationB.getBuffer();
    const float* reverbA = reverbModulationA.getBuffer();
    const float* reverbB = reverbModulationB.getBuffer();
    for (int i = 0; i < n; ++i) {
        // The gain moves a gainCoefficient fraction of the remaining distance toward the target on
        // each sample.
        gain = gain + (target - gain) * gainCoefficient;
        if (std::fabs(target - gain) < kGainSnap)
            gain = target;
        float l = inL[i];
        float r = inR[i];
        if (gain != 1.0f) {
            l *= gain;
            r *= gain;
        }
        // The two delay and the two reverb modulation inputs are summed and scaled by 10. For
        // example, 0.05 + 0.05 becomes 1.0.
        fx.process(l, r, chorusMod[i], dimensionMod[i], (delayA[i] + delayB[i]) * 10.0f,
                   (reverbA[i] + reverbB[i]) * 10.0f);
        left[i] = l;
        right[i] = r;
    }
}

}  // namespace ov25
