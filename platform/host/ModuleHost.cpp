/*
 * Loads a module bundle with dlopen, lists and creates the modules it registers, and acts as each
 * created module's host. Bundle owns the library handle, the factory and shared memory blocks.
 * Module wraps one plugin instance: it gives the plugin audio buffers and queues pin values and
 * MIDI into a list with fixed room, which process() sorts by time, hands to the plugin and clears.
 * What the plugin sends back (pin values, streaming changes, latency) lands in bounded records
 * that keep the newest entries. Bundle::create returns a module only after attach has opened the
 * plugin and queued every input's starting value.
 */
#include "platform/host/ModuleHost.h"

#include "platform/host/TimeOrder.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace gmpi_host {
Bundle::Bundle(const std::string& path)
{
    // RTLD_NOW resolves every symbol at load, so a missing one fails here and not during audio;
    // RTLD_LOCAL keeps the bundle's symbols from resolving other libraries' references.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = ::dlerror();
        throw std::runtime_error("The module bundle \"" + path
                                 + "\" could not be loaded: " + (why != nullptr ? why : "unknown reason") + ".");
    }
    auto getFactory = reinterpret_cast<gmpi::GetFactoryFunction>(::dlsym(handle_, gmpi::kGetFactorySymbol));
    void* factory = nullptr;
    // The handle is closed before throwing because a constructor that throws never runs the
    // destructor.
    if (getFactory == nullptr || getFactory(&factory) != gmpi::MP_OK || factory == nullptr) {
        ::dlclose(handle_);
        throw std::runtime_error("The module bundle \"" + path + "\" has no module factory.");
    }
    factory_ = static_cast<gmpi::IMpFactory*>(factory);
}

Bundle::~Bundle()
{
    if (handle_ != nullptr)
        ::dlclose(handle_);
}

std::unique_ptr<Module> Bundle::create(int kind, const std::wstring& id, const HostOptions& options)
{
    // Serializes creation, so modules can be made from several threads through one factory.
    const std::lock_guard<std::mutex> lock(createMutex_);
    // The module exists before the instance so that the factory can be handed it as the host.
    std::unique_ptr<Module> module(new Module(*this, options));
    void* object = nullptr;
    if (factory_->createInstance(kind, id.c_str(), static_cast<gmpi::IMpHost*>(module.get()), &object) != gmpi::MP_OK
        || object == nullptr)
        return nullptr;
    auto* unknown = static_cast<gmpi::IMpUnknown*>(object);
    void* plugin = nullptr;
    const bool isPlugin = unknown->queryInterface(gmpi::MP_IID_PLUGIN2, &plugin) == gmpi::MP_OK && plugin != nullptr;
    // This drops the reference createInstance gave. The module keeps the plugin pointer from
    // queryInterface and releases it in its destructor, including when attach fails, since attach
    // stores it first.
    unknown->release();
    if (!isPlugin || !module->attach(static_cast<gmpi::IMpPlugin2*>(plugin)))
        return nullptr;
    return module;
}

std::vector<Bundle::Registered> Bundle::registered() const
{
    std::vector<Registered> list;
    const int count = factory_->getPluginCount();
    for (int i = 0; i < count; ++i) {
        std::int32_t kind = 0;
        const wchar_t* id = nullptr;
        // Entries whose info cannot be read, or that have no id, are left out of the list.
        if (factory_->getPluginInfo(i, &kind, &id) == gmpi::MP_OK && id != nullptr)
            list.push_back({kind, id});
    }
    return list;
}

void* Bundle::sharedMemory(const std::string& name, float sampleRate, int sizeBytes, bool& needsInitialise)
{
    // The sample rate is part of the key, so one name at 44100 and at 48000 gets two separate
    // blocks.
    const std::string key = name + "@" + std::to_string(sampleRate);
    const std::lock_guard<std::mutex> lock(sharedMutex_);
    auto found = shared_.find(key);
    needsInitialise = found == shared_.end();
    if (needsInitialise)
        found = shared_.emplace(key, std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(sizeBytes, 0)))).first;
    else if (found->second.size() < static_cast<std::size_t>(std::max(sizeBytes, 0)))
        return nullptr;
    return found->second.data();
}

Module::Module(Bundle& bundle, const HostOptions& options) : bundle_(bundle), options_(options)
{
    // A block of at least one sample keeps the clamp in process() valid and the last sample of
    // each buffer, samples[block - 1], addressable.
    options_.blockSize = std::max(options_.blockSize, 1);
}

Module::~Module()
{
    if (plugin_ != nullptr)
        plugin_->release();
}

bool Module::attach(gmpi::IMpPlugin2* plugin)
{
    // Stored before any check so that the destructor releases the plugin even when attach answers
    // false.
    plugin_ = plugin;
    const int count = plugin_->getPinCount();
    for (int i = 0; i < count; ++i) {
        gmpi::PinInfo info;
        // A pin whose info fails, or whose index is negative, fails the whole module.
        if (plugin_->getPinInfo(i, &info) != gmpi::MP_OK || info.index < 0)
            return false;
        pins_.push_back(info);
    }
    // Buffers and streaming flags by pin index, found without a search on
    // every block.
    std::size_t slots = 0;
    for (const gmpi::PinInfo& info : pins_)
        slots = std::max(slots, static_cast<std::size_t>(info.index) + 1);
    buffers_.assign(slots, nullptr);
    outputStreaming_.assign(slots, 0);
    const auto block = static_cast<std::size_t>(options_.blockSize);
    std::size_t audioPins = 0;
    for (const gmpi::PinInfo& info : pins_)
        if (info.datatype == gmpi::PinDatatype::Audio)
            ++audioPins;
    samples_.assign(audioPins * block, 0.0f);
    float* next = samples_.data();
    for (const gmpi::PinInfo& info : pins_)
        if (info.datatype == gmpi::PinDatatype::Audio) {
            float*& samples = buffers_[static_cast<std::size_t>(info.index)];
            // Two audio pins with one index share one buffer and one block of samples_.
            if (samples == nullptr) {
                samples = next;
                next += block;
            }
            plugin_->setBuffer(info.index, samples);
            if (info.direction == gmpi::PinDirection::Out)
                audioOutputs_.push_back(samples);
        }
    // Room for what a block brings and sends, taken now, so that the audio path
    // never grows these lists: a value per pin and kind besides the block's
    // own, MIDI only where the module takes or sends it.
    bool midiIn = false, midiOut = false;
    for (const gmpi::PinInfo& info : pins_)
        if (info.datatype == gmpi::PinDatatype::Midi)
            (info.direction == gmpi::PinDirection::In ? midiIn : midiOut) = true;
    // Two entries per pin slot: the latest pin value and the latest streaming change.
    latestValue_.assign(2 * slots, -1);
    // The room fits kValueRoom values plus one latest entry for every slot, so compacting to the
    // latest values always frees room.
    valueRoom_ = kValueRoom + latestValue_.size();
    // A module without a MIDI input gets no MIDI room, so queueMidi drops everything sent to it.
    midiRoom_ = midiIn ? kMidiRoom : 0;
    updateRoom_ = kRecordRoom + (midiOut ? kMidiRoom : 0);
    pending_.reserve(valueRoom_ + midiRoom_);
    // The scratch for the time sort is as large as the whole pending list can grow, so sorting
    // never allocates.
    orderScratch_.resize(valueRoom_ + midiRoom_);
    payloads_.reserve(midiRoom_ * kLongPayloadBytes);
    outputUpdates.reserve(updateRoom_);
    streamingChanges.reserve(kRecordRoom);
    latencyReports.reserve(kRecordRoom);
    const bool opened = plugin_->open() == gmpi::MP_OK;
    // open may already have sent pin values, so the records are put in order before anyone reads
    // them.
    settleRecords();
    if (!opened)
        return false;

    // The first block brings every input's starting state, so that the module's
    // first onSetPins sees all of them at once.
    for (const gmpi::PinInfo& info : pins_) {
        if (info.direction != gmpi::PinDirection::In)
            continue;
        switch (info.datatype) {
        case gmpi::PinDatatype::Audio: setStreaming(info.index, false); break;
        case gmpi::PinDatatype::Float32: setFloat(info.index, 0.0f); break;
        case gmpi::PinDatatype::Int32: setInt(info.index, 0); break;
        case gmpi::PinDatatype::Bool: setBool(info.index, false); break;
        case gmpi::PinDatatype::Midi: break;
        }
    }
    return true;
}

void Module::shareInput(int pinIndex, float* samples)
{
    const gmpi::PinInfo* info = pin(pinIndex);
    if (info == nullptr || info->datatype != gmpi::PinDatatype::Audio || info->direction != gmpi::PinDirection::In
        || samples == nullptr)
        throw std::runtime_error("Pin " + std::to_string(pinIndex) + " of this module is not an audio input.");
    // From here the module reads this input from the caller's memory, which must stay valid and
    // hold a full block for as long as the module runs.
    buffers_[static_cast<std::size_t>(pinIndex)] = samples;
    plugin_->setBuffer(pinIndex, samples);
}

const gmpi::PinInfo* Module::pin(int index) const
{
    for (const gmpi::PinInfo& info : pins_)
        if (info.index == index)
            return &info;
    return nullptr;
}

void Module::refuseBuffer(int pinIndex)
{
    throw std::runtime_error("Pin " + std::to_string(pinIndex) + " of this module is not an audio pin.");
}

std::int32_t* Module::latestValue(const gmpi::MpEvent& event)
{
    // Out-of-range pins get no entry, so their values are queued without being merged.
    if (event.pinIndex < 0 || 2 * static_cast<std::size_t>(event.pinIndex) >= latestValue_.size())
        return nullptr;
    // Pin 3's value uses entry 6 and its streaming change entry 7.
    const std::size_t kind = event.eventType == gmpi::EventType::PinSet ? 0 : 1;
    return &latestValue_[2 * static_cast<std::size_t>(event.pinIndex) + kind];
}

void Module::queue(gmpi::EventType type, int pinIndex, int offset, const void* data, int size)
{
    gmpi::MpEvent event;
    event.timeDelta = offset;
    event.eventType = type;
    event.pinIndex = pinIndex;
    event.size = size;
    if (size > 0 && data != nullptr)
        std::memcpy(event.inlineData, data, std::min(static_cast<std::size_t>(size), sizeof event.inlineData));
    std::int32_t* latest = latestValue(event);
    if (latest != nullptr && *latest >= 0) {
        // At one time stamp a module reads only a pin's last value.
        gmpi::MpEvent& pending = pending_[static_cast<std::size_t>(*latest)];
        // A second value for the same pin and kind at the same offset replaces the first in place.
        if (pending.timeDelta == offset) {
            pending = event;
            return;
        }
    }
    // Only values count against this room; MIDI has its own.
    if (pending_.size() - pendingMidi_ == valueRoom_) {
        keepLatestValues();
        if (latest != nullptr && *latest >= 0) {
            gmpi::MpEvent& pending = pending_[static_cast<std::size_t>(*latest)];
            // When the room is full, a pin's pending value takes the new one at the later of the
            // two offsets: a value pending at offset 10, replaced at offset 4, stays at 10, so it
            // is not placed before values the module was to read first.
            event.timeDelta = std::max(pending.timeDelta, offset);
            pending = event;
            return;
        }
        if (pending_.size() - pendingMidi_ == valueRoom_)
            return;  // only values for pins the module does not have fill it
    }
    if (latest != nullptr)
        *latest = static_cast<std::int32_t>(pending_.size());
    pending_.push_back(event);
}

void Module::keepLatestValues()
{
    // A value that a later one of its pin replaces goes; the later one takes
    // the later of the two offsets, so that it still arrives last.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const gmpi::MpEvent pending = pending_[i];
        // MIDI and values for unknown pins are always kept.
        std::int32_t* latest = pending.eventType == gmpi::EventType::Midi ? nullptr : latestValue(pending);
        if (latest != nullptr && *latest != static_cast<std::int32_t>(i)) {
            gmpi::MpEvent& newer = pending_[static_cast<std::size_t>(*latest)];
            // Pin 1 set at offset 20 and then at offset 5 becomes one event with the second value
            // at offset 20.
            newer.timeDelta = std::max(newer.timeDelta, pending.timeDelta);
            continue;
        }
        if (latest != nullptr)
            *latest = static_cast<std::int32_t>(kept);
        pending_[kept++] = pending;
    }
    pending_.resize(kept);
}

void Module::queueMidi(int pinIndex, int offset, const std::uint8_t* data, int size)
{
    const auto bytes = static_cast<std::size_t>(std::max(size, 0));
    const bool fitsInline = bytes <= sizeof(gmpi::MpEvent::inlineData);
    // A message is dropped, and counted, when the MIDI room is full or a long payload would
    // outgrow the reserved bytes.
    if (pendingMidi_ == midiRoom_ || (!fitsInline && payloads_.size() + bytes > midiRoom_ * kLongPayloadBytes)) {
        ++droppedMidi_;
        return;
    }
    gmpi::MpEvent event;
    event.timeDelta = offset;
    event.eventType = gmpi::EventType::Midi;
    event.pinIndex = pinIndex;
    event.size = static_cast<std::int32_t>(bytes);
    if (bytes > 0 && fitsInline)
        std::memcpy(event.inlineData, data, bytes);
    else if (bytes > 0) {
        // Within the room reserved, payloads_ never moves before the block ends.
        event.extraData = payloads_.data() + payloads_.size();
        // The check above keeps payloads_ within its reserved capacity, so this insert never moves
        // earlier payloads that events already point into.
        payloads_.insert(payloads_.end(), data, data + bytes);
    }
    pending_.push_back(event);
    ++pendingMidi_;
}

void Module::setFloat(int pinIndex, float value, int offset)
{
    queue(gmpi::EventType::PinSet, pinIndex, offset, &value, sizeof value);
}

void Module::setInt(int pinIndex, std::int32_t value, int offset)
{
    queue(gmpi::EventType::PinSet, pinIndex, offset, &value, sizeof value);
}

void Module::setBool(int pinIndex, bool value, int offset)
{
    const std::uint8_t byte = value ? 1 : 0;
    // Bools go to the module as one byte, 0 or 1.
    queue(gmpi::EventType::PinSet, pinIndex, offset, &byte, 1);
}

void Module::setStreaming(int pinIndex, bool streaming, int offset)
{
    queue(streaming ? gmpi::EventType::PinStreamingStart : gmpi::EventType::PinStreamingStop, pinIndex, offset, nullptr,
          0);
}

void Module::sendMidi(int pinIndex, const std::vector<std::uint8_t>& bytes, int offset)
{
    queueMidi(pinIndex, offset, bytes.data(), static_cast<int>(bytes.size()));
}

void Module::process(int count)
{
    count = std::clamp(count, 1, options_.blockSize);
    // Any pending event wakes a sleeping module; without one the module is not called at all.
    if (asleep_ && pending_.empty()) {
        // A suspended module's outputs hold their last sample: filled once,
        // they stay so until it runs again (only the module writes them).
        if (!outputsHeld_) {
            const auto block = static_cast<std::size_t>(options_.blockSize);
            for (float* samples : audioOutputs_)
                std::fill(samples, samples + block, samples[block - 1]);
            outputsHeld_ = true;
        }
        sampleTime_ += count;
        return;
    }
    asleep_ = false;
    outputsHeld_ = false;
    sleepRequested_ = false;

    // Into time order, keeping the order of equal time stamps.
    putInTimeOrder(std::span<gmpi::MpEvent>(pending_), std::span<gmpi::MpEvent>(orderScratch_),
                   [](const gmpi::MpEvent& a, const gmpi::MpEvent& b) { return a.timeDelta < b.timeDelta; });
    for (gmpi::MpEvent& event : pending_) {
        // Offsets outside the block are pinned to its ends: with count 64, offset 100 is delivered
        // at 63 and -5 at 0.
        event.timeDelta = std::clamp(event.timeDelta, 0, count - 1);
        if (event.eventType != gmpi::EventType::Midi)
            if (std::int32_t* latest = latestValue(event))
                *latest = -1;
    }

    ++processCalls_;
    plugin_->process(count, pending_.data(), static_cast<std::int32_t>(pending_.size()));
    // What the plugin sent during process is put in order before callers read the records.
    settleRecords();
    pending_.clear();
    payloads_.clear();
    pendingMidi_ = 0;

    // Keep the last sample where the whole buffer is read while suspended.
    if (count < options_.blockSize)
        for (float* samples : audioOutputs_)
            std::fill(samples + count, samples + options_.blockSize, samples[count - 1]);
    sampleTime_ += count;
    // A sleep request takes effect only after the block that made it.
    if (sleepRequested_)
        asleep_ = true;
}

template <class Record>
void Module::record(std::vector<Record>& records, std::size_t room, std::size_t& oldest, Record entry)
{
    // Past its room a record keeps the latest entries: the new one takes the
    // oldest one's place, and settleRecords puts them back in order once the
    // call that sent them ends (a module that sends more than the room in one
    // block costs one pass over the record, not one per entry).
    if (room == 0)
        return;
    if (records.size() < room) {
        records.push_back(std::move(entry));
        return;
    }
    if (oldest >= records.size())
        oldest = 0;
    // With room 4 holding A, B, C and D, a new entry E gives E, B, C, D with oldest at 1; settling
    // turns that into B, C, D, E.
    records[oldest] = std::move(entry);
    oldest = (oldest + 1) % records.size();
}

void Module::settleRecords()
{
    auto settle = [](auto& records, std::size_t& oldest) {
        if (oldest > 0 && oldest < records.size())
            std::rotate(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(oldest), records.end());
        oldest = 0;
    };
    settle(outputUpdates, oldestUpdate_);
    settle(streamingChanges, oldestStreaming_);
    settle(latencyReports, oldestLatency_);
}

bool Module::outputStreaming(int pinIndex) const
{
    return pinIndex >= 0 && static_cast<std::size_t>(pinIndex) < outputStreaming_.size()
           && outputStreaming_[static_cast<std::size_t>(pinIndex)] != 0;
}

void Module::PinBytes::assign(const std::uint8_t* first, const std::uint8_t* last)
{
    size_ = static_cast<std::size_t>(last - first);
    // Payloads up to kInline bytes are stored inline; larger ones go to heap_.
    if (size_ <= kInline)
        std::copy(first, last, inline_);
    else
        heap_.assign(first, last);
}

float Module::PinUpdate::asFloat() const
{
    float value = 0.0f;
    // Any size other than the value's own gives 0.
    if (data.size() == sizeof value)
        std::memcpy(&value, data.data(), sizeof value);
    return value;
}

std::int32_t Module::PinUpdate::asInt() const
{
    std::int32_t value = 0;
    if (data.size() == sizeof value)
        std::memcpy(&value, data.data(), sizeof value);
    return value;
}

std::int32_t Module::queryInterface(gmpi::InterfaceId iid, void** object)
{
    if (object == nullptr)
        return gmpi::MP_FAIL;
    // The unknown and host ids both hand out the same IMpHost pointer.
    if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_HOST) {
        *object = static_cast<gmpi::IMpHost*>(this);
        return gmpi::MP_OK;
    }
    // The processor host is offered only when the options enable it; otherwise the caller gets
    // null and MP_NOSUPPORT.
    if (iid == gmpi::MP_IID_PROCESSOR_HOST && options_.offerProcessorHost) {
        *object = static_cast<gmpi::IMpProcessorHost*>(this);
        return gmpi::MP_OK;
    }
    *object = nullptr;
    return gmpi::MP_NOSUPPORT;
}

std::int32_t Module::setPinStreaming(std::int32_t pinIndex, bool streaming, std::int32_t blockPosition)
{
    // The flag is kept only for pins that have a slot, but every change is recorded.
    if (pinIndex >= 0 && static_cast<std::size_t>(pinIndex) < outputStreaming_.size())
        outputStreaming_[static_cast<std::size_t>(pinIndex)] = streaming ? 1 : 0;
    // sampleTime_ advances only after a block, so block start plus position gives an absolute
    // sample time.
    record(streamingChanges, kRecordRoom, oldestStreaming_, {pinIndex, sampleTime_ + blockPosition, streaming});
    return gmpi::MP_OK;
}

std::int32_t Module::setPin(std::int32_t pinIndex, std::int32_t blockPosition, std::int32_t size, const void* data)
{
    PinUpdate update{pinIndex, sampleTime_ + blockPosition, {}};
    if (size > 0 && data != nullptr)
        update.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    record(outputUpdates, updateRoom_, oldestUpdate_, std::move(update));
    return gmpi::MP_OK;
}

std::int32_t Module::sleep()
{
    // Only a flag; process() puts the module to sleep when the block ends.
    sleepRequested_ = true;
    return gmpi::MP_OK;
}

std::int32_t Module::allocateSharedMemory(const char* name, void** memory, float sampleRate, std::int32_t sizeBytes,
                                          std::int32_t* needsInitialise)
{
    if (name == nullptr || memory == nullptr)
        return gmpi::MP_FAIL;
    if (!options_.offerSharedMemory) {
        *memory = nullptr;
        return gmpi::MP_NOSUPPORT;
    }
    bool fill = false;
    *memory = bundle_.sharedMemory(name, sampleRate, sizeBytes, fill);
    if (needsInitialise != nullptr)
        *needsInitialise = fill ? 1 : 0;
    // A block that exists but is smaller than the size asked for yields null, reported as MP_FAIL.
    return *memory != nullptr ? gmpi::MP_OK : gmpi::MP_FAIL;
}

std::int32_t Module::reportLatency(std::int32_t samples)
{
    // Kept in the same bounded record as the other reports, newest entries first to stay.
    record(latencyReports, kRecordRoom, oldestLatency_, int{samples});
    return gmpi::MP_OK;
}

}  // namespace gmpi_host
