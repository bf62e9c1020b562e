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

#include "platform/drawing/Drawing.h"
#include "platform/drawing/DrawingApi.h"
#include "platform/gmpi/Gmpi.h"
#include "platform/gmpi/Registration.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace gmpi {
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
}  // namespace gmpi

namespace gmpi_gui_api {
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
}  // namespace gmpi_gui_api

namespace gmpi_gui {
inline constexpr gmpi::InterfaceId SE_IID_GRAPHICS_HOST = 0x232;
inline constexpr gmpi::InterfaceId SE_IID_TIMER_HOST = 0x233;

inline constexpr gmpi::InterfaceId SE_IID_COMPLETION_CALLBACK = 0x234;
inline constexpr gmpi::InterfaceId SE_IID_CONTEXT_ITEMS_SINK = 0x235;
inline constexpr gmpi::InterfaceId SE_IID_PLATFORM_MENU = 0x236;
inline constexpr gmpi::InterfaceId SE_IID_PLATFORM_TEXT = 0x237;
inline constexpr gmpi::InterfaceId SE_IID_FILE_DIALOG = 0x238;

// Result codes of a completion: the user accepted (chose an item, confirmed a
// text or a file) or cancelled.
inline constexpr std::int32_t MP_COMPLETION_OK = 0;
inline constexpr std::int32_t MP_COMPLETION_CANCEL = 1;

// Menu item flags.
inline constexpr std::int32_t MP_PLATFORM_MENU_GRAYED = 1;
inline constexpr std::int32_t MP_PLATFORM_MENU_TICKED = 4;
inline constexpr std::int32_t MP_PLATFORM_MENU_SEPARATOR = 8;

// File dialog kinds.
inline constexpr std::int32_t MP_FILE_DIALOG_OPEN = 0;
inline constexpr std::int32_t MP_FILE_DIALOG_SAVE = 1;

// Called once, later, on the GUI thread, when an asynchronous host widget closes.
class IMpCompletionCallback : public gmpi::IMpUnknown
{
public:
    virtual void OnComplete(std::int32_t result) = 0;

protected:
    ~IMpCompletionCallback() = default;
};

// Where a GUI adds its items to a context menu the host is building.
class IMpContextItemSink : public gmpi::IMpUnknown
{
public:
    virtual std::int32_t AddItem(const char* text, std::int32_t id, std::int32_t flags) = 0;

protected:
    ~IMpContextItemSink() = default;
};

// A popup menu of the host at a rectangle of the view.
class IMpPlatformMenu : public gmpi::IMpUnknown
{
public:
    virtual std::int32_t AddItem(const char* text, std::int32_t id, std::int32_t flags) = 0;
    virtual std::int32_t ShowAsync(IMpCompletionCallback* returnCompletionHandler) = 0;
    virtual std::int32_t GetSelectedId() = 0;

protected:
    ~IMpPlatformMenu() = default;
};

// A one-line text field of the host at a rectangle of the view.
class IMpPlatformText : public gmpi::IMpUnknown
{
public:
    virtual std::int32_t SetText(const char* text) = 0;
    virtual std::int32_t GetText(gmpi::IMpUnknown* returnString) = 0;
    virtual std::int32_t SetAlignment(std::int32_t alignment) = 0;  // GmpiDrawing_API::MP1_TEXT_ALIGNMENT
    virtual std::int32_t SetTextSize(float height) = 0;
    virtual std::int32_t ShowAsync(IMpCompletionCallback* returnCompletionHandler) = 0;

protected:
    ~IMpPlatformText() = default;
};

// The host's file dialog (open or save).
class IMpFileDialog : public gmpi::IMpUnknown
{
public:
    virtual std::int32_t AddExtension(const char* extension, const char* description) = 0;
    virtual std::int32_t SetInitialFilename(const char* text) = 0;
    virtual std::int32_t SetInitialDirectory(const char* text) = 0;
    virtual std::int32_t ShowAsync(IMpCompletionCallback* returnCompletionHandler) = 0;
    virtual std::int32_t GetSelectedFilename(gmpi::IMpUnknown* returnString) = 0;

protected:
    ~IMpFileDialog() = default;
};

// What a host offers a graphic GUI object.
class IMpGraphicsHost : public gmpi::IMpUnknown
{
public:
    // Asks for a render of a region (null: the whole view).
    virtual void requestRedraw(const GmpiDrawing_API::MP1_RECT* rect) = 0;
    virtual void requestMeasure() = 0;
    // Routes pointer moves and ups to the GUI even outside its view.
    virtual std::int32_t capturePointer() = 0;
    virtual bool queryPointerCapture() = 0;
    virtual std::int32_t releasePointer() = 0;
    // The factory of the host's drawing API, with one reference.
    virtual std::int32_t queryDrawingFactory(GmpiDrawing_API::IMpFactory** returnFactory) = 0;
    // Host widgets, each with one reference; MP_NOSUPPORT from a host without them.
    virtual std::int32_t createPopupMenu(const GmpiDrawing_API::MP1_RECT* rect, IMpPlatformMenu** returnMenu) = 0;
    virtual std::int32_t createTextEdit(const GmpiDrawing_API::MP1_RECT* rect, IMpPlatformText** returnTextEdit) = 0;
    virtual std::int32_t createFileDialog(std::int32_t dialogType, IMpFileDialog** returnFileDialog) = 0;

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
        if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_RETURNSTRING) {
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
    static_assert(
        std::is_same_v<
            T, std::int32_t> || std::is_same_v<T, float> || std::is_same_v<T, bool> || std::is_same_v<T, std::string>);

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
        if constexpr (std::is_same_v<T, std::string>) {
            value_.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
            return true;
        } else if constexpr (std::is_same_v<T, bool>) {
            if (size < 1)
                return false;
            // One byte from hosts that send bool as such, four from those that send an int.
            bool any = false;
            for (std::int32_t i = 0; i < size && i < 4; ++i)
                any = any || static_cast<const std::uint8_t*>(data)[i] != 0;
            value_ = any;
            return true;
        } else {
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
        else {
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
    // No context-menu items of its own.
    std::int32_t populateContextMenu(float /*x*/, float /*y*/, gmpi::IMpUnknown* /*sink*/) override
    {
        return gmpi::MP_UNHANDLED;
    }
    std::int32_t onContextMenu(std::int32_t /*idx*/) override { return gmpi::MP_UNHANDLED; }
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

    std::vector<MpGuiPinBase*> pins_;  // sorted by pin number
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

}  // namespace gmpi_gui

// Wrappers over the host widgets, for GUI code. Completion functions run once,
// later, on the GUI thread; a widget must stay held until its completion runs
// (releasing it early is allowed: the host keeps what it needs).
namespace GmpiGui {
// Holds a completion function for the host.
class Completion final : public gmpi_gui::IMpCompletionCallback
{
public:
    explicit Completion(std::function<void(std::int32_t)> onComplete) : onComplete_(std::move(onComplete)) {}
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        if (object == nullptr)
            return gmpi::MP_FAIL;
        if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi_gui::SE_IID_COMPLETION_CALLBACK) {
            *object = static_cast<gmpi_gui::IMpCompletionCallback*>(this);
            addRef();
            return gmpi::MP_OK;
        }
        *object = nullptr;
        return gmpi::MP_NOSUPPORT;
    }
    std::int32_t addRef() override { return ++refs_; }
    std::int32_t release() override
    {
        const std::int32_t remaining = --refs_;
        if (remaining == 0)
            delete this;
        return remaining;
    }
    void OnComplete(std::int32_t result) override
    {
        // Once only; the function may release the widget that holds this.
        auto run = std::move(onComplete_);
        onComplete_ = nullptr;
        if (run)
            run(result);
    }

private:
    ~Completion() = default;
    std::function<void(std::int32_t)> onComplete_;
    std::atomic<std::int32_t> refs_{1};
};

// Shows a host widget with a completion function.
template <typename Widget>
std::int32_t showAsync(Widget* widget, std::function<void(std::int32_t)> onComplete)
{
    if (widget == nullptr)
        return gmpi::MP_FAIL;
    auto* completion = new Completion(std::move(onComplete));
    const std::int32_t result = widget->ShowAsync(completion);
    completion->release();
    return result;
}

inline std::string readString(const std::function<std::int32_t(gmpi::IMpUnknown*)>& call)
{
    gmpi_gui::ReturnString text;
    return call(&text) == gmpi::MP_OK ? text.value : std::string();
}

class PopupMenu
{
public:
    PopupMenu() = default;
    static PopupMenu create(gmpi_gui::IMpGraphicsHost* host, const GmpiDrawing_API::MP1_RECT& rect)
    {
        PopupMenu menu;
        if (host != nullptr && host->createPopupMenu(&rect, menu.native_.put()) != gmpi::MP_OK)
            menu.native_.reset();
        return menu;
    }
    bool isNull() const { return native_.isNull(); }
    void AddItem(const std::string& text, std::int32_t id, std::int32_t flags = 0)
    {
        if (native_)
            native_.get()->AddItem(text.c_str(), id, flags);
    }
    std::int32_t ShowAsync(std::function<void(std::int32_t)> onComplete)
    {
        return showAsync(native_.get(), std::move(onComplete));
    }
    std::int32_t GetSelectedId() const { return native_ ? native_.get()->GetSelectedId() : -1; }

private:
    GmpiDrawing::Resource<gmpi_gui::IMpPlatformMenu> native_;
};

class TextEdit
{
public:
    TextEdit() = default;
    static TextEdit create(gmpi_gui::IMpGraphicsHost* host, const GmpiDrawing_API::MP1_RECT& rect)
    {
        TextEdit edit;
        if (host != nullptr && host->createTextEdit(&rect, edit.native_.put()) != gmpi::MP_OK)
            edit.native_.reset();
        return edit;
    }
    bool isNull() const { return native_.isNull(); }
    void SetText(const std::string& text)
    {
        if (native_)
            native_.get()->SetText(text.c_str());
    }
    std::string GetText() const
    {
        if (!native_)
            return {};
        return readString([this](gmpi::IMpUnknown* s) { return native_.get()->GetText(s); });
    }
    void SetAlignment(GmpiDrawing_API::MP1_TEXT_ALIGNMENT alignment)
    {
        if (native_)
            native_.get()->SetAlignment(static_cast<std::int32_t>(alignment));
    }
    void SetTextSize(float height)
    {
        if (native_)
            native_.get()->SetTextSize(height);
    }
    std::int32_t ShowAsync(std::function<void(std::int32_t)> onComplete)
    {
        return showAsync(native_.get(), std::move(onComplete));
    }

private:
    GmpiDrawing::Resource<gmpi_gui::IMpPlatformText> native_;
};

class FileDialog
{
public:
    FileDialog() = default;
    static FileDialog create(gmpi_gui::IMpGraphicsHost* host, std::int32_t dialogType)
    {
        FileDialog dialog;
        if (host != nullptr && host->createFileDialog(dialogType, dialog.native_.put()) != gmpi::MP_OK)
            dialog.native_.reset();
        return dialog;
    }
    bool isNull() const { return native_.isNull(); }
    void AddExtension(const std::string& extension, const std::string& description = {})
    {
        if (native_)
            native_.get()->AddExtension(extension.c_str(), description.c_str());
    }
    void SetInitialFilename(const std::string& name)
    {
        if (native_)
            native_.get()->SetInitialFilename(name.c_str());
    }
    void SetInitialDirectory(const std::string& folder)
    {
        if (native_)
            native_.get()->SetInitialDirectory(folder.c_str());
    }
    std::int32_t ShowAsync(std::function<void(std::int32_t)> onComplete)
    {
        return showAsync(native_.get(), std::move(onComplete));
    }
    std::string GetSelectedFilename() const
    {
        if (!native_)
            return {};
        return readString([this](gmpi::IMpUnknown* s) { return native_.get()->GetSelectedFilename(s); });
    }

private:
    GmpiDrawing::Resource<gmpi_gui::IMpFileDialog> native_;
};

// The host's sink for context-menu items, as populateContextMenu receives it.
class ContextItemsSink
{
public:
    explicit ContextItemsSink(gmpi::IMpUnknown* sink)
    {
        void* object = nullptr;
        if (sink != nullptr && sink->queryInterface(gmpi_gui::SE_IID_CONTEXT_ITEMS_SINK, &object) == gmpi::MP_OK)
            native_ =
                GmpiDrawing::Resource<gmpi_gui::IMpContextItemSink>(static_cast<gmpi_gui::IMpContextItemSink*>(object));
    }
    bool isNull() const { return native_.isNull(); }
    void AddItem(const std::string& text, std::int32_t id, std::int32_t flags = 0)
    {
        if (native_)
            native_.get()->AddItem(text.c_str(), id, flags);
    }

private:
    GmpiDrawing::Resource<gmpi_gui::IMpContextItemSink> native_;
};

}  // namespace GmpiGui
