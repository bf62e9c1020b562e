/*
 * Implements the AU wrapper around one juce::AudioProcessor. The constructor sets a default
 * two-output layout, builds the table from AU parameter IDs to processor parameters, and then
 * listens to the processor, whose parameter callbacks go to the host sink as HostParameterEvents.
 * Initialize prepares the processor and a scratch buffer that Render reuses, so Render needs a
 * successful Initialize first; Cleanup undoes it. SaveState writes the class-info dictionary that
 * restoreStockState reads back, including its 8-byte per-parameter records.
 */
#include "platform/au/JuceAU.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vesk::au {

// One flag per thread, so a host change on one thread does not mute events raised on another.
thread_local bool JuceAU::inParameterChangedCallback = false;

// Copies the text with its terminator into a new array; the receiver frees it with
// releaseHostString.
HostString makeHostString(const char* utf8)
{
    const std::size_t length = std::strlen(utf8);
    HostString text;
    text.utf8 = new char[length + 1];
    std::memcpy(text.utf8, utf8, length + 1);
    return text;
}

void releaseHostString(HostString& text)
{
    // Nulling the pointer makes a second release delete null, which does nothing.
    delete[] text.utf8;
    text.utf8 = nullptr;
}

JuceAU::JuceAU(const AudioComponentDescription& componentDescription)
    : JuceAU(componentDescription, std::unique_ptr<juce::AudioProcessor>(createPluginFilter()))
{}

JuceAU::JuceAU(const AudioComponentDescription& componentDescription, std::unique_ptr<juce::AudioProcessor> processor)
    : description(componentDescription), juceFilter(std::move(processor))
{
    if (juceFilter == nullptr)
        throw std::runtime_error("The Audio Unit has no processor.");
    // No inputs and two outputs at 48 kHz with 512-sample blocks, a layout that holds until the
    // host's Initialize sets the rate and block size.
    juceFilter->setPlayConfigDetails(0, 2, 48000.0, 512);
    addParameters();
    juceFilter->addListener(this);
}

JuceAU::~JuceAU()
{
    if (juceFilter) {
        // The listener is removed first so no parameter callback reaches a wrapper being torn
        // down; resources are released only when Initialize left the processor prepared.
        juceFilter->removeListener(this);
        if (initialized)
            juceFilter->releaseResources();
    }
    juceFilter.reset();
}

void JuceAU::addParameters()
{
    // Each processor parameter goes into paramMap under its AU ID and into auParamIDs, the list
    // GetParameterList hands out.
    for (auto* parameter : juceFilter->getParameters()) {
        const AudioUnitParameterID id = generateAUParameterID(*parameter);
        paramMap[id] = parameter;
        auParamIDs.push_back(id);
    }
    // Host order: by AU ID, then (keeping that order) by version hint.
    std::stable_sort(auParamIDs.begin(), auParamIDs.end());
    // Because this second sort is stable, the result is ordered by version hint with ties kept in
    // ID order: IDs 5 (hint 2), 3 (hint 1) and 9 (hint 1) become 3, 5, 9 after the first sort and
    // 3, 9, 5 after this one. Parameters without an ID class count as hint 0.
    std::stable_sort(auParamIDs.begin(), auParamIDs.end(), [this](AudioUnitParameterID a, AudioUnitParameterID b) {
        auto hint = [this](AudioUnitParameterID id) {
            if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*>(paramMap.at(id)))
                return withID->getVersionHint();
            return 0;
        };
        return hint(a) < hint(b);
    });
}

juce::AudioProcessorParameter* JuceAU::getJuceParameterForAUParameterID(AudioUnitParameterID id) const
{
    const auto it = paramMap.find(id);
    return it == paramMap.end() ? nullptr : it->second;
}

bool JuceAU::isLegacyParameter(const juce::AudioProcessorParameter* parameter) const
{
    return dynamic_cast<const juce::HostedAudioProcessorParameter*>(parameter) == nullptr
           && dynamic_cast<const juce::AudioProcessorParameterWithID*>(parameter) == nullptr;
}

std::vector<AudioUnitParameterID> JuceAU::GetParameterList(AudioUnitScope scope) const
{
    if (scope != kAudioUnitScope_Global)
        return {};
    return auParamIDs;
}

OSStatus JuceAU::Initialize(double sampleRate, std::uint32_t maximumFrames)
{
    // A repeated Initialize first releases the processor, so prepareToPlay never runs twice
    // without releaseResources in between.
    if (initialized)
        Cleanup();
    // The processor takes its block size as an int: a larger slice would wrap to
    // a negative size and leave a render buffer smaller than the slices Render
    // then accepts.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || maximumFrames == 0
        || maximumFrames > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        return kAudioUnitErr_FailedInitialization;
    // Reached only with a positive finite rate (the negated test also refuses NaN) and a block
    // size that fits an int.
    juceFilter->setRateAndBufferSizeDetails(sampleRate, static_cast<int>(maximumFrames));
    juceFilter->prepareToPlay(sampleRate, static_cast<int>(maximumFrames));
    // At least two channels, sized to the largest slice the host may render.
    renderScratch.setSize(std::max(2, juceFilter->getTotalNumOutputChannels()), static_cast<int>(maximumFrames));
    initialized = true;
    return noErr;
}

void JuceAU::Cleanup()
{
    if (!initialized)
        return;
    initialized = false;
    juceFilter->releaseResources();
}

OSStatus JuceAU::Render(std::uint32_t frames, float* const* outputs, juce::MidiBuffer& midi)
{
    if (!initialized)
        return kAudioUnitErr_Uninitialized;
    // Slices above the maximum frames given to Initialize are refused, because the scratch buffer
    // is never resized here.
    if (frames > static_cast<std::uint32_t>(renderScratch.getNumSamples()))
        return kAudioUnitErr_TooManyFramesToProcess;
    // Held for the whole block, so work the processor guards with its callback lock cannot run in
    // the middle of processing.
    const juce::ScopedLock lock(juceFilter->getCallbackLock());
    // Wraps the scratch channels for just frames samples without allocating, then clears them so a
    // suspended processor renders silence.
    juce::AudioBuffer<float> buffer(renderScratch.getArrayOfWritePointers(), renderScratch.getNumChannels(),
                                    static_cast<int>(frames));
    buffer.clear();
    if (!juceFilter->isSuspended())
        juceFilter->processBlock(buffer, midi);
    // Copies the first two buffer channels to the host's two outputs; the min maps a channel the
    // buffer lacks to its last one.
    for (int channel = 0; channel < 2; ++channel)
        std::memcpy(outputs[channel], buffer.getReadPointer(std::min(channel, buffer.getNumChannels() - 1)),
                    frames * sizeof(float));
    return noErr;
}

OSStatus JuceAU::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement, const void* data)
{
    // Only global class-info is settable, and data must point to a PlistValue; every other
    // property answers InvalidProperty.
    if (id == kAudioUnitProperty_ClassInfo && scope == kAudioUnitScope_Global) {
        if (data == nullptr)
            return kAudioUnitErr_InvalidPropertyValue;
        try {
            return RestoreState(*static_cast<const PlistValue*>(data));
        } catch (const std::exception&) {
            return kAudioUnitErr_Unexpected;
        }
    }
    return kAudioUnitErr_InvalidProperty;
}

OSStatus JuceAU::SaveState(PlistValue& outState)
{
    PlistDictionary state;
    state["version"] = PlistValue::integer(0);
    state["type"] = PlistValue::integer(description.componentType);
    state["subtype"] = PlistValue::integer(description.componentSubType);
    state["manufacturer"] = PlistValue::integer(description.componentManufacturer);
    state["name"] = PlistValue::string(currentPresetName);
    // Per-element parameter data: the global element's values stored by ID.
    std::vector<std::uint8_t> elementData;
    for (const auto& [id, value] : globalElementParameters) {
        // Each record is 4 bytes of ID followed by 4 bytes of float in the machine's byte order,
        // so two stored values give 16 bytes.
        std::uint8_t record[8];
        std::memcpy(record, &id, 4);
        std::memcpy(record + 4, &value, 4);
        elementData.insert(elementData.end(), record, record + 8);
    }
    state["data"] = PlistValue::data(std::move(elementData));

    juce::MemoryBlock block;
    juceFilter->getStateInformation(block);
    if (block.getSize() > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
        state["jucePluginState"] = PlistValue::data(std::vector<std::uint8_t>(bytes, bytes + block.getSize()));
    }
    outState = PlistValue::dictionary(std::move(state));
    return noErr;
}

OSStatus JuceAU::restoreStockState(const PlistValue& state)
{
    if (!state.isDictionary() || state.find("part") != nullptr)
        return kAudioUnitErr_InvalidPropertyValue;
    const auto* version = state.find("version");
    if (version == nullptr || !version->isInteger() || static_cast<std::int32_t>(version->asInteger()) != 0)
        return kAudioUnitErr_InvalidPropertyValue;
    const auto* subtype = state.find("subtype");
    const auto* manufacturer = state.find("manufacturer");
    if (subtype == nullptr || !subtype->isInteger()
        || static_cast<std::uint32_t>(subtype->asInteger()) != description.componentSubType)
        return kAudioUnitErr_InvalidPropertyValue;
    if (manufacturer == nullptr || !manufacturer->isInteger()
        || static_cast<std::uint32_t>(manufacturer->asInteger()) != description.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;
    // Data is optional. Only whole 8-byte records are read, so 20 bytes give two values and the
    // last 4 are ignored; a record overwrites any value already stored under its ID.
    if (const auto* data = state.find("data"); data != nullptr && data->isData()) {
        const auto& bytes = data->asData();
        for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
            AudioUnitParameterID id = 0;
            AudioUnitParameterValue value = 0;
            std::memcpy(&id, bytes.data() + at, 4);
            std::memcpy(&value, bytes.data() + at + 4, 4);
            globalElementParameters[id] = value;
        }
    }
    if (const auto* name = state.find("name"); name != nullptr && name->isString())
        currentPresetName = name->asString();
    return noErr;
}

void JuceAU::setHostEventSink(std::function<void(const HostParameterEvent&)> sink) { hostEvents = std::move(sink); }

void JuceAU::sendHostEvent(HostParameterEvent::Kind kind, int index, float normalized)
{
    // No events while the host sets a value itself or while a saved state is
    // being restored.
    if (inParameterChangedCallback || restoringState.load() || !hostEvents)
        return;
    // juce::Array's operator[] gives null for an index out of range, and the check below turns
    // that into no event.
    auto* parameter = juceFilter->getParameters()[index];
    if (parameter == nullptr)
        return;
    HostParameterEvent event;
    event.kind = kind;
    event.parameterID = generateAUParameterID(*parameter);
    // The processor reports normalized values; the host receives them converted by
    // rawFromNormalized.
    event.value = rawFromNormalized(parameter, normalized);
    hostEvents(event);
}

void JuceAU::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float newValue)
{
    sendHostEvent(HostParameterEvent::Kind::ValueChange, index, newValue);
}

void JuceAU::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    sendHostEvent(HostParameterEvent::Kind::GestureBegin, index, 0.0f);
}

void JuceAU::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    sendHostEvent(HostParameterEvent::Kind::GestureEnd, index, 0.0f);
}

OSStatus JuceAU::CreateEditorView(juce::AudioProcessorEditor*& outEditor)
{
    outEditor = nullptr;
    if (!juceFilter->hasEditor())
        return kAudioUnitErr_InvalidProperty;
    try {
        // Returns the processor's existing editor or makes one; a std::exception while making it
        // ends as InvalidProperty, the same as a null editor.
        outEditor = juceFilter->createEditorIfNeeded();
    } catch (const std::exception&) {
        outEditor = nullptr;
    }
    return outEditor != nullptr ? noErr : kAudioUnitErr_InvalidProperty;
}

}  // namespace vesk::au
