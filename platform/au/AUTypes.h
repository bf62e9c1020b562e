#pragma once

// The Audio Unit side of the shell, as far as the shell needs it: identities,
// parameter records, property and scope codes and the status values it answers
// with. Written for this shell; the numeric codes are those the AU hosts use.

#include <cstdint>

namespace vesk::au {

using OSStatus = std::int32_t;
using AudioUnitParameterID = std::uint32_t;
using AudioUnitScope = std::uint32_t;
using AudioUnitElement = std::uint32_t;
using AudioUnitPropertyID = std::uint32_t;
using AudioUnitParameterValue = float;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
inline constexpr OSStatus kAudioUnitErr_FailedInitialization = -10875;
inline constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
// What the dispatch answers when an operation throws.
inline constexpr OSStatus kAudioUnitErr_Unexpected = -1;

inline constexpr AudioUnitScope kAudioUnitScope_Global = 0;
inline constexpr AudioUnitScope kAudioUnitScope_Input = 1;
inline constexpr AudioUnitScope kAudioUnitScope_Output = 2;

inline constexpr AudioUnitPropertyID kAudioUnitProperty_ClassInfo = 0;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterList = 3;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterInfo = 4;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterValueStrings = 16;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterStringFromValue = 33;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterValueFromString = 38;

// Parameter units.
inline constexpr std::uint32_t kAudioUnitParameterUnit_Generic = 0;
inline constexpr std::uint32_t kAudioUnitParameterUnit_Indexed = 1;
inline constexpr std::uint32_t kAudioUnitParameterUnit_Boolean = 2;
inline constexpr std::uint32_t kAudioUnitParameterUnit_LinearGain = 14;

// Parameter flags.
inline constexpr std::uint32_t kAudioUnitParameterFlag_CFNameRelease = 1u << 4;
inline constexpr std::uint32_t kAudioUnitParameterFlag_MeterReadOnly = 1u << 15;
inline constexpr std::uint32_t kAudioUnitParameterFlag_DisplayLogarithmic = 1u << 22;
inline constexpr std::uint32_t kAudioUnitParameterFlag_IsHighResolution = 1u << 23;
inline constexpr std::uint32_t kAudioUnitParameterFlag_NonRealTime = 1u << 24;
inline constexpr std::uint32_t kAudioUnitParameterFlag_CanRamp = 1u << 25;
inline constexpr std::uint32_t kAudioUnitParameterFlag_IsGlobalMeta = 1u << 28;
inline constexpr std::uint32_t kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21;
inline constexpr std::uint32_t kAudioUnitParameterFlag_HasClump = 1u << 20;
inline constexpr std::uint32_t kAudioUnitParameterFlag_HasCFNameString = 1u << 27;
inline constexpr std::uint32_t kAudioUnitParameterFlag_IsReadable = 1u << 30;
inline constexpr std::uint32_t kAudioUnitParameterFlag_IsWritable = 1u << 31;

// Four-character codes of the component description.
constexpr std::uint32_t fourCharCode(const char (&code)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24)
           | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16)
           | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8)
           | static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

struct AudioComponentDescription
{
    std::uint32_t componentType = 0;
    std::uint32_t componentSubType = 0;
    std::uint32_t componentManufacturer = 0;
    std::uint32_t componentFlags = 0;
    std::uint32_t componentFlagsMask = 0;
};

inline constexpr std::uint32_t kAudioUnitType_MusicDevice = fourCharCode("aumu");

// A name handed to the host as its own string object; the host owns it.
struct HostString
{
    char* utf8 = nullptr;
};

struct AudioUnitParameterInfo
{
    char name[52] = {};
    HostString unitName;
    std::uint32_t clumpID = 0;
    HostString cfNameString;
    std::uint32_t unit = kAudioUnitParameterUnit_Generic;
    AudioUnitParameterValue minValue = 0;
    AudioUnitParameterValue maxValue = 0;
    AudioUnitParameterValue defaultValue = 0;
    std::uint32_t flags = 0;
};

// Record of the two conversion properties (string from value, value from string).
struct AudioUnitParameterStringFromValue
{
    AudioUnitParameterID inParamID = 0;
    const AudioUnitParameterValue* inValue = nullptr;
    HostString outString;
};

struct AudioUnitParameterValueFromString
{
    AudioUnitParameterID inParamID = 0;
    const char* inString = nullptr;
    AudioUnitParameterValue outValue = 0;
};

// Releases a string given to the host.
void releaseHostString(HostString& text);
HostString makeHostString(const char* utf8);

}  // namespace vesk::au
