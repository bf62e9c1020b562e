#include "modules/voice/DaxelAnalogFilter.h"
#include "modules/voice/HostSampleRate.h"

#include "modules/voice/ScopedFlushDenormals.h"

#include <cmath>

namespace ov25
{
DaxelAnalogFilter::DaxelAnalogFilter()
{
    initializePin(filterPin(0), audioLeft_);
    initializePin(filterPin(1), audioRight_);
    initializePin(filterPin(2), detectA_);
    initializePin(filterPin(3), detectB_);
    initializePin(filterPin(4), cutoff_);
    initializePin(filterPin(5), resonanceA_);
    initializePin(6, processOn_);
    initializePin(7, cutoffModulation_);
    initializePin(8, resonanceB_);
    initializePin(9, outLeft_);
    initializePin(10, outRight_);
    initializePin(11, moduleOn_);
    initializePin(12, envelope_);
    initializePin(13, highPassPitch_);
    initializePin(14, response_);
    initializePin(15, driveModulation_);
    registerDaxelParameterPins(*this, params_, DaxelOwner::AnalogFilter, &filterPin);
}

void DaxelAnalogFilter::onSetPins()
{
    ScopedFlushDenormals noDenormals;
    if (!prepared_)
    {
        // The only allocation of the module's life: the shared task pool is
        // created here by the first filter of the process.
        pipeline_.prepare(static_cast<double>(saneSampleRate(getSampleRate())), true);
        prepared_ = true;
    }

    ParallelFilterSettings settings;
    for (std::size_t i = 0; i < filterParameterIds.size(); ++i)
        settings.values[i] = params_[static_cast<std::size_t>(filterParameterIds[i])].getValue();
    settings.processOn = processOn_.getValue();
    settings.moduleOn = moduleOn_.getValue();
    settings.svfMode = response_.getValue();

    // A NaN module-on neither idles nor sleeps.
    const bool off = settings.moduleOn <= 0.0f;
    if (off)
        pipeline_.idle();

    // A voice start (module on arriving now) resets the filter state exactly
    // at this sample.
    const bool resetRequest = moduleOn_.isUpdated() && settings.moduleOn > 0.0f;
    if (!(settings == pipeline_.currentSettings))
    {
        pipeline_.currentSettings = settings;
        pipeline_.settingsPending = true;
    }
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
    const float* const inputs[FilterPipeline::streamCount] = {
        audioLeft_.getBuffer(),  audioRight_.getBuffer(),       detectA_.getBuffer(),
        detectB_.getBuffer(),    cutoff_.getBuffer(),           resonanceA_.getBuffer(),
        cutoffModulation_.getBuffer(), resonanceB_.getBuffer(), envelope_.getBuffer(),
        highPassPitch_.getBuffer(),    driveModulation_.getBuffer(),
    };
    pipeline_.process(inputs, outLeft_.getBuffer(), outRight_.getBuffer(), sampleFrames);
}

} // namespace ov25
