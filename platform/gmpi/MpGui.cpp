/*
 * Implements the GUI base. Pins bound to the GUI object send their value bytes through the UI host
 * and take host values, then optionally call a member function of the GUI. setHost succeeds once,
 * taking the required UI host and, when offered, the graphics and timer hosts. A GUI that is also
 * a TimerClient gets its own timer host reference. The graphics layer adds a drawing interface
 * whose clip area is the last arranged rectangle.
 */
#include "platform/gmpi/MpGui.h"

#include <algorithm>

namespace gmpi_gui {
void MpGuiPinBase::sendPinUpdate()
{
    if (owner_ == nullptr || id_ < 0)
        return;
    // The local vector keeps the bytes alive for the whole pinTransmit call; voice is passed as 0.
    const std::vector<std::uint8_t> bytes = valueBytes();
    owner_->pinTransmit(id_, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
}

MpGuiBase2::~MpGuiBase2()
{
    if (timerHost_ != nullptr)
        timerHost_->release();
    if (guiHost_ != nullptr)
        guiHost_->release();
    if (uiHost_ != nullptr)
        uiHost_->release();
}

std::int32_t MpGuiBase2::queryInterface(gmpi::InterfaceId iid, void** object)
{
    if (object == nullptr)
        return gmpi::MP_FAIL;
    if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_GUI_PLUGIN2 || iid == gmpi::MP_IID_LEGACY_INITIALIZATION) {
        *object = static_cast<gmpi::IMpUserInterface2*>(this);
        addRef();
        return gmpi::MP_OK;
    }
    *object = nullptr;
    return gmpi::MP_NOSUPPORT;
}

std::int32_t MpGuiBase2::addRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int32_t MpGuiBase2::release()
{
    const std::int32_t remaining = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0)
        delete this;
    return remaining;
}

std::int32_t MpGuiBase2::setHost(gmpi::IMpUnknown* host)
{
    // A second setHost fails, so each host reference is taken once and released once in the
    // destructor.
    if (host == nullptr || uiHost_ != nullptr)
        return gmpi::MP_FAIL;
    void* object = nullptr;
    if (host->queryInterface(gmpi::MP_IID_UI_HOST2, &object) != gmpi::MP_OK || object == nullptr)
        return gmpi::MP_FAIL;
    uiHost_ = static_cast<gmpi::IMpUserInterfaceHost2*>(object);
    object = nullptr;
    if (host->queryInterface(SE_IID_GRAPHICS_HOST, &object) == gmpi::MP_OK && object != nullptr)
        guiHost_ = static_cast<IMpGraphicsHost*>(object);
    object = nullptr;
    if (host->queryInterface(SE_IID_TIMER_HOST, &object) == gmpi::MP_OK && object != nullptr) {
        timerHost_ = static_cast<IMpTimerHost*>(object);
        // TimerClient adds its own reference, so this object's reference and the client's are
        // released separately.
        if (auto* timer = dynamic_cast<TimerClient*>(this))
            timer->attachTimerHost(timerHost_);
    }
    return gmpi::MP_OK;
}

std::int32_t MpGuiBase2::setPin(std::int32_t pinId, std::int32_t /*voice*/, std::int32_t size, const void* data)
{
    MpGuiPinBase* pin = pinAt(pinId);
    // A value the pin rejects returns MP_FAIL without the callback; the callback runs only after
    // the new value is stored.
    if (pin == nullptr || !pin->setValueRaw(size, data))
        return gmpi::MP_FAIL;
    if (pin->callback_ != nullptr)
        (this->*(pin->callback_))();
    return gmpi::MP_OK;
}

std::int32_t MpGuiBase2::pinTransmit(std::int32_t pinId, std::int32_t size, const void* data, std::int32_t voice)
{
    if (uiHost_ == nullptr)
        return gmpi::MP_FAIL;
    return uiHost_->pinTransmit(pinId, size, data, voice);
}

void MpGuiBase2::bindPin(int pinId, MpGuiPinBase& pin, MpGuiPinBase::Callback callback)
{
    pin.owner_ = this;
    pin.id_ = pinId;
    pin.callback_ = callback;
    // Insertion at lower_bound keeps pins_ sorted by id for the binary search in pinAt.
    const auto place = std::lower_bound(pins_.begin(), pins_.end(), pinId,
                                        [](const MpGuiPinBase* p, int id) { return p->getId() < id; });
    pins_.insert(place, &pin);
}

MpGuiPinBase* MpGuiBase2::pinAt(int pinId) const noexcept
{
    const auto found = std::lower_bound(pins_.begin(), pins_.end(), pinId,
                                        [](const MpGuiPinBase* p, int id) { return p->getId() < id; });
    return found != pins_.end() && (*found)->getId() == pinId ? *found : nullptr;
}

std::int32_t MpGuiGfxBase::queryInterface(gmpi::InterfaceId iid, void** object)
{
    // A null object falls through to the base, which returns MP_FAIL.
    if (object != nullptr && iid == gmpi_gui_api::SE_IID_GRAPHICS_MPGUI3) {
        *object = static_cast<gmpi_gui_api::IMpGraphics3*>(this);
        addRef();
        return gmpi::MP_OK;
    }
    return MpGuiBase2::queryInterface(iid, object);
}

std::int32_t MpGuiGfxBase::measure(GmpiDrawing_API::MP1_SIZE availableSize,
                                   GmpiDrawing_API::MP1_SIZE* returnDesiredSize)
{
    if (returnDesiredSize == nullptr)
        return gmpi::MP_FAIL;
    *returnDesiredSize = availableSize;
    return gmpi::MP_OK;
}

std::int32_t MpGuiGfxBase::arrange(GmpiDrawing_API::MP1_RECT finalRect)
{
    rect_ = finalRect;
    return gmpi::MP_OK;
}

std::int32_t MpGuiGfxBase::getClipArea(GmpiDrawing_API::MP1_RECT* returnRect)
{
    if (returnRect == nullptr)
        return gmpi::MP_FAIL;
    *returnRect = rect_;
    return gmpi::MP_OK;
}

TimerClient::~TimerClient()
{
    // The timer is stopped while the host reference is still held.
    StopTimer();
    if (timerHost_ != nullptr)
        timerHost_->release();
}

void TimerClient::attachTimerHost(IMpTimerHost* host)
{
    // Only the first non-null host is kept; later calls are ignored.
    if (timerHost_ != nullptr || host == nullptr)
        return;
    host->addRef();
    timerHost_ = host;
}

void TimerClient::StartTimer(int periodMilliseconds)
{
    if (timerHost_ == nullptr)
        return;
    // Periods below 1 ms become 1; running_ records whether the host accepted, so StopTimer calls
    // the host only for a timer it started.
    running_ = timerHost_->startTimer(this, std::max(periodMilliseconds, 1)) == gmpi::MP_OK;
}

void TimerClient::StopTimer()
{
    if (timerHost_ != nullptr && running_)
        timerHost_->stopTimer(this);
    running_ = false;
}

}  // namespace gmpi_gui
