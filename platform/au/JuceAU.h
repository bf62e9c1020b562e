#pragma once

// The AU wrapper of the shell: it presents a juce::AudioProcessor as a music
// device to an AU host. It keeps the wrapper's usual duties (parameter IDs and
// the ID map, parameter values and info, value strings, class-info save and
// restore, rendering, editor, parameter events towards the host); a few of its
// methods change for parameters and processors that carry the shell's native
// interfaces, and those are defined with the shell.

#include "platform/au/AUTypes.h"
#include "platform/au/PropertyList.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vesk::au {

// What the wrapper tells the host about its parameters.
struct HostParameterEvent
{
    enum class Kind
    {
        ValueChange,
        GestureBegin,
        GestureEnd
    };
    Kind kind = Kind::ValueChange;
    AudioUnitParameterID parameterID = 0;
    AudioUnitParameterValue value = 0;
};

class JuceAU : private juce::AudioProcessorListener
{
public:
    // Makes the processor (createPluginFilter) for the component description the
    // host opened; a failure to make it propagates and the instance does not open.
    explicit JuceAU(const AudioComponentDescription& description);
    // Presents the given processor instead of making one.
    JuceAU(const AudioComponentDescription& description, std::unique_ptr<juce::AudioProcessor> processor);
    ~JuceAU() override;

    JuceAU(const JuceAU&) = delete;
    JuceAU& operator=(const JuceAU&) = delete;

    juce::AudioProcessor* processor() const noexcept { return juceFilter.get(); }
    const AudioComponentDescription& componentDescription() const noexcept { return description; }

    // Life cycle and rendering.
    OSStatus Initialize(double sampleRate, std::uint32_t maximumFrames);
    void Cleanup();
    bool isInitialized() const noexcept { return initialized; }
    // Renders frames into the two output channels with the MIDI of this slice
    // (which the processor may change in place). Allocates nothing.
    OSStatus Render(std::uint32_t frames, float* const* outputs, juce::MidiBuffer& midi);

    // Parameters.
    std::vector<AudioUnitParameterID> GetParameterList(AudioUnitScope scope) const;
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& outValue);
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, std::uint32_t bufferOffset);
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info);
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data);
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data);

    // Class-info dictionary.
    OSStatus SaveState(PlistValue& outState);
    OSStatus RestoreState(const PlistValue& state);
    const std::string& presetName() const noexcept { return currentPresetName; }

    // The host's view request: the editor, or nothing with an error status.
    OSStatus CreateEditorView(juce::AudioProcessorEditor*& outEditor);

    // Where parameter events for the host go.
    void setHostEventSink(std::function<void(const HostParameterEvent&)> sink);

    AudioUnitParameterID generateAUParameterID(const juce::AudioProcessorParameter& parameter) const;
    AudioUnitParameterValue rawFromNormalized(const juce::AudioProcessorParameter* parameter, float normalized) const;
    float normalizedFromRaw(const juce::AudioProcessorParameter* parameter, AudioUnitParameterValue raw) const;

    // The processor parameter behind an AU parameter ID, or null.
    juce::AudioProcessorParameter* getJuceParameterForAUParameterID(AudioUnitParameterID id) const;

private:
    // The stock class-info restore: refuses a non-dictionary, a "part" key, a
    // version other than 0 and another component's subtype or manufacturer,
    // then takes the preset name (and per-element data, when present).
    OSStatus restoreStockState(const PlistValue& state);
    void addParameters();
    bool isLegacyParameter(const juce::AudioProcessorParameter* parameter) const;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;
    void sendHostEvent(HostParameterEvent::Kind kind, int index, float normalized);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    AudioComponentDescription description;
    std::unique_ptr<juce::AudioProcessor> juceFilter;
    std::map<AudioUnitParameterID, juce::AudioProcessorParameter*> paramMap;
    std::vector<AudioUnitParameterID> auParamIDs;
    // The stock element parameter storage, answering IDs no processor parameter has.
    std::map<AudioUnitParameterID, AudioUnitParameterValue> globalElementParameters;
    std::string currentPresetName = "Untitled";
    std::function<void(const HostParameterEvent&)> hostEvents;
    std::atomic<bool> restoringState{false};
    bool initialized = false;
    juce::AudioBuffer<float> renderScratch;

    // Set while the host itself changes a parameter, so that the change is not
    // reported back to it.
    static thread_local bool inParameterChangedCallback;
};

}  // namespace vesk::au

// Made by the shell: the processor the wrapper presents (ownership to the caller).
juce::AudioProcessor* createPluginFilter();
