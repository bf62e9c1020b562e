/*
 * Connects the filter module's pins to its FilterPipeline. The constructor registers the sixteen
 * fixed pins and the owned parameter pins. onSetPins prepares the pipeline the first time it runs,
 * then on every call builds a settings snapshot from the pin values. It marks settings or a reset
 * as pending on the pipeline, reports latency, and sets streaming and sleep from module-on. run
 * only gathers the eleven input stream buffers and the two output buffers and passes them to
 * pipeline_.process, which consumes whatever onSetPins left pending.
 */
#include "modules/voice/DaxelAnalogFilter.h"
#include "modules/voice/DaxelAnalogFilterPins.h"
#include "modules/shared/HostSampleRate.h"

#include "modules/shared/FloatingPointMode.h"

#include <cmath>

namespace ov25 {
DaxelAnalogFilter::DaxelAnalogFilter()
{
    initializePin(DaxelAnalogFilterPins::audioLeft, audioLeft_);
    initializePin(DaxelAnalogFilterPins::audioRight, audioRight_);
    initializePin(DaxelAnalogFilterPins::detectA, detectA_);
    initializePin(DaxelAnalogFilterPins::detectB, detectB_);
    initializePin(DaxelAnalogFilterPins::cutoff, cutoff_);
    initializePin(DaxelAnalogFilterPins::resonanceA, resonanceA_);
    initializePin(DaxelAnalogFilterPins::processOn, processOn_);
    initializePin(DaxelAnalogFilterPins::cutoffModulation, cutoffModulation_);
    initializePin(DaxelAnalogFilterPins::resonanceB, resonanceB_);
    initializePin(DaxelAnalogFilterPins::outLeft, outLeft_);
    initializePin(DaxelAnalogFilterPins::outRight, outRight_);
    initializePin(DaxelAnalogFilterPins::moduleOn, moduleOn_);
    initializePin(DaxelAnalogFilterPins::envelope, envelope_);
    initializePin(DaxelAnalogFilterPins::highPassPitch, highPassPitch_);
    initializePin(DaxelAnalogFilterPins::response, response_);
    initializePin(DaxelAnalogFilterPins::driveModulation, driveModulation_);
    // Parameter pins go through filterPin, so they take local indices after the sixteen fixed
    // pins, in increasing k.
    registerDaxelParameterPins(*this, params_, DaxelOwner::AnalogFilter, &filterPin);
}

void DaxelAnalogFilter::onSetPins()
{
    ScopedFlushDenormals noDenormals;
    // prepared_ limits prepare to the first pin update, which runs before any call to run.
    if (!prepared_) {
        // The only allocation of the module's life: the shared task pool is
        // created here by the first filter of the process.
        pipeline_.prepare(static_cast<double>(saneSampleRate(getSampleRate())), true);
        prepared_ = true;
    }

    ParallelFilterSettings settings;
    // Each slot i of settings.values holds the parameter whose k is filterParameterIds[i], so the
    // two arrays must stay in the same order.
    for (std::size_t i = 0; i < filterParameterIds.size(); ++i)
        settings.values[i] = params_[static_cast<std::size_t>(filterParameterIds[i])].getValue();
    settings.processOn = processOn_.getValue();
    settings.moduleOn = moduleOn_.getValue();
    settings.svfMode = response_.getValue();

    // A NaN module-on neither idles nor sleeps.
    const bool off = settings.moduleOn <= 0.0f;
    // A NaN module-on is neither off nor streaming, because both comparisons with 0 are false.
    if (off)
        pipeline_.idle();

    // A voice start (module on arriving now) resets the filter state exactly
    // at this sample.
    const bool resetRequest = moduleOn_.isUpdated() && settings.moduleOn > 0.0f;
    // A copy is made and the pending flag set only when some setting differs, so repeated
    // identical pin updates add no work.
    if (!(settings == pipeline_.currentSettings)) {
        pipeline_.currentSettings = settings;
        pipeline_.settingsPending = true;
    }
    // ORing keeps a reset or settings change that the pipeline has not consumed yet. A reset also
    // forces the settings to pending, so it carries the current values.
    pipeline_.resetPending = pipeline_.resetPending || resetRequest;
    pipeline_.settingsPending = pipeline_.settingsPending || resetRequest;

    reportLatency(kAnalogFilterLatency);
    const bool streaming = settings.moduleOn > 0.0f;
    outLeft_.setStreaming(streaming);
    outRight_.setStreaming(streaming);
    setSubProcess(&DaxelAnalogFilter::run);
    setSleep(off);
}

void DaxelAnalogFilter::run(int sampleFrames)
{
    ScopedFlushDenormals noDenormals;
    // Array order is the kernel stream order, 0 to 10, from the header. processOn, moduleOn and
    // response reach the pipeline only through settings, not as streams.
    const float* const inputs[FilterPipeline::streamCount] = {
        audioLeft_.getBuffer(), audioRight_.getBuffer(),    detectA_.getBuffer(),          detectB_.getBuffer(),
        cutoff_.getBuffer(),    resonanceA_.getBuffer(),    cutoffModulation_.getBuffer(), resonanceB_.getBuffer(),
        envelope_.getBuffer(),  highPassPitch_.getBuffer(), driveModulation_.getBuffer(),
    };
    pipeline_.process(inputs, outLeft_.getBuffer(), outRight_.getBuffer(), sampleFrames);
}

}  // namespace ov25
