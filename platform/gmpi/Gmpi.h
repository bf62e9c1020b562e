#pragma once
// The binary interface between the module bundle and a module host: reference-
// counted interfaces, pin descriptions, the event list handed to a module with
// each block, and the factory the bundle exports. Both sides compile this file.

#include <cstdint>

namespace gmpi {
using InterfaceId = std::int32_t;

enum ReturnCode : std::int32_t
{
    MP_OK = 0,
    MP_FAIL = 1,
    MP_UNHANDLED = -1,
    MP_NOSUPPORT = -2,
};

// Interface identifiers answered by queryInterface.
inline constexpr InterfaceId MP_IID_UNKNOWN = 0x100;
inline constexpr InterfaceId MP_IID_PLUGIN2 = 0x101;
inline constexpr InterfaceId MP_IID_LEGACY_INITIALIZATION = 0x102;
inline constexpr InterfaceId MP_IID_HOST = 0x201;
inline constexpr InterfaceId MP_IID_PROCESSOR_HOST = 0x202;
inline constexpr InterfaceId MP_IID_FACTORY = 0x301;

// Kinds of object a bundle registers.
enum PluginKind : std::int32_t
{
    MP_SUB_TYPE_AUDIO = 0,
    MP_SUB_TYPE_GUI = 2,
    MP_SUB_TYPE_CONTROLLER = 4,
};

enum class PinDirection : std::int32_t
{
    In = 0,
    Out = 1,
};

enum class PinDatatype : std::int32_t
{
    Midi = 2,
    Bool = 4,
    Audio = 5,
    Float32 = 6,
    Int32 = 8,
};

struct PinInfo
{
    std::int32_t index = -1;
    PinDirection direction = PinDirection::In;
    PinDatatype datatype = PinDatatype::Audio;
};

enum class EventType : std::int32_t
{
    PinSet = 100,             // a new value on a control input pin
    PinStreamingStart = 101,  // an audio input starts changing
    PinStreamingStop = 102,   // an audio input holds a constant value
    Midi = 103,               // MIDI bytes on a MIDI input pin
};

// One event of a block. Events arrive sorted by time stamp; a payload of up to
// eight bytes travels inline, a longer one through extraData, which stays valid
// for the duration of the process call only.
struct MpEvent
{
    std::int32_t timeDelta = 0;  // sample offset within the block
    EventType eventType = EventType::PinSet;
    std::int32_t pinIndex = 0;
    std::int32_t size = 0;
    std::uint8_t inlineData[8] = {};
    const std::uint8_t* extraData = nullptr;

    const std::uint8_t* data() const noexcept { return size <= 8 ? inlineData : extraData; }
};

class IMpUnknown
{
public:
    virtual std::int32_t queryInterface(InterfaceId iid, void** object) = 0;
    virtual std::int32_t addRef() = 0;
    virtual std::int32_t release() = 0;

protected:
    ~IMpUnknown() = default;
};

// Hands an object created by the factory its host.
class IMpLegacyInitialization : public IMpUnknown
{
public:
    virtual std::int32_t setHost(IMpUnknown* host) = 0;

protected:
    ~IMpLegacyInitialization() = default;
};

// An audio module as its host drives it.
class IMpPlugin2 : public IMpLegacyInitialization
{
public:
    virtual std::int32_t open() = 0;
    virtual std::int32_t getPinCount() = 0;
    // Pins in increasing local index; position runs from 0 to getPinCount() - 1.
    virtual std::int32_t getPinInfo(std::int32_t position, PinInfo* info) = 0;
    // The host's buffer of an audio pin, at least one block long.
    virtual std::int32_t setBuffer(std::int32_t pinIndex, float* buffer) = 0;
    virtual void process(std::int32_t count, const MpEvent* events, std::int32_t eventCount) = 0;

protected:
    ~IMpPlugin2() = default;
};

// What a host offers every module.
class IMpHost : public IMpUnknown
{
public:
    virtual float getSampleRate() = 0;
    virtual std::int32_t getBlockSize() = 0;
    // blockPosition is the sample offset within the current block.
    virtual std::int32_t setPinStreaming(std::int32_t pinIndex, bool streaming, std::int32_t blockPosition) = 0;
    // A value on a control output pin, or MIDI bytes on a MIDI output pin.
    virtual std::int32_t setPin(std::int32_t pinIndex, std::int32_t blockPosition, std::int32_t size,
                                const void* data) = 0;
    // The module has nothing to do until its next pin event.
    virtual std::int32_t sleep() = 0;
    // Memory shared by every module of the host under one name and rate. needsInitialise
    // is set for the one caller that must fill it.
    virtual std::int32_t allocateSharedMemory(const char* name, void** memory, float sampleRate, std::int32_t sizeBytes,
                                              std::int32_t* needsInitialise) = 0;

protected:
    ~IMpHost() = default;
};

// Offered by hosts that compensate module latency.
class IMpProcessorHost : public IMpUnknown
{
public:
    virtual std::int32_t reportLatency(std::int32_t samples) = 0;

protected:
    ~IMpProcessorHost() = default;
};

class IMpFactory : public IMpUnknown
{
public:
    // Creates the object registered under (kind, id), hands it the host and returns
    // it with one reference. Unknown pairs and failing constructors give MP_FAIL.
    virtual std::int32_t createInstance(std::int32_t kind, const wchar_t* id, IMpUnknown* host, void** object) = 0;
    virtual std::int32_t getPluginCount() = 0;
    virtual std::int32_t getPluginInfo(std::int32_t position, std::int32_t* kind, const wchar_t** id) = 0;

protected:
    ~IMpFactory() = default;
};

// Signature of the bundle's exported entry point.
using GetFactoryFunction = std::int32_t (*)(void** factory);
inline constexpr const char* kGetFactorySymbol = "MP_GetFactory";

}  // namespace gmpi
