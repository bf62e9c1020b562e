#pragma once

// The entry a host reaches through a component's factory function: open, close
// and method lookup of one music-device instance around the wrapper.

#include "platform/au/AUTypes.h"

namespace vesk::au {

struct AudioComponentPlugInInterface
{
    OSStatus (*Open)(void* self, void* componentInstance);
    OSStatus (*Close)(void* self);
    void* (*Lookup)(std::int16_t selector);
    void* reserved;
};

// Method selectors the instance answers through Lookup.
enum : std::int16_t
{
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
};

// Method types returned by Lookup.
using AUInitializeMethod = OSStatus (*)(void* self, double sampleRate, std::uint32_t maximumFrames);
using AUUninitializeMethod = OSStatus (*)(void* self);
using AUGetPropertyMethod = OSStatus (*)(void* self, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void* data);
using AUSetPropertyMethod = OSStatus (*)(void* self, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement,
                                         const void* data);
using AUGetParameterMethod = OSStatus (*)(void* self, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                                          AudioUnitParameterValue* outValue);
using AUSetParameterMethod = OSStatus (*)(void* self, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                                          AudioUnitParameterValue value, std::uint32_t bufferOffset);

// A new music-device instance of the wrapper for the description (the
// component's registration when null); the host opens it, and Close frees it.
AudioComponentPlugInInterface* makeMusicDeviceInstance(const AudioComponentDescription* description);

// The component registration of the shell.
AudioComponentDescription shellComponentDescription();

}  // namespace vesk::au
