#pragma once
// Base classes of an audio module and its pins. A module derives from MpBase2,
// holds its pins as members, registers each with initializePin in its
// constructor, reacts to pin changes in onSetPins and selects its audio routine
// with setSubProcess.

#include "platform/gmpi/Gmpi.h"

#include <atomic>
#include <type_traits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace gmpi {
class MpPluginBase;

class MpPinBase
{
public:
    MpPinBase(PinDirection direction, PinDatatype datatype) : direction_(direction), datatype_(datatype) {}
    virtual ~MpPinBase() = default;
    MpPinBase(const MpPinBase&) = delete;
    MpPinBase& operator=(const MpPinBase&) = delete;

    int getIndex() const noexcept { return index_; }
    PinDirection getDirection() const noexcept { return direction_; }
    PinDatatype getDatatype() const noexcept { return datatype_; }
    // True while onSetPins runs for the time stamp at which this pin changed.
    bool isUpdated() const noexcept { return updated_; }

    // Sends a value on an output pin; blockPosition -1 means the current position.
    void sendPinUpdate(std::int32_t size, const void* data, std::int32_t blockPosition = -1);

protected:
    friend class MpPluginBase;
    friend class MpBase2;
    // Takes a value from the host; returns whether it is well-formed for this pin.
    virtual bool receive(std::int32_t /*size*/, const std::uint8_t* /*data*/) { return false; }
    virtual void setBuffer(float* /*buffer*/) {}
    virtual void setInputStreaming(bool /*streaming*/) {}

    MpPluginBase* plugin_ = nullptr;
    int index_ = -1;
    bool updated_ = false;

private:
    PinDirection direction_;
    PinDatatype datatype_;
};

class AudioInPin : public MpPinBase
{
public:
    AudioInPin() : MpPinBase(PinDirection::In, PinDatatype::Audio) {}
    // The host's samples from the current block position on.
    const float* getBuffer() const noexcept;
    float getValue(int offset = 0) const noexcept { return getBuffer()[offset]; }
    operator float() const noexcept { return getValue(); }
    bool isStreaming() const noexcept { return streaming_; }

private:
    void setBuffer(float* buffer) override { buffer_ = buffer; }
    void setInputStreaming(bool streaming) override { streaming_ = streaming; }
    float* buffer_ = nullptr;
    bool streaming_ = false;
};

class AudioOutPin : public MpPinBase
{
public:
    AudioOutPin() : MpPinBase(PinDirection::Out, PinDatatype::Audio) {}
    // The host's buffer from the current block position on.
    float* getBuffer() const noexcept;
    // Tells the host whether this output changes from blockPosition on (-1: now).
    void setStreaming(bool streaming, int blockPosition = -1);
    bool isStreaming() const noexcept { return streaming_; }

private:
    void setBuffer(float* buffer) override { buffer_ = buffer; }
    float* buffer_ = nullptr;
    bool streaming_ = false;
};

// A control pin carrying one value of type T per event. Direction 0 is input,
// 1 output; the datatype number follows PinDatatype (4 bool, 6 float, 8 int).
template <typename T, int pinDirection, int pinDatatype>
class MpControlPin : public MpPinBase
{
public:
    MpControlPin() : MpPinBase(static_cast<PinDirection>(pinDirection), static_cast<PinDatatype>(pinDatatype)) {}

    T getValue() const noexcept { return value_; }
    operator T() const noexcept { return value_; }

    // Output pins: store and send to the host.
    void setValue(T value, int blockPosition = -1)
    {
        static_assert(pinDirection == 1, "only output pins are written by the module");
        value_ = value;
        sendPinUpdate(static_cast<std::int32_t>(sizeof(T)), &value_, blockPosition);
    }
    MpControlPin& operator=(T value)
    {
        setValue(value);
        return *this;
    }

private:
    bool receive(std::int32_t size, const std::uint8_t* data) override
    {
        if constexpr (sizeof(T) == 1) {
            if (size < 1)
                return false;
            value_ = static_cast<T>(data[0] != 0);
            return true;
        } else {
            if (size != static_cast<std::int32_t>(sizeof(T)))
                return false;
            std::memcpy(&value_, data, sizeof(T));
            return true;
        }
    }
    T value_{};
};

using FloatInPin = MpControlPin<float, 0, 6>;
using IntInPin = MpControlPin<int, 0, 8>;
using BoolInPin = MpControlPin<bool, 0, 4>;
using FloatOutPin = MpControlPin<float, 1, 6>;
using IntOutPin = MpControlPin<int, 1, 8>;

class MidiInPin : public MpPinBase
{
public:
    MidiInPin() : MpPinBase(PinDirection::In, PinDatatype::Midi) {}
};

class MidiOutPin : public MpPinBase
{
public:
    MidiOutPin() : MpPinBase(PinDirection::Out, PinDatatype::Midi) {}
    void send(const unsigned char* data, int size, int blockPosition = -1) { sendPinUpdate(size, data, blockPosition); }
};

// Reference counting, host access and the pin registry.
class MpPluginBase : public IMpPlugin2
{
public:
    MpPluginBase() = default;
    virtual ~MpPluginBase();
    MpPluginBase(const MpPluginBase&) = delete;
    MpPluginBase& operator=(const MpPluginBase&) = delete;

    // IMpUnknown
    std::int32_t queryInterface(InterfaceId iid, void** object) override;
    std::int32_t addRef() override;
    std::int32_t release() override;
    // IMpLegacyInitialization
    std::int32_t setHost(IMpUnknown* host) override;
    // IMpPlugin2
    std::int32_t open() override { return MP_OK; }
    std::int32_t getPinCount() override { return static_cast<std::int32_t>(pins_.size()); }
    std::int32_t getPinInfo(std::int32_t position, PinInfo* info) override;
    std::int32_t setBuffer(std::int32_t pinIndex, float* buffer) override;

    // Binds a pin member to its local index. Called once per pin, in the constructor.
    void initializePin(int pinIndex, MpPinBase& pin);

    IMpHost* getHost() const noexcept { return host_; }
    float getSampleRate() const;
    int getBlockSize() const;
    // Position of the audio routine within the current host block.
    int getBlockPosition() const noexcept { return blockPosition_; }
    // Tells the host the module's latency; skipped when the host has no such interface.
    void reportLatency(int samples);

protected:
    MpPinBase* pinAt(int pinIndex) const noexcept;

    IMpHost* host_ = nullptr;
    IMpProcessorHost* processorHost_ = nullptr;
    std::vector<MpPinBase*> pins_;  // sorted by local index
    int blockPosition_ = 0;

private:
    std::atomic<std::int32_t> refCount_{1};
};

// A module with an audio routine chosen at run time and a sleep request.
class MpBase2 : public MpPluginBase
{
public:
    using SubProcessPtr = void (MpBase2::*)(int sampleFrames);

    void process(std::int32_t count, const MpEvent* events, std::int32_t eventCount) override;

    // Called once per event time stamp after the values, streaming flags and
    // updated flags of that time stamp are in place.
    virtual void onSetPins() {}
    virtual void onMidiMessage(int /*pin*/, const unsigned char* /*midiMessage*/, int /*size*/) {}

    template <typename Module>
    void setSubProcess(void (Module::*routine)(int))
    {
        static_assert(std::is_base_of_v<MpBase2, Module>);
        subProcess_ = static_cast<SubProcessPtr>(routine);
    }
    // true: keep running for one more host block, then ask the host to suspend
    // the module until its next pin event. false: keep running.
    void setSleep(bool sleep);
    void subProcessNothing(int /*sampleFrames*/) {}

private:
    void runStretch(int sampleFrames);

    SubProcessPtr subProcess_ = &MpBase2::subProcessNothing;
    bool sleepRequested_ = false;
    int sleepCountdown_ = 0;
};

}  // namespace gmpi
