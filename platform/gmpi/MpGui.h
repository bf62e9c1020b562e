#pragma once
// The GUI side of the plug-in interface: the GUI object a host creates (kind 2)
// for a module's editor, the host interfaces it calls, and the base classes a
// GUI derives from.
//
// A GUI sees the module's parameters through GUI pins: the host binds each pin
// number to a parameter, delivers the parameter's value with setPin (the base
// stores it and runs the pin's callback), and takes the GUI's own writes with
// pinTransmit. A graphic GUI also measures, arranges and renders itself on the
// host's device context and gets pointer, wheel, key and timer calls, all on
// the host's GUI thread. Both sides compile the interfaces below.

#include "platform/drawing/DrawingApi.h"
#include "platform/gmpi/Gmpi.h"
#include "platform/gmpi/Registration.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace gmpi
{
inline constexpr InterfaceId MP_IID_GUI_PLUGIN2 = 0x130;
inline constexpr InterfaceId MP_IID_UI_HOST2 = 0x230;
inline constexpr InterfaceId MP_IID_RETURNSTRING = 0x231;

// A string the callee fills (UTF-8).
class IString : public IMpUnknown
{
public:
    virtual std::int32_t setData(const char* data, std::int32_t size) = 0;
    virtual std::int32_t getSize() = 0;
    virtual const char* getData() = 0;

protected:
    ~IString() = default;
};

// A GUI object as its host drives it. setHost (inherited) comes first; the slot
// order is part of the binary interface.
class IMpUserInterface2 : public IMpLegacyInitialization
{
public:
    virtual std::int32_t initialize() = 0;
    // A parameter's value for the GUI pin pinId (int32 and float: 4 bytes, bool:
    // 1 byte, string: UTF-8 bytes without terminator).
    virtual std::int32_t setPin(std::int32_t pinId, std::int32_t voice, std::int32_t size, const void* data) = 0;
    virtual std::int32_t notifyPin(std::int32_t pinId, std::int32_t voice) = 0;
    virtual std::int32_t receiveMessageFromAudio(std::int32_t id, std::int32_t size, const void* data) = 0;
    // Adds the GUI's own items to a context menu the host is building at (x, y).
    virtual std::int32_t populateContextMenu(float x, float y, IMpUnknown* contextMenuItemsSink) = 0;
    virtual std::int32_t onContextMenu(std::int32_t idx) = 0;
    virtual std::int32_t getToolTip(float x, float y, IMpUnknown* returnToolTipString) = 0;

protected:
    ~IMpUserInterface2() = default;
};

// What a host offers every GUI object.
class IMpUserInterfaceHost2 : public IMpUnknown
{
public:
    // A value the GUI wrote to one of its pins (the same encoding as setPin).
    virtual std::int32_t pinTransmit(std::int32_t pinId, std::int32_t size, const void* data, std::int32_t voice) = 0;
    virtual std::int32_t sendMessageToAudio(std::int32_t id, std::int32_t size, const void* data) = 0;
    // Resolves a resource name of a type ("Image", ...) to a URI the drawing
    // factory can load; the URI goes into returnString (an IString).
    virtual std::int32_t RegisterResourceUri(const char* resourceName, const char* resourceType,
                                             IMpUnknown* returnString) = 0;

protected:
    ~IMpUserInterfaceHost2() = default;
};
} // namespace gmpi

namespace gmpi_gui_api
{
inline constexpr gmpi::InterfaceId SE_IID_GRAPHICS_MPGUI3 = 0x131;
inline constexpr gmpi::InterfaceId SE_IID_KEY_CLIENT = 0x132;

// Pointer flags of the pointer and wheel calls.
inline constexpr std::int32_t GG_POINTER_FLAG_NEW = 0x01;
inline constexpr std::int32_t GG_POINTER_FLAG_INCONTACT = 0x04;
inline constexpr std::int32_t GG_POINTER_FLAG_PRIMARY = 0x2000;
inline constexpr std::int32_t GG_POINTER_FLAG_FIRSTBUTTON = 0x10;
inline constexpr std::int32_t GG_POINTER_FLAG_SECONDBUTTON = 0x20;
inline constexpr std::int32_t GG_POINTER_FLAG_THIRDBUTTON = 0x40;
inline constexpr std::int32_t GG_POINTER_KEY_SHIFT = 0x10000;
inline constexpr std::int32_t GG_POINTER_KEY_CONTROL = 0x20000;
inline constexpr std::int32_t GG_POINTER_KEY_ALT = 0x40000;
inline constexpr std::int32_t GG_POINTER_SCROLL_HORIZ = 0x100000;

// The drawing and pointer side of a graphic GUI object. Pointer handlers answer
// MP_OK (0) when they take an event and MP_UNHANDLED (-1) when they do not.
class IMpGraphics3 : public gmpi::IMpUnknown
{
public:
    virtual std::int32_t measure(GmpiDrawing_API::MP1_SIZE availableSize,
                                 GmpiDrawing_API::MP1_SIZE* returnDesiredSize) = 0;
    virtual std::int32_t arrange(GmpiDrawing_API::MP1_RECT finalRect) = 0;
    virtual std::int32_t OnRender(GmpiDrawing_API::IMpDeviceContext* drawingContext) = 0;
    virtual std::int32_t onPointerDown(std::int32_t flags, GmpiDrawing_API::MP1_POINT point) = 0;
    virtual std::int32_t onPointerMove(std::int32_t flags, GmpiDrawing_API::MP1_POINT point) = 0;
    virtual std::int32_t onPointerUp(std::int32_t flags, GmpiDrawing_API::MP1_POINT point) = 0;
    virtual std::int32_t hitTest(GmpiDrawing_API::MP1_POINT point) = 0;
    virtual std::int32_t getToolTip(GmpiDrawing_API::MP1_POINT point, gmpi::IString* returnString) = 0;
    virtual std::int32_t hitTest2(std::int32_t flags, GmpiDrawing_API::MP1_POINT point) = 0;
    // delta: 120 per wheel notch, positive away from the user.
    virtual std::int32_t onMouseWheel(std::int32_t flags, std::int32_t delta, GmpiDrawing_API::MP1_POINT point) = 0;
    virtual std::int32_t setHover(bool isMouseOverMe) = 0;
    virtual std::int32_t getClipArea(GmpiDrawing_API::MP1_RECT* returnRect) = 0;

protected:
    ~IMpGraphics3() = default;
};

// Keys typed while the GUI's view has the keyboard focus (27: Escape).
class IMpKeyClient : public gmpi::IMpUnknown
{
public:
    virtual std::int32_t OnKeyPress(wchar_t c) = 0;

protected:
    ~IMpKeyClient() = default;
};
} // namespace gmpi_gui_api

namespace gmpi_gui
{
inline constexpr gmpi::InterfaceId SE_IID_GRAPHICS_HOST = 0x232;
inline constexpr gmpi::InterfaceId SE_IID_TIMER_HOST = 0x233;

// What a host offers a graphic GUI object.
class IMpGraphicsHost : public gmpi::IMpUnknown
{
public:
    // Asks for a render of a region (null: the whole view).
    virtual void requestRedraw(const GmpiDrawing_API::MP1_RECT* rect) = 0;
    virtual void requestMeasure() = 0;
    // Routes pointer moves and ups to the GUI even outside its view.
    virtual std::int32_t setPointerCapture() = 0;
    virtual bool queryPointerCapture() = 0;
    virtual std::int32_t releasePointer() = 0;
    // The factory of the host's drawing API, with one reference.
    virtual std::int32_t queryDrawingFactory(GmpiDrawing_API::IMpFactory** returnFactory) = 0;

protected:
    ~IMpGraphicsHost() = default;
};

// The callback side of a timer.
class IMpTimerClient
{
public:
    // true keeps the timer running.
    virtual bool OnTimer() = 0;

protected:
    ~IMpTimerClient() = default;
};

// The host's GUI-thread timers.
class IMpTimerHost : public gmpi::IMpUnknown
{
public:
    // Calls client->OnTimer every periodMilliseconds until stopped; starting a
    // running client restarts it with the new period.
    virtual std::int32_t startTimer(IMpTimerClient* client, std::int32_t periodMilliseconds) = 0;
    virtual std::int32_t stopTimer(IMpTimerClient* client) = 0;

protected:
    ~IMpTimerHost() = default;
};

// A string the host fills, for calls such as RegisterResourceUri. Lives on the
// caller's stack: it is not counted.
class ReturnString final : public gmpi::IString
{
public:
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        if (object == nullptr)
            return gmpi::MP_FAIL;
        if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_RETURNSTRING)
        {
            *object = static_cast<gmpi::IString*>(this);
            return gmpi::MP_OK;
        }
        *object = nullptr;
        return gmpi::MP_NOSUPPORT;
    }
    std::int32_t addRef() override { return 1; }
    std::int32_t release() override { return 1; }
    std::int32_t setData(const char* data, std::int32_t size) override
    {
        if (data == nullptr || size < 0)
            return gmpi::MP_FAIL;
        value.assign(data, static_cast<std::size_t>(size));
        return gmpi::MP_OK;
    }
    std::int32_t getSize() override { return static_cast<std::int32_t>(value.size()); }
    const char* getData() override { return value.c_str(); }

    std::string value;
};

class MpGuiBase2;

// A pin of a GUI object: its number (-1 until bound by initializePin), its
// owner and the callback run when the host delivers a value.
class MpGuiPinBase
{
public:
    MpGuiPinBase() = default;
    virtual ~MpGuiPinBase() = default;
    MpGuiPinBase(const MpGuiPinBase&) = delete;
    MpGuiPinBase& operator=(const MpGuiPinBase&) = delete;

    int getId() const noexcept { return id_; }
    // Sends the pin's current value to the host (field 0, voice 0).
    void sendPinUpdate();

protected:
    friend class MpGuiBase2;
    using Callback = void (MpGuiBase2::*)();
    // Stores a value from the host; false when it is malformed for this pin.
    virtual bool setValueRaw(std::int32_t size, const void* data) = 0;
    virtual std::vector<std::uint8_t> valueBytes() const = 0;

    MpGuiBase2* owner_ = nullptr;
    int id_ = -1;
    Callback callback_ = nullptr;
};

// A pin holding one value of int, float, bool or UTF-8 std::string.
template <typename T>
class MpGuiPin : public MpGuiPinBase
{
    static_assert(std::is_same_v<T, std::int32_t> || std::is_same_v<T, float> || std::is_same_v<T, bool> ||
                  std::is_same_v<T, std::string>);

public:
    const T& getValue() const noexcept { return value_; }
    operator const T&() const noexcept { return value_; }
    // Stores a value without telling the host.
    void setValue(const T& value) { value_ = value; }
    // Stores a value and sends it to the host.
    MpGuiPin& operator=(const T& value)
    {
        value_ = value;
        sendPinUpdate();
        return *this;
    }

protected:
    bool setValueRaw(std::int32_t size, const void* data) override
    {
        if (size < 0 || (data == nullptr && size > 0))
            return false;
        if constexpr (std::is_same_v<T, std::string>)
        {
            value_.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
            return true;
        }
        else if constexpr (std::is_same_v<T, bool>)
        {
            if (size < 1)
                return false;
            // One byte from hosts that send bool as such, four from those that send an int.
            bool any = false;
            for (std::int32_t i = 0; i < size && i < 4; ++i)
                any = any || static_cast<const std::uint8_t*>(data)[i] != 0;
            value_ = any;
            return true;
        }
        else
        {
            if (size != static_cast<std::int32_t>(sizeof(T)))
                return false;
            std::memcpy(&value_, data, sizeof(T));
            return true;
        }
    }
    std::vector<std::uint8_t> valueBytes() const override
    {
        if constexpr (std::is_same_v<T, std::string>)
            return std::vector<std::uint8_t>(value_.begin(), value_.end());
        else if constexpr (std::is_same_v<T, bool>)
            return {static_cast<std::uint8_t>(value_ ? 1 : 0)};
        else
        {
            std::vector<std::uint8_t> bytes(sizeof(T));
            std::memcpy(bytes.data(), &value_, sizeof(T));
            return bytes;
        }
    }

private:
    T value_{};
};

using IntGuiPin = MpGuiPin<std::int32_t>;
using FloatGuiPin = MpGuiPin<float>;
using BoolGuiPin = MpGuiPin<bool>;
using StringGuiPin = MpGuiPin<std::string>;

// Reference counting, the host interfaces and the pin registry of a GUI object.
class MpGuiBase2 : public gmpi::IMpUserInterface2
{
public:
    MpGuiBase2() = default;
    virtual ~MpGuiBase2();
    MpGuiBase2(const MpGuiBase2&) = delete;
    MpGuiBase2& operator=(const MpGuiBase2&) = delete;

    // IMpUnknown
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override;
    std::int32_t addRef() override;
    std::int32_t release() override;
    // IMpLegacyInitialization: takes the UI host (required), the graphics host
    // and the timer host (optional).
    std::int32_t setHost(gmpi::IMpUnknown* host) override;
    // IMpUserInterface2
    std::int32_t initialize() override { return gmpi::MP_OK; }
    // Stores the value in the pin bound to pinId, then runs the pin's callback.
    std::int32_t setPin(std::int32_t pinId, std::int32_t voice, std::int32_t size, const void* data) override;
    std::int32_t notifyPin(std::int32_t /*pinId*/, std::int32_t /*voice*/) override { return gmpi::MP_OK; }
    std::int32_t receiveMessageFromAudio(std::int32_t /*id*/, std::int32_t /*size*/, const void* /*data*/) override
    {
        return gmpi::MP_OK;
    }
    std::int32_t populateContextMenu(float /*x*/, float /*y*/, gmpi::IMpUnknown* /*sink*/) override
    {
        return gmpi::MP_OK;
    }
    std::int32_t onContextMenu(std::int32_t /*idx*/) override { return gmpi::MP_OK; }
    std::int32_t getToolTip(float /*x*/, float /*y*/, gmpi::IMpUnknown* /*returnString*/) override
    {
        return gmpi::MP_UNHANDLED;
    }

    // Sends a value on a GUI pin to the host (field 0, voice 0).
    virtual std::int32_t pinTransmit(std::int32_t pinId, std::int32_t size, const void* data, std::int32_t voice = 0);

    // Binds a pin member to its GUI pin number, with the member function run
    // when the host delivers a value. Called once per pin, in the constructor.
    void initializePin(int pinId, MpGuiPinBase& pin) { bindPin(pinId, pin, nullptr); }
    template <typename Gui>
    void initializePin(int pinId, MpGuiPinBase& pin, void (Gui::*callback)())
    {
        static_assert(std::is_base_of_v<MpGuiBase2, Gui>);
        bindPin(pinId, pin, static_cast<MpGuiPinBase::Callback>(callback));
    }

    gmpi::IMpUserInterfaceHost2* getHost() const noexcept { return uiHost_; }

protected:
    MpGuiPinBase* pinAt(int pinId) const noexcept;

    gmpi::IMpUserInterfaceHost2* uiHost_ = nullptr;
    gmpi_gui::IMpGraphicsHost* guiHost_ = nullptr;
    gmpi_gui::IMpTimerHost* timerHost_ = nullptr;

private:
    void bindPin(int pinId, MpGuiPinBase& pin, MpGuiPinBase::Callback callback);

    std::vector<MpGuiPinBase*> pins_; // sorted by pin number
    std::atomic<std::int32_t> refCount_{1};
};

// A GUI object that draws itself: defaults for every graphics operation.
class MpGuiGfxBase : public MpGuiBase2, public gmpi_gui_api::IMpGraphics3
{
public:
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override;
    std::int32_t addRef() override { return MpGuiBase2::addRef(); }
    std::int32_t release() override { return MpGuiBase2::release(); }

    // IMpGraphics3 defaults: take whatever size is offered, draw nothing, take
    // no pointer event.
    std::int32_t measure(GmpiDrawing_API::MP1_SIZE availableSize,
                         GmpiDrawing_API::MP1_SIZE* returnDesiredSize) override;
    std::int32_t arrange(GmpiDrawing_API::MP1_RECT finalRect) override;
    std::int32_t OnRender(GmpiDrawing_API::IMpDeviceContext* /*drawingContext*/) override { return gmpi::MP_OK; }
    std::int32_t onPointerDown(std::int32_t, GmpiDrawing_API::MP1_POINT) override { return gmpi::MP_UNHANDLED; }
    std::int32_t onPointerMove(std::int32_t, GmpiDrawing_API::MP1_POINT) override { return gmpi::MP_UNHANDLED; }
    std::int32_t onPointerUp(std::int32_t, GmpiDrawing_API::MP1_POINT) override { return gmpi::MP_UNHANDLED; }
    std::int32_t hitTest(GmpiDrawing_API::MP1_POINT) override { return gmpi::MP_OK; }
    std::int32_t getToolTip(GmpiDrawing_API::MP1_POINT, gmpi::IString*) override { return gmpi::MP_UNHANDLED; }
    using MpGuiBase2::getToolTip;
    std::int32_t hitTest2(std::int32_t, GmpiDrawing_API::MP1_POINT point) override { return hitTest(point); }
    std::int32_t onMouseWheel(std::int32_t, std::int32_t, GmpiDrawing_API::MP1_POINT) override
    {
        return gmpi::MP_UNHANDLED;
    }
    std::int32_t setHover(bool) override { return gmpi::MP_OK; }
    std::int32_t getClipArea(GmpiDrawing_API::MP1_RECT* returnRect) override;

    gmpi_gui::IMpGraphicsHost* getGuiHost() const noexcept { return guiHost_; }
    const GmpiDrawing_API::MP1_RECT& getRect() const noexcept { return rect_; }

private:
    GmpiDrawing_API::MP1_RECT rect_{};
};

// A GUI-thread timer for a GUI object that also derives from MpGuiBase2: the
// timer host is the one the object's setHost found.
class TimerClient : public IMpTimerClient
{
public:
    TimerClient() = default;
    virtual ~TimerClient();
    TimerClient(const TimerClient&) = delete;
    TimerClient& operator=(const TimerClient&) = delete;

    // Starts (or restarts) OnTimer calls every periodMilliseconds; nothing
    // happens without a timer host.
    void StartTimer(int periodMilliseconds);
    void StopTimer();
    bool isTimerRunning() const noexcept { return running_; }

private:
    friend class MpGuiBase2;
    void attachTimerHost(IMpTimerHost* host);

    IMpTimerHost* timerHost_ = nullptr;
    bool running_ = false;
};

} // namespace gmpi_gui
