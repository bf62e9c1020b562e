/*
 * Wraps one JuceAU in the plain function table a host uses for a component instance.
 * makeMusicDeviceInstance allocates the instance and hands out the address of its interface. The
 * host calls Open, which builds the wrapper, then fetches each method through Lookup and passes
 * that same pointer back as self, which instanceOf casts back to the instance. Every method goes
 * through guarded, so a missing wrapper or a thrown exception reaches the host as a status. Close
 * deletes the instance and the wrapper with it.
 */
#include "platform/au/AUPlugIn.h"

#include "platform/au/JuceAU.h"

#include <memory>

namespace vesk::au {

namespace {

// The interface comes first so that the host's pointer to it is the instance.
struct MusicDeviceInstance
{
    AudioComponentPlugInInterface plugIn{};
    AudioComponentDescription description{};
    // Null until Open succeeds, and again after a failed Open; guarded answers Uninitialized while
    // it is null.
    std::unique_ptr<JuceAU> unit;
};

MusicDeviceInstance* instanceOf(void* self) { return static_cast<MusicDeviceInstance*>(self); }

// Every failure of an operation reaches the host as a status, never as an
// exception.
template <typename Operation>
OSStatus guarded(void* self, Operation&& operation)
{
    auto* instance = instanceOf(self);
    if (instance == nullptr || instance->unit == nullptr)
        return kAudioUnitErr_Uninitialized;
    try {
        return operation(*instance->unit);
    } catch (...) {
        return kAudioUnitErr_Unexpected;
    }
}

OSStatus open(void* self, void*)
{
    auto* instance = instanceOf(self);
    try {
        // The description copied in makeMusicDeviceInstance is what the wrapper reports; the
        // JuceAU constructor throws when no processor is made, which lands in the catch below.
        instance->unit = std::make_unique<JuceAU>(instance->description);
        return noErr;
    } catch (...) {
        // Drops any wrapper left from an earlier Open, so every later method answers Uninitialized
        // instead of reaching that unit.
        instance->unit.reset();
        return kAudioUnitErr_Unexpected;
    }
}

OSStatus close(void* self)
{
    // Frees the whole instance, interface included, so self must not be used once Close returns.
    delete instanceOf(self);
    return noErr;
}

OSStatus initialize(void* self, double sampleRate, std::uint32_t maximumFrames)
{
    return guarded(self, [&](JuceAU& unit) { return unit.Initialize(sampleRate, maximumFrames); });
}

OSStatus uninitialize(void* self)
{
    return guarded(self, [](JuceAU& unit) {
        unit.Cleanup();
        return noErr;
    });
}

OSStatus getProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data)
{
    return guarded(self, [&](JuceAU& unit) { return unit.GetProperty(id, scope, element, data); });
}

OSStatus setProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                     const void* data)
{
    return guarded(self, [&](JuceAU& unit) { return unit.SetProperty(id, scope, element, data); });
}

OSStatus getParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                      AudioUnitParameterValue* outValue)
{
    // Checked before guarded, so a null destination answers InvalidParameter even on an instance
    // without a wrapper.
    if (outValue == nullptr)
        return kAudioUnitErr_InvalidParameter;
    return guarded(self, [&](JuceAU& unit) { return unit.GetParameter(id, scope, element, *outValue); });
}

OSStatus setParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                      AudioUnitParameterValue value, std::uint32_t bufferOffset)
{
    return guarded(self, [&](JuceAU& unit) { return unit.SetParameter(id, scope, element, value, bufferOffset); });
}

void* lookup(std::int16_t selector)
{
    // Selectors not listed here, such as 3, get null; the host casts each pointer back to the
    // matching AU*Method type before calling it.
    switch (selector) {
    case kAudioUnitInitializeSelect: return reinterpret_cast<void*>(&initialize);
    case kAudioUnitUninitializeSelect: return reinterpret_cast<void*>(&uninitialize);
    case kAudioUnitGetPropertySelect: return reinterpret_cast<void*>(&getProperty);
    case kAudioUnitSetPropertySelect: return reinterpret_cast<void*>(&setProperty);
    case kAudioUnitGetParameterSelect: return reinterpret_cast<void*>(&getParameter);
    case kAudioUnitSetParameterSelect: return reinterpret_cast<void*>(&setParameter);
    default: return nullptr;
    }
}

}  // namespace

AudioComponentDescription shellComponentDescription()
{
    AudioComponentDescription description;
    description.componentType = kAudioUnitType_MusicDevice;
    description.componentSubType = fourCharCode("Ov25");
    description.componentManufacturer = fourCharCode("Vesk");
    return description;
}

AudioComponentPlugInInterface* makeMusicDeviceInstance(const AudioComponentDescription* description)
{
    // It lives until the host calls Close, which deletes it through the returned interface
    // pointer.
    auto* instance = new MusicDeviceInstance();
    instance->plugIn.Open = &open;
    instance->plugIn.Close = &close;
    instance->plugIn.Lookup = &lookup;
    instance->description = description != nullptr ? *description : shellComponentDescription();
    return &instance->plugIn;
}

}  // namespace vesk::au
