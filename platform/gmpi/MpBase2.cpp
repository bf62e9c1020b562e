/*
 * Implements the module base classes. Pins record their owning plugin and forward output values
 * and streaming changes to the host at a block position. The plugin holds the host references, a
 * reference count and a registry of pins sorted by local index. process splits each host block at
 * event time stamps and runs the chosen audio routine over each stretch. At each stamp it applies
 * pin values, calls onSetPins once and then delivers that stamp's MIDI, and a sleep request asks
 * the host to suspend the module after a block's worth of frames.
 */
#include "platform/gmpi/MpBase2.h"

#include <algorithm>

namespace gmpi {
void MpPinBase::sendPinUpdate(std::int32_t size, const void* data, std::int32_t blockPosition)
{
    if (plugin_ == nullptr || plugin_->getHost() == nullptr)
        return;
    // A negative position means the current stretch offset, so a value sent from onSetPins at
    // stamp 10 is stamped 10.
    const int position = blockPosition < 0 ? plugin_->getBlockPosition() : blockPosition;
    plugin_->getHost()->setPin(index_, position, size, data);
}

// The offset lets the audio routine index its stretch from 0: at position 10, getBuffer()[0] is
// host sample 10.
const float* AudioInPin::getBuffer() const noexcept { return buffer_ + plugin_->getBlockPosition(); }

float* AudioOutPin::getBuffer() const noexcept { return buffer_ + plugin_->getBlockPosition(); }

void AudioOutPin::setStreaming(bool streaming, int blockPosition)
{
    streaming_ = streaming;
    if (plugin_ == nullptr || plugin_->getHost() == nullptr)
        return;
    const int position = blockPosition < 0 ? plugin_->getBlockPosition() : blockPosition;
    plugin_->getHost()->setPinStreaming(index_, streaming, position);
}

MpPluginBase::~MpPluginBase()
{
    if (processorHost_ != nullptr)
        processorHost_->release();
    if (host_ != nullptr)
        host_->release();
}

std::int32_t MpPluginBase::queryInterface(InterfaceId iid, void** object)
{
    if (object == nullptr)
        return MP_FAIL;
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_PLUGIN2 || iid == MP_IID_LEGACY_INITIALIZATION) {
        *object = static_cast<IMpPlugin2*>(this);
        addRef();
        return MP_OK;
    }
    *object = nullptr;
    return MP_NOSUPPORT;
}

std::int32_t MpPluginBase::addRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int32_t MpPluginBase::release()
{
    // acq_rel makes earlier writes by other holders visible before delete; the count starts at 1,
    // so the creator already holds one reference.
    const std::int32_t remaining = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0)
        delete this;
    return remaining;
}

std::int32_t MpPluginBase::setHost(IMpUnknown* host)
{
    if (host == nullptr)
        return MP_FAIL;
    void* object = nullptr;
    if (host->queryInterface(MP_IID_HOST, &object) != MP_OK || object == nullptr)
        return MP_FAIL;
    host_ = static_cast<IMpHost*>(object);
    object = nullptr;
    if (host->queryInterface(MP_IID_PROCESSOR_HOST, &object) == MP_OK && object != nullptr)
        processorHost_ = static_cast<IMpProcessorHost*>(object);
    return MP_OK;
}

std::int32_t MpPluginBase::getPinInfo(std::int32_t position, PinInfo* info)
{
    // position counts through pins_ in index order, not by pin index: with pins 2 and 5
    // registered, position 1 reports pin 5.
    if (info == nullptr || position < 0 || position >= static_cast<std::int32_t>(pins_.size()))
        return MP_FAIL;
    const MpPinBase* pin = pins_[static_cast<std::size_t>(position)];
    info->index = pin->getIndex();
    info->direction = pin->getDirection();
    info->datatype = pin->getDatatype();
    return MP_OK;
}

std::int32_t MpPluginBase::setBuffer(std::int32_t pinIndex, float* buffer)
{
    MpPinBase* pin = pinAt(pinIndex);
    if (pin == nullptr || pin->getDatatype() != PinDatatype::Audio)
        return MP_FAIL;
    pin->setBuffer(buffer);
    return MP_OK;
}

void MpPluginBase::initializePin(int pinIndex, MpPinBase& pin)
{
    pin.plugin_ = this;
    pin.index_ = pinIndex;
    // Inserting at lower_bound keeps pins_ sorted for pinAt; a second pin with an existing index
    // lands before the first, and pinAt then finds the new one.
    const auto at = std::lower_bound(pins_.begin(), pins_.end(), pinIndex,
                                     [](const MpPinBase* p, int index) { return p->getIndex() < index; });
    pins_.insert(at, &pin);
}

MpPinBase* MpPluginBase::pinAt(int pinIndex) const noexcept
{
    const auto at = std::lower_bound(pins_.begin(), pins_.end(), pinIndex,
                                     [](const MpPinBase* p, int index) { return p->getIndex() < index; });
    return (at != pins_.end() && (*at)->getIndex() == pinIndex) ? *at : nullptr;
}

float MpPluginBase::getSampleRate() const { return host_ != nullptr ? host_->getSampleRate() : 44100.0f; }

int MpPluginBase::getBlockSize() const { return host_ != nullptr ? host_->getBlockSize() : 0; }

void MpPluginBase::reportLatency(int samples)
{
    if (processorHost_ != nullptr)
        processorHost_->reportLatency(samples);
}

void MpBase2::setSleep(bool sleep)
{
    sleepRequested_ = sleep;
    // The countdown is one host block of frames, at least 1 when there is no host or the block
    // size is 0; calling again restarts it.
    if (sleep)
        sleepCountdown_ = std::max(getBlockSize(), 1);
}

void MpBase2::runStretch(int sampleFrames)
{
    (this->*subProcess_)(sampleFrames);
    if (sleepRequested_)
        sleepCountdown_ -= sampleFrames;
}

void MpBase2::process(std::int32_t count, const MpEvent* events, std::int32_t eventCount)
{
    if (count < 0)
        count = 0;
    blockPosition_ = 0;
    std::int32_t e = 0;
    // Stamps outside the block are clamped to [0, count], so an event at 70 in a 64-frame block is
    // handled at 64, after all audio.
    const auto stampOf = [count](const MpEvent& event) { return std::clamp(event.timeDelta, 0, count); };

    while (true) {
        // An event stamped before the current position counts as now. With count 64 and stamps 10,
        // 10 and 70, stretches of 10 and 54 frames run, with events handled at 10 and then at 64.
        const int next = e < eventCount ? std::max(stampOf(events[e]), blockPosition_) : count;
        if (next > blockPosition_) {
            runStretch(next - blockPosition_);
            blockPosition_ = next;
        }
        if (e >= eventCount)
            break;

        // Every event of this time stamp: pin values and streaming first, then one
        // onSetPins, then the MIDI messages in their order.
        const std::int32_t first = e;
        bool pinsChanged = false;
        for (; e < eventCount && std::max(stampOf(events[e]), blockPosition_) == next; ++e) {
            const MpEvent& event = events[e];
            MpPinBase* pin = pinAt(event.pinIndex);
            if (pin == nullptr || pin->getDirection() != PinDirection::In)
                continue;
            switch (event.eventType) {
            case EventType::PinSet:
                // Audio and MIDI pins take no value events, and a value the pin rejects neither
                // flags it nor triggers onSetPins.
                if (pin->getDatatype() != PinDatatype::Audio && pin->getDatatype() != PinDatatype::Midi
                    && pin->receive(event.size, event.data())) {
                    pin->updated_ = true;
                    pinsChanged = true;
                }
                break;
            case EventType::PinStreamingStart:
            case EventType::PinStreamingStop:
                if (pin->getDatatype() == PinDatatype::Audio) {
                    pin->setInputStreaming(event.eventType == EventType::PinStreamingStart);
                    pin->updated_ = true;
                    pinsChanged = true;
                }
                break;
            case EventType::Midi: break;
            }
        }
        if (pinsChanged) {
            onSetPins();
            // Every flag is cleared, so isUpdated is true only during the onSetPins call for that
            // pin's own stamp.
            for (MpPinBase* pin : pins_)
                pin->updated_ = false;
        }
        // This stamp's MIDI goes out after onSetPins, in event order, so handlers see the values
        // set at the same stamp.
        for (std::int32_t m = first; m < e; ++m) {
            const MpEvent& event = events[m];
            if (event.eventType != EventType::Midi || event.size <= 0)
                continue;
            const MpPinBase* pin = pinAt(event.pinIndex);
            if (pin != nullptr && pin->getDatatype() == PinDatatype::Midi && pin->getDirection() == PinDirection::In)
                onMidiMessage(event.pinIndex, event.data(), event.size);
        }
    }

    // This check runs once per block. Block size 64 with a request at 10: 54 frames leave 10, so
    // the host is asked only after the next block.
    if (sleepRequested_ && sleepCountdown_ <= 0 && host_ != nullptr)
        host_->sleep();
}

}  // namespace gmpi
