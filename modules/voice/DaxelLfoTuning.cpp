#include "modules/voice/DaxelLfoTuning.h"
#include "modules/voice/DaxelLfoTuningPins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/shared/LfoControls.h"

namespace ov25 {
namespace {
struct SlotValues
{
    float keyFollow;  // 0..1
    float phase;      // start phase in the pitch-value scale, negated
    bool synced;
};

// The slot's block parameters, a non-finite value as the block default; a slot
// without a parameter reads 0 for it.
SlotValues slotValues(const DaxelParameterPins& parameters, int slot) noexcept
{
    const LfoControl& row = lfoControls[static_cast<std::size_t>(slot)];
    auto value = [&parameters](std::int32_t k) {
        return blockValueOrDefault(parameters[static_cast<std::size_t>(k)].getValue(), k);
    };
    SlotValues v{0.0f, 0.0f, false};
    if (row.keyFollow >= 0)
        v.keyFollow = value(row.keyFollow) * 0.01f;
    // 360 degrees gives -2.
    if (row.phase >= 0)
        v.phase = value(row.phase) / -180.0f;
    v.synced = row.sync >= 0 && value(row.sync) > 0.5f;
    return v;
}

// The slot arrives on an integer pin; anything outside the table is its nearest slot.
int limitedSlot(int slot) noexcept { return std::clamp(slot, 0, kLfoSlots - 1); }

// Beats per second, with the tempo bounded to 20..400 BPM; a tempo that is not
// finite counts as below 20.
double beatsPerSecond(float tempoBpm) noexcept
{
    if (!std::isfinite(tempoBpm) || tempoBpm < 20.0f)
        return 1.0 / 3.0;
    return std::min(static_cast<double>(tempoBpm), 400.0) / 60.0;
}

// Division index from the rate input: -1 selects 128 beats per cycle, 0 an
// eighth of a beat. Rounded with halves away from zero and limited in floating
// point before the conversion; NaN selects index 0.
int divisionIndex(float rate) noexcept
{
    const double i = std::round((static_cast<double>(rate) + 1.0) * 10.0);
    if (std::isnan(i))
        return 0;
    return static_cast<int>(std::clamp(i, 0.0, static_cast<double>(kLfoDivisions - 1)));
}
}  // namespace

DaxelLfoTuning::DaxelLfoTuning()
{
    initializePin(DaxelLfoTuningPins::rateIn, rateIn);
    initializePin(DaxelLfoTuningPins::pitchIn, pitchIn);
    initializePin(DaxelLfoTuningPins::enableIn, enableIn);
    initializePin(DaxelLfoTuningPins::rateOut, rateOut);
    initializePin(DaxelLfoTuningPins::phaseOut, phaseOut);
    initializePin(DaxelLfoTuningPins::slotIn, slotIn);
    initializePin(DaxelLfoTuningPins::tempoIn, tempoIn);
    registerDaxelParameterPins(*this, parameters, DaxelOwner::LfoTuning, &lfoPin);
}

void DaxelLfoTuning::onSetPins()
{
    bool streaming = rateIn.isStreaming();
    if (enableIn.getValue() > 0.5f) {
        // Only the oscillators' resonance and pan LFOs have a key follow; the
        // other slots read 0 for it.
        if (slotValues(parameters, limitedSlot(slotIn.getValue())).keyFollow != 0.0f && pitchIn.isStreaming())
            streaming = true;
    }
    rateOut.setStreaming(streaming);
    phaseOut.setStreaming(false);
    setSubProcess(&DaxelLfoTuning::run);
    setSleep(!streaming);
}

void DaxelLfoTuning::run(int sampleFrames)
{
    const float* rate = rateIn.getBuffer();
    float* out = rateOut.getBuffer();
    float* phase = phaseOut.getBuffer();

    if (!(enableIn.getValue() > 0.5f)) {
        std::memcpy(out, rate, static_cast<std::size_t>(sampleFrames) * sizeof(float));
        std::fill(phase, phase + sampleFrames, 0.0f);
        return;
    }

    const SlotValues v = slotValues(parameters, limitedSlot(slotIn.getValue()));
    const float* pitch = pitchIn.getBuffer();
    if (v.synced) {
        const double beats = beatsPerSecond(tempoIn.getValue());
        for (int n = 0; n < sampleFrames; ++n) {
            const double frequencyHz = beats / lfoBeats[static_cast<std::size_t>(divisionIndex(rate[n]))];
            const auto synced = static_cast<float>((std::log2(frequencyHz / 440.0) + 5.0) * 0.1);
            out[n] = synced + (sanitisePitch(pitch[n]) - 0.5f) * v.keyFollow;
        }
    } else {
        for (int n = 0; n < sampleFrames; ++n)
            out[n] = rate[n] + (sanitisePitch(pitch[n]) - 0.5f) * v.keyFollow;
    }
    std::fill(phase, phase + sampleFrames, v.phase);
}

}  // namespace ov25
