/*
 * Host wrapper around AnalogMicroCore. onSetPins prepares the core once and clears the voice and
 * the bypass delay when the module switches on or the voice changes. It also reports the 12-sample
 * latency and installs run. run writes silence when the module is off and delays the bypass inputs
 * through a 12-sample ring when processing is off. Otherwise it hands the buffers to the core,
 * with a flag telling whether all six controls hold one value across the block.
 */
#include "modules/voice/AnalogMicroFilters.h"
#include "modules/voice/AnalogMicroFiltersPins.h"

#include "modules/shared/DaxelBlock.h"
#include "modules/shared/HostSampleRate.h"
#include "modules/shared/FloatingPointMode.h"

#include <algorithm>
#include <cmath>

namespace ov25 {
// A ring shorter or longer than the reported latency would move the voice in time whenever
// processOn toggles.
static_assert(AnalogMicroFilters::kBypassDelay == kMicroFiltersLatency,
              "the bypass path must be delayed by the latency the module reports");

AnalogMicroFilters::AnalogMicroFilters()
{
    initializePin(AnalogMicroFiltersPins::bypassLeft, bypassLeft_);
    initializePin(AnalogMicroFiltersPins::bypassRight, bypassRight_);
    initializePin(AnalogMicroFiltersPins::inLeft, inLeft_);
    initializePin(AnalogMicroFiltersPins::inRight, inRight_);
    initializePin(AnalogMicroFiltersPins::cutoff1, cutoff1_);
    initializePin(AnalogMicroFiltersPins::amount1, amount1_);
    initializePin(AnalogMicroFiltersPins::cutoff2, cutoff2_);
    initializePin(AnalogMicroFiltersPins::amount2, amount2_);
    initializePin(AnalogMicroFiltersPins::cutoff3, cutoff3_);
    initializePin(AnalogMicroFiltersPins::amount3, amount3_);
    initializePin(AnalogMicroFiltersPins::processOn, processOn_);
    initializePin(AnalogMicroFiltersPins::moduleOn, moduleOn_);
    initializePin(AnalogMicroFiltersPins::outLeft, outLeft_);
    initializePin(AnalogMicroFiltersPins::outRight, outRight_);
    initializePin(AnalogMicroFiltersPins::voiceId, voiceId_);
}

void AnalogMicroFilters::clearBypass() noexcept
{
    for (auto& ring : bypassRing_)
        ring.fill(0.0f);
    bypassIndex_ = 0;
}

void AnalogMicroFilters::onSetPins()
{
    ScopedFlushDenormals noDenormals;
    // The core is prepared only on the first call, with the rate known then. Later calls leave its
    // smoothers and coefficients alone.
    if (!prepared_) {
        core_.prepare(static_cast<double>(saneSampleRate(getSampleRate())), false);
        prepared_ = true;
    }

    // A NaN module-on counts as off, like 0.
    const bool on = moduleOn_.getValue() > 0.0f;
    const int voiceId = voiceId_.getValue();
    // moduleOnFlag_ starts false, so the first call with the module on also clears. A change of
    // voice ID clears even while the module is off.
    if ((on && !moduleOnFlag_) || voiceId != storedVoiceId_) {
        core_.clearVoice();
        clearBypass();
    }
    // Any processOn update empties the ring, so switching to bypass starts from 12 zero samples
    // rather than stale audio.
    if (processOn_.isUpdated())
        clearBypass();
    moduleOnFlag_ = on;
    storedVoiceId_ = voiceId;

    outLeft_.setStreaming(on);
    outRight_.setStreaming(on);
    reportLatency(kMicroFiltersLatency);
    setSubProcess(&AnalogMicroFilters::run);
    // The module sleeps while off. run also writes silence itself if it is called with the module
    // off.
    setSleep(!on);
}

void AnalogMicroFilters::run(int sampleFrames)
{
    ScopedFlushDenormals noDenormals;
    float* left = outLeft_.getBuffer();
    float* right = outRight_.getBuffer();

    if (!(moduleOn_.getValue() > 0.0f)) {
        std::fill(left, left + sampleFrames, 0.0f);
        std::fill(right, right + sampleFrames, 0.0f);
        return;
    }

    if (processOn_.getValue() < 0.5f) {
        const float* inLeft = bypassLeft_.getBuffer();
        const float* inRight = bypassRight_.getBuffer();
        auto& ringLeft = bypassRing_[0];
        auto& ringRight = bypassRing_[1];
        // Each slot is read before it is overwritten, so a sample written now comes out exactly 12
        // samples later. bypassIndex_ carries the position across blocks.
        int index = bypassIndex_;
        for (int i = 0; i < sampleFrames; ++i) {
            const auto at = static_cast<std::size_t>(index);
            left[i] = ringLeft[at];
            right[i] = ringRight[at];
            // Non-finite inputs read as 0 on this path too.
            ringLeft[at] = std::isfinite(inLeft[i]) ? inLeft[i] : 0.0f;
            ringRight[at] = std::isfinite(inRight[i]) ? inRight[i] : 0.0f;
            index = index == kBypassDelay - 1 ? 0 : index + 1;
        }
        bypassIndex_ = index;
        return;
    }

    const gmpi::AudioInPin* controls[6] = {&cutoff1_, &amount1_, &cutoff2_, &amount2_, &cutoff3_, &amount3_};
    // The block counts as static when no control streams. Otherwise it is static only when every
    // control buffer holds its first value throughout; a one-sample streaming block is never
    // tested and stays non-static.
    bool isStatic = std::none_of(std::begin(controls), std::end(controls),
                                 [](const gmpi::AudioInPin* pin) { return pin->isStreaming(); });
    if (!isStatic && sampleFrames > 1) {
        isStatic = std::all_of(std::begin(controls), std::end(controls), [sampleFrames](const gmpi::AudioInPin* pin) {
            const float* samples = pin->getBuffer();
            return std::all_of(samples + 1, samples + sampleFrames,
                               [first = samples[0]](float v) { return v == first; });
        });
    }

    core_.processBlockKernel(left, right, inLeft_.getBuffer(), inRight_.getBuffer(), cutoff1_.getBuffer(),
                             cutoff2_.getBuffer(), cutoff3_.getBuffer(), amount1_.getBuffer(), amount2_.getBuffer(),
                             amount3_.getBuffer(), sampleFrames, isStatic);
}

}  // namespace ov25
