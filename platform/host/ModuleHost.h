#pragma once
// A module host for the instrument's module bundle: loads the bundle with
// dlopen, creates modules through the bundle's factory by kind and ID, feeds them
// pin events at sample time stamps, runs them block by block (honouring sleep)
// and records what they send back: output pin values, MIDI, streaming changes
// and latency reports. Tests, tools and benchmarks run modules through it just
// as the instrument engine does.

#include "platform/gmpi/Gmpi.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gmpi_host {
struct HostOptions
{
    float sampleRate = 48000.0f;
    int blockSize = 64;
    // Hosts that do not compensate latency offer no processor-host interface.
    bool offerProcessorHost = true;
    // Hosts without named shared memory refuse every request for it.
    bool offerSharedMemory = true;
};

class Module;

// One loaded bundle. Modules created from it must be destroyed before it.
class Bundle
{
public:
    // Throws std::runtime_error when the file cannot be loaded or exports no factory.
    explicit Bundle(const std::string& path);
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // nullptr when the factory refuses the (kind, id) pair.
    std::unique_ptr<Module> create(int kind, const std::wstring& id, const HostOptions& options = {});
    std::unique_ptr<Module> createAudio(const std::wstring& id, const HostOptions& options = {})
    {
        return create(gmpi::MP_SUB_TYPE_AUDIO, id, options);
    }

    struct Registered
    {
        int kind;
        std::wstring id;
    };
    std::vector<Registered> registered() const;

    // The bundle's factory, for hosts of objects other than audio modules.
    gmpi::IMpFactory& factory() const { return *factory_; }

    // Memory shared by every module of this bundle under a name and rate. The
    // host designates the first caller for a (name, rate) pair to fill it
    // (needsInitialise true). Modules fill it in their open(), which runs inside
    // create(), and create() runs one module at a time even when called from
    // several threads, so every later caller finds it filled. A request larger
    // than the existing block gives nullptr.
    void* sharedMemory(const std::string& name, float sampleRate, int sizeBytes, bool& needsInitialise);

private:
    void* handle_ = nullptr;
    gmpi::IMpFactory* factory_ = nullptr;
    std::map<std::string, std::vector<std::uint8_t>> shared_;
    std::mutex sharedMutex_;
    std::mutex createMutex_;  // orders the modules' open(), and with it their table fills
};

// One module instance as the host sees it.
class Module final : public gmpi::IMpHost, public gmpi::IMpProcessorHost
{
public:
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::vector<gmpi::PinInfo>& pins() const { return pins_; }
    int pinCount() const { return static_cast<int>(pins_.size()); }
    const gmpi::PinInfo* pin(int index) const;
    int blockSize() const { return options_.blockSize; }
    float sampleRate() const { return options_.sampleRate; }

    // The host's buffer of an audio pin (blockSize samples): fill inputs before
    // process, read outputs after it.
    float* buffer(int pinIndex)
    {
        if (pinIndex >= 0 && static_cast<std::size_t>(pinIndex) < buffers_.size())
            if (float* samples = buffers_[static_cast<std::size_t>(pinIndex)]; samples != nullptr)
                return samples;
        refuseBuffer(pinIndex);
    }

    // The audio input `pinIndex` reads `samples` (blockSize of them: another
    // module's output or the host's own signal, alive as long as this module)
    // in place of its own buffer, as a connection does, with no copy each
    // block. The host then leaves that input to its source.
    void shareInput(int pinIndex, float* samples);

    // Events for the next process call, at a sample offset within that block.
    // The queue is bounded, whether the module runs or not, in room allocated
    // when the module is created: a pin value is state, so a value for a pin
    // that already has one pending at the same offset replaces it (the module
    // reads only the last at one time stamp), and past the room for values
    // each pin keeps its latest value only, at the latest offset it was given.
    // MIDI is a stream: messages beyond kMidiRoom in one block (or beyond the
    // room for long payloads) are dropped, and droppedMidi() counts them.
    void setFloat(int pinIndex, float value, int offset = 0);
    void setInt(int pinIndex, std::int32_t value, int offset = 0);
    void setBool(int pinIndex, bool value, int offset = 0);
    void setStreaming(int pinIndex, bool streaming, int offset = 0);
    void sendMidi(int pinIndex, const std::vector<std::uint8_t>& bytes, int offset = 0);

    // Runs one block of count samples (1..blockSize). A sleeping module with no
    // pending event is not called: its audio outputs hold their last sample.
    void process(int count);
    void process() { process(options_.blockSize); }

    bool asleep() const { return asleep_; }
    // Whether the next process call runs the module: not while it sleeps with
    // nothing queued, when its inputs go unread.
    bool runsNext() const noexcept { return !asleep_ || !pending_.empty(); }
    // Samples processed so far (the time stamp base of the records below).
    std::int64_t sampleTime() const { return sampleTime_; }
    std::int64_t processCalls() const { return processCalls_; }

    // A pin value's bytes: short values (every number and MIDI message) are
    // held in place, so that recording them allocates nothing on the audio path.
    class PinBytes
    {
    public:
        void assign(const std::uint8_t* first, const std::uint8_t* last);
        std::size_t size() const noexcept { return size_; }
        bool empty() const noexcept { return size_ == 0; }
        const std::uint8_t* data() const noexcept { return size_ <= kInline ? inline_ : heap_.data(); }
        const std::uint8_t* begin() const noexcept { return data(); }
        const std::uint8_t* end() const noexcept { return data() + size_; }
        std::uint8_t operator[](std::size_t i) const noexcept { return data()[i]; }
        operator std::vector<std::uint8_t>() const { return {begin(), end()}; }
        friend bool operator==(const PinBytes& a, const std::vector<std::uint8_t>& b)
        {
            return std::vector<std::uint8_t>(a) == b;
        }

    private:
        static constexpr std::size_t kInline = 16;
        std::uint8_t inline_[kInline] = {};
        std::size_t size_ = 0;
        std::vector<std::uint8_t> heap_;
    };

    struct PinUpdate
    {
        int pin;
        std::int64_t time;  // absolute sample time
        PinBytes data;
        float asFloat() const;
        std::int32_t asInt() const;
    };
    struct StreamingChange
    {
        int pin;
        std::int64_t time;
        bool streaming;
    };
    // What the module sent, in order. Tests may clear these at will; the host
    // keeps the latest kRecordRoom of each (a module with a MIDI output
    // kMidiRoom more updates), dropping the oldest, so that records nobody
    // clears stay bounded.
    std::vector<PinUpdate> outputUpdates;
    std::vector<StreamingChange> streamingChanges;
    std::vector<int> latencyReports;
    bool outputStreaming(int pinIndex) const;

    // Room of the event queue and of the records, allocated when the module is
    // created: values of one block (beyond one per pin), MIDI messages of one
    // block (for modules with a MIDI input), and the records kept.
    static constexpr std::size_t kValueRoom = 256;
    static constexpr std::size_t kMidiRoom = 4096;
    static constexpr std::size_t kRecordRoom = 256;
    // Bytes per MIDI message of room for payloads longer than an event holds.
    static constexpr std::size_t kLongPayloadBytes = 16;
    // MIDI messages dropped because a block brought more than there is room for.
    std::int64_t droppedMidi() const noexcept { return droppedMidi_; }

    gmpi::IMpPlugin2* plugin() const { return plugin_; }

    // IMpUnknown
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override;
    std::int32_t addRef() override { return 1; }
    std::int32_t release() override { return 1; }
    // IMpHost
    float getSampleRate() override { return options_.sampleRate; }
    std::int32_t getBlockSize() override { return options_.blockSize; }
    std::int32_t setPinStreaming(std::int32_t pinIndex, bool streaming, std::int32_t blockPosition) override;
    std::int32_t setPin(std::int32_t pinIndex, std::int32_t blockPosition, std::int32_t size,
                        const void* data) override;
    std::int32_t sleep() override;
    std::int32_t allocateSharedMemory(const char* name, void** memory, float sampleRate, std::int32_t sizeBytes,
                                      std::int32_t* needsInitialise) override;
    // IMpProcessorHost
    std::int32_t reportLatency(std::int32_t samples) override;

private:
    friend class Bundle;
    Module(Bundle& bundle, const HostOptions& options);
    bool attach(gmpi::IMpPlugin2* plugin);
    void queue(gmpi::EventType type, int pinIndex, int offset, const void* data, int size);
    void queueMidi(int pinIndex, int offset, const std::uint8_t* data, int size);
    // Merges every pin's pending values into its latest one, to make room.
    void keepLatestValues();
    std::int32_t* latestValue(const gmpi::MpEvent& event);
    template <class Record>
    static void record(std::vector<Record>& records, std::size_t room, std::size_t& oldest, Record entry);
    // Puts each full record back in order, oldest entry first.
    void settleRecords();
    [[noreturn]] static void refuseBuffer(int pinIndex);

    Bundle& bundle_;
    HostOptions options_;
    gmpi::IMpPlugin2* plugin_ = nullptr;
    std::vector<gmpi::PinInfo> pins_;
    // Every audio pin's buffer in one block of memory, so that a voice's
    // signals lie together; found by pin index (null for pins without audio).
    std::vector<float> samples_;
    std::vector<float*> buffers_;
    std::vector<float*> audioOutputs_;         // the audio output buffers, for the per-block hold
    std::vector<char> outputStreaming_;        // by pin index
    std::vector<gmpi::MpEvent> pending_;       // handed to the module as they stand once in time order
    std::vector<gmpi::MpEvent> orderScratch_;  // room for putting pending_ into time order
    std::vector<std::uint8_t> payloads_;       // long MIDI payloads of the pending events
    // By pin index and kind (value, streaming): the pending event holding the
    // pin's latest value, or -1.
    std::vector<std::int32_t> latestValue_;
    std::size_t valueRoom_ = 0, midiRoom_ = 0, updateRoom_ = 0;
    // Of each full record, the oldest entry, which the next one replaces (0
    // whenever the module is not running).
    std::size_t oldestUpdate_ = 0, oldestStreaming_ = 0, oldestLatency_ = 0;
    std::size_t pendingMidi_ = 0;  // of pending_, the rest being values
    std::int64_t droppedMidi_ = 0;
    bool asleep_ = false;
    bool outputsHeld_ = false;  // asleep, with every audio output holding its last sample
    bool sleepRequested_ = false;
    std::int64_t sampleTime_ = 0;
    std::int64_t processCalls_ = 0;
};

}  // namespace gmpi_host
