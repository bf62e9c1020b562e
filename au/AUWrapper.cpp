// The shell's changes to the AU wrapper: parameters with native metadata keep
// the AU identity, raw range and unit of the older AU build, and saved states of
// that build (and the shell's own) are routed to the processor's restores.
#include "au/NativeInterfaces.h"
#include "platform/au/JuceAU.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vesk::au {

namespace {

// Gives null for any parameter that does not also derive from NativeParameterMetadata; every hook
// below takes that null as the cue to use the stock JUCE mapping instead.
const NativeParameterMetadata* metadataOf(const juce::AudioProcessorParameter* parameter)
{
    return dynamic_cast<const NativeParameterMetadata*>(parameter);
}

// The stock raw scale: number of steps - 1 for a discrete parameter, else 1.
float stockScale(const juce::AudioProcessorParameter* parameter)
{
    // Example: a discrete parameter with 5 steps gets the raw range 0..4, so normalized 0.5 is raw
    // 2; a continuous parameter keeps raw equal to normalized.
    return parameter->isDiscrete() ? static_cast<float>(parameter->getNumSteps() - 1) : 1.0f;
}

// Equal within float rounding (relative to the larger magnitude), or both below
// the smallest normal apart; values that are not finite compare exactly.
bool approximatelyEqualValues(float a, float b)
{
    // NaN is never equal to anything, itself included, so a NaN pair reports a change.
    if (!std::isfinite(a) || !std::isfinite(b))
        return a == b;
    const float difference = std::abs(a - b);
    // The relative bound is one float step of the larger value (about 1.19e-7 at 1.0, about 1.2e-4
    // at 1000); the absolute bound covers values near zero, where the relative bound shrinks to
    // nothing.
    return difference <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b))
           || difference < std::numeric_limits<float>::min();
}

}  // namespace

// A metadata parameter keeps its fixed AU ID. Any other parameter hashes its string ID, or its
// index when it has none, and the top bit is masked off so the ID stays non-negative when read as
// a signed 32-bit value.
AudioUnitParameterID JuceAU::generateAUParameterID(const juce::AudioProcessorParameter& parameter) const
{
    if (const auto* metadata = metadataOf(&parameter))
        return metadata->nativeAUIdentifier();
    const auto* withID = dynamic_cast<const juce::AudioProcessorParameterWithID*>(&parameter);
    const juce::String id = withID != nullptr ? withID->getParameterID() : juce::String(parameter.getParameterIndex());
    return static_cast<AudioUnitParameterID>(id.hashCode()) & 0x7fffffffu;
}

AudioUnitParameterValue JuceAU::rawFromNormalized(const juce::AudioProcessorParameter* parameter,
                                                  float normalized) const
{
    if (const auto* metadata = metadataOf(parameter)) {
        const float minimum = metadata->nativeAUMinimum();
        // raw = normalized * (max - min) + min, computed with a single rounding. Example: min -24,
        // max 24, normalized 0.75 gives 12.
        return std::fma(normalized, metadata->nativeAUMaximum() - minimum, minimum);
    }
    return normalized * stockScale(parameter);
}

float JuceAU::normalizedFromRaw(const juce::AudioProcessorParameter* parameter, AudioUnitParameterValue raw) const
{
    if (const auto* metadata = metadataOf(parameter)) {
        const float minimum = metadata->nativeAUMinimum();
        const float span = metadata->nativeAUMaximum() - minimum;
        // No row has an empty range; should one appear it maps to 0 rather than
        // dividing by zero.
        if (!(span != 0.0f))
            return 0.0f;
        // Example: min -24, max 24, raw 36 gives 1.25, which the checks below clamp to 1; raw -30
        // gives -0.125, clamped to 0.
        const float normalized = (raw - minimum) / span;
        if (normalized < 0.0f)
            return 0.0f;
        if (normalized > 1.0f)
            return 1.0f;
        return normalized;
    }
    // The stock path does not clamp and divides by the same scale that rawFromNormalized
    // multiplies by.
    return raw / stockScale(parameter);
}

// A parameter the processor knows is read live from the processor and converted to raw. Any other
// global ID falls back to the plain values stored by SetParameter, and any other scope is refused.
OSStatus JuceAU::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                              AudioUnitParameterValue& outValue)
{
    if (scope == kAudioUnitScope_Global && juceFilter != nullptr) {
        if (auto* parameter = getJuceParameterForAUParameterID(id)) {
            outValue = rawFromNormalized(parameter, parameter->getValue());
            return noErr;
        }
    }
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    const auto it = globalElementParameters.find(id);
    if (it == globalElementParameters.end())
        return kAudioUnitErr_InvalidParameter;
    outValue = it->second;
    return noErr;
}

OSStatus JuceAU::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                              AudioUnitParameterValue value, std::uint32_t)
{
    if (scope == kAudioUnitScope_Global && juceFilter != nullptr) {
        if (auto* parameter = getJuceParameterForAUParameterID(id)) {
            // A raw value that is not finite would reach the hosted parameter and
            // then the saved snapshot, which refuses a non-finite value, so the
            // whole saved session would no longer reopen: such a write is refused
            // and the parameter keeps its value.
            if (!std::isfinite(value))
                return kAudioUnitErr_InvalidParameter;
            // Once the raw value is finite, a metadata row always lands within 0..1 because of the
            // clamp in normalizedFromRaw.
            const float normalized = normalizedFromRaw(parameter, value);
            // The conversion divides by a range or a step scale, so a finite raw value can still
            // give a non-finite result; that write is refused as well.
            if (!std::isfinite(normalized))
                return kAudioUnitErr_InvalidParameter;
            // A write that would not change the value returns before the host or any listener is
            // notified.
            if (approximatelyEqualValues(normalized, parameter->getValue()))
                return noErr;
            // The flag is set only for the notifying call and then put back to its previous value
            // rather than cleared, so a write that arrives while it is already set leaves it set.
            const bool wasInside = inParameterChangedCallback;
            inParameterChangedCallback = true;
            parameter->setValueNotifyingHost(normalized);
            inParameterChangedCallback = wasInside;
            return noErr;
        }
    }
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    // Global IDs that name no processor parameter are kept as plain raw values, still refusing
    // anything that is not finite.
    if (!std::isfinite(value))
        return kAudioUnitErr_InvalidParameter;
    globalElementParameters[id] = value;
    return noErr;
}

OSStatus JuceAU::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info)
{
    auto* parameter =
        scope == kAudioUnitScope_Global && juceFilter != nullptr ? getJuceParameterForAUParameterID(id) : nullptr;
    if (parameter == nullptr)
        return kAudioUnitErr_InvalidParameter;

    // Starts from a zeroed record so that every field not set below reads as 0 for the host.
    info = AudioUnitParameterInfo{};
    info.flags = kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable
                 | kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_ValuesHaveStrings
                 | kAudioUnitParameterFlag_IsHighResolution;
    const juce::String name = parameter->getName(1024);
    // A parameter with no name, or one the host may not automate, is flagged as not changeable in
    // real time.
    if (name.isEmpty() || !parameter->isAutomatable())
        info.flags |= kAudioUnitParameterFlag_NonRealTime;
    // Only continuous parameters may be ramped.
    if (!parameter->isDiscrete())
        info.flags |= kAudioUnitParameterFlag_CanRamp;
    if (parameter->isMetaParameter())
        info.flags |= kAudioUnitParameterFlag_IsGlobalMeta;
    // The clump is the innermost group the parameter belongs to.
    if (const auto* group = juceFilter->getParameterTree().getGroupsForParameter(parameter).getLast()) {
        info.flags |= kAudioUnitParameterFlag_HasClump;
        // Clump IDs are hashed and masked to 31 bits in the same way as generated parameter IDs.
        info.clumpID = static_cast<std::uint32_t>(group->getID().hashCode()) & 0x7fffffffu;
    }
    const bool isMeter =
        (static_cast<int>(parameter->getCategory()) & 0xffff0000) == (2 << 16);  // the meter categories
    // A meter is reported read-only, with a logarithmic display and a linear gain unit. Other
    // parameters are generic, or boolean or indexed when discrete.
    if (isMeter) {
        info.flags &= ~kAudioUnitParameterFlag_IsWritable;
        info.flags |= kAudioUnitParameterFlag_MeterReadOnly | kAudioUnitParameterFlag_DisplayLogarithmic;
        info.unit = kAudioUnitParameterUnit_LinearGain;
    } else {
        info.unit = kAudioUnitParameterUnit_Generic;
        if (parameter->isDiscrete())
            info.unit = parameter->isBoolean() ? kAudioUnitParameterUnit_Boolean : kAudioUnitParameterUnit_Indexed;
    }
    info.cfNameString = makeHostString(name.toRawUTF8());
    // This flag tells the host to release the name string it receives.
    info.flags |= kAudioUnitParameterFlag_CFNameRelease;
    // The fixed-size name field receives a copy of the name cut to fit that buffer.
    name.copyToUTF8(info.name, sizeof info.name);
    // The stock range is 0..stockScale, and the default is scaled by the same factor; for a
    // continuous parameter that is simply 0..1.
    info.minValue = 0.0f;
    info.maxValue = stockScale(parameter);
    info.defaultValue = parameter->getDefaultValue() * stockScale(parameter);

    // Metadata replaces the range, the default and any unit chosen above, meter units included.
    // Example: min -24, max 24, normalized default 0.5 gives a raw default of 0.
    if (const auto* metadata = metadataOf(parameter)) {
        info.minValue = metadata->nativeAUMinimum();
        info.maxValue = metadata->nativeAUMaximum();
        info.defaultValue = rawFromNormalized(parameter, parameter->getDefaultValue());
        info.unit = metadata->nativeAUUnit();
    }
    return noErr;
}

OSStatus JuceAU::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement, void* data)
{
    if (scope == kAudioUnitScope_Global) {
        if (id == kAudioUnitProperty_ParameterStringFromValue) {
            auto* record = static_cast<AudioUnitParameterStringFromValue*>(data);
            if (juceFilter != nullptr && record != nullptr) {
                if (auto* parameter = getJuceParameterForAUParameterID(record->inParamID)) {
                    // A null input value means the host wants the text for the parameter's current
                    // value.
                    const float raw = record->inValue != nullptr ? *record->inValue
                                                                 : rawFromNormalized(parameter, parameter->getValue());
                    // A raw value that is not finite has no place in the range (not a
                    // number would reach the instrument's text conversion as its
                    // normalized value); like a write of it, it is refused.
                    if (!std::isfinite(raw))
                        return kAudioUnitErr_InvalidParameter;
                    // Legacy parameters print the raw number itself. Every other parameter turns
                    // the raw value back into normalized and asks the parameter for its own text.
                    const juce::String text = isLegacyParameter(parameter)
                                                  ? juce::String(raw)
                                                  : parameter->getText(normalizedFromRaw(parameter, raw), 0);
                    record->outString = makeHostString(text.toRawUTF8());
                    return noErr;
                }
            }
            return kAudioUnitErr_InvalidParameter;
        }
        if (id == kAudioUnitProperty_ParameterValueFromString) {
            auto* record = static_cast<AudioUnitParameterValueFromString*>(data);
            if (juceFilter != nullptr && record != nullptr && record->inString != nullptr) {
                if (auto* parameter = getJuceParameterForAUParameterID(record->inParamID)) {
                    const juce::String text = juce::String::fromUTF8(record->inString);
                    // The reverse direction: legacy parameters parse the text as a number, and the
                    // others parse it to normalized and then convert that to raw.
                    record->outValue = isLegacyParameter(parameter)
                                           ? text.getFloatValue()
                                           : rawFromNormalized(parameter, parameter->getValueForText(text));
                    return noErr;
                }
            }
            return kAudioUnitErr_InvalidParameter;
        }
        // Reading this property produces the saved state that SaveState writes into the caller's
        // plist.
        if (id == kAudioUnitProperty_ClassInfo) {
            if (data == nullptr)
                return kAudioUnitErr_InvalidPropertyValue;
            // A failed save reaches the host as an error status; nothing is written.
            try {
                return SaveState(*static_cast<PlistValue*>(data));
            } catch (const std::exception&) {
                return kAudioUnitErr_Unexpected;
            }
        }
    }
    return kAudioUnitErr_InvalidProperty;
}

// The nested guard keeps restoringState true for the whole call and clears it on every return path
// and on an exception.
OSStatus JuceAU::RestoreState(const PlistValue& state)
{
    struct RestoringMark
    {
        std::atomic<bool>& flag;
        explicit RestoringMark(std::atomic<bool>& f) : flag(f) { flag = true; }
        ~RestoringMark() { flag = false; }
    } mark(restoringState);

    // The stock restore sees a copy without the per-element data and with the
    // older build's version 1 read as 0.
    PlistValue copy = state;
    // Only a dictionary is changed; any other value reaches the stock restore as given.
    if (copy.isDictionary()) {
        auto& entries = copy.asDictionary();
        entries.erase("data");
        const auto version = entries.find("version");
        if (version != entries.end() && version->second.isInteger()
            && static_cast<std::int32_t>(version->second.asInteger()) == 1)
            version->second = PlistValue::integer(0);
    }
    // The stock restore runs first, and its failure ends the restore before the processor sees any
    // data.
    if (const OSStatus stock = restoreStockState(copy); stock != noErr)
        return stock;

    // A processor without the compatibility interface gets only a non-empty "jucePluginState"; a
    // missing or empty blob still counts as success.
    auto* compatibility = dynamic_cast<NativeStateCompatibility*>(juceFilter.get());
    if (compatibility == nullptr) {
        if (const auto* blob = state.find("jucePluginState");
            blob != nullptr && blob->isData() && !blob->asData().empty())
            juceFilter->setStateInformation(blob->asData().data(), static_cast<int>(blob->asData().size()));
        return noErr;
    }
    // When "SEPRESET" is present it alone decides the result, and any "jucePluginState" in the
    // same state is ignored.
    if (const auto* legacy = state.find("SEPRESET")) {
        if (!legacy->isString())
            return kAudioUnitErr_InvalidPropertyValue;
        const std::string& text = legacy->asString();
        return compatibility->restoreLegacyAUState(text.data(), text.size()) ? noErr
                                                                             : kAudioUnitErr_InvalidPropertyValue;
    }
    // For a processor with the compatibility interface, a state with neither key is refused.
    const auto* blob = state.find("jucePluginState");
    if (blob == nullptr || !blob->isData())
        return kAudioUnitErr_InvalidPropertyValue;
    return compatibility->restoreNativeAUState(blob->asData().data(), blob->asData().size())
               ? noErr
               : kAudioUnitErr_InvalidPropertyValue;
}

}  // namespace vesk::au
