/*
 * Hosts one module GUI object: it is created from a bundle or attached, its optional graphics and
 * key interfaces are bound, and parameter values are kept as bytes and pushed to GUI pins through
 * a parameter-to-pin map built in the constructor. Values the GUI transmits are stored and
 * recorded. When they are 4 bytes and a ControllerHost is connected, they are forwarded as panel
 * writes, and the controller's writes are carried back into GUI pins. Timers run on a simulated
 * clock that only advance moves. Menus, text edits and file dialogs are counted widget objects
 * over state records the host shares, so the caller can complete or cancel them. Rendering draws
 * into a bitmap target sized from the last measure.
 */
#include "platform/guihost/GuiHost.h"

#include "platform/drawing/CairoDrawing.h"
#include "platform/guihost/ControllerHost.h"
#include "platform/host/ModuleHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace gmpi_host {
namespace {
// One host widget over its state record, which the host keeps for the test.
template <typename Interface, gmpi::InterfaceId iid>
class Widget : public Interface
{
public:
    // The state record is shared with the host, so it outlives the widget and the host can still
    // read it after the GUI has released the widget.
    explicit Widget(std::shared_ptr<GuiHost::WidgetState> state) : state_(std::move(state)) {}
    virtual ~Widget()
    {
        // Released while shown: the host closes it without completion, or
        // answers it with a cancel.
        if (state_->waiting) {
            state_->waiting = false;
            // The callback is taken out of the record before OnComplete, and the reference
            // ShowAsync took is dropped here.
            if (gmpi_gui::IMpCompletionCallback* completion = std::exchange(state_->completion, nullptr)) {
                if (state_->cancelOnRelease)
                    completion->OnComplete(gmpi_gui::MP_COMPLETION_CANCEL);
                completion->release();
            }
        }
    }
    std::int32_t queryInterface(gmpi::InterfaceId id, void** object) override
    {
        if (object == nullptr)
            return gmpi::MP_FAIL;
        if (id != gmpi::MP_IID_UNKNOWN && id != iid) {
            *object = nullptr;
            return gmpi::MP_NOSUPPORT;
        }
        *object = static_cast<Interface*>(this);
        // Unlike ContextSink, widgets are counted, so each interface handed out holds a reference.
        addRef();
        return gmpi::MP_OK;
    }
    std::int32_t addRef() override { return ++refs_; }
    std::int32_t release() override
    {
        const std::int32_t remaining = --refs_;
        if (remaining == 0)
            delete this;
        return remaining;
    }
    std::int32_t ShowAsync(gmpi_gui::IMpCompletionCallback* completion) override
    {
        // A second show while one is waiting fails, as does a null callback. The callback is kept
        // with a reference until complete answers it or the destructor drops it.
        if (completion == nullptr || state_->waiting)
            return gmpi::MP_FAIL;
        completion->addRef();
        state_->completion = completion;
        state_->waiting = true;
        return gmpi::MP_OK;
    }

protected:
    std::shared_ptr<GuiHost::WidgetState> state_;

private:
    std::int32_t refs_ = 1;
};

// Writes text into a caller's string object through its IString interface; a null object, or one
// without that interface, fails.
std::int32_t returnText(gmpi::IMpUnknown* returnString, const std::string& text)
{
    void* object = nullptr;
    if (returnString == nullptr || returnString->queryInterface(gmpi::MP_IID_RETURNSTRING, &object) != gmpi::MP_OK
        || object == nullptr)
        return gmpi::MP_FAIL;
    auto* string = static_cast<gmpi::IString*>(object);
    string->setData(text.data(), static_cast<std::int32_t>(text.size()));
    string->release();
    return gmpi::MP_OK;
}

// Whole pixels of a target for a size the GUI measured; 0, which no target can
// have, for a size that is not finite or beyond the drawing layer's limit, so
// the conversion to int is always defined.
int targetPixels(float measured)
{
    if (!std::isfinite(measured) || measured > 16384.0f)
        return 0;
    // For example 100.2 gives 101, while 0.3 and any negative size give 1.
    return static_cast<int>(std::ceil(std::max(measured, 1.0f)));
}

// A null pointer becomes an empty string.
std::string textOf(const char* text) { return text != nullptr ? text : ""; }

class HostMenu final : public Widget<gmpi_gui::IMpPlatformMenu, gmpi_gui::SE_IID_PLATFORM_MENU>
{
public:
    using Widget::Widget;
    std::int32_t AddItem(const char* text, std::int32_t id, std::int32_t flags) override
    {
        state_->items.push_back({textOf(text), id, flags});
        return gmpi::MP_OK;
    }
    std::int32_t GetSelectedId() override { return state_->selectedId; }
};

class HostTextEdit final : public Widget<gmpi_gui::IMpPlatformText, gmpi_gui::SE_IID_PLATFORM_TEXT>
{
public:
    using Widget::Widget;
    std::int32_t SetText(const char* text) override
    {
        state_->text = textOf(text);
        return gmpi::MP_OK;
    }
    std::int32_t GetText(gmpi::IMpUnknown* returnString) override { return returnText(returnString, state_->text); }
    std::int32_t SetAlignment(std::int32_t alignment) override
    {
        state_->alignment = alignment;
        return gmpi::MP_OK;
    }
    std::int32_t SetTextSize(float height) override
    {
        state_->textSize = height;
        return gmpi::MP_OK;
    }
};

class HostFileDialog final : public Widget<gmpi_gui::IMpFileDialog, gmpi_gui::SE_IID_FILE_DIALOG>
{
public:
    using Widget::Widget;
    std::int32_t AddExtension(const char* extension, const char* /*description*/) override
    {
        state_->extensions.push_back(textOf(extension));
        return gmpi::MP_OK;
    }
    std::int32_t SetInitialFilename(const char* text) override
    {
        state_->initialName = textOf(text);
        return gmpi::MP_OK;
    }
    std::int32_t SetInitialDirectory(const char* text) override
    {
        state_->initialFolder = textOf(text);
        return gmpi::MP_OK;
    }
    std::int32_t GetSelectedFilename(gmpi::IMpUnknown* returnString) override
    {
        // The chosen path shares the text field that finishFileDialog fills.
        return returnText(returnString, state_->text);
    }
};

// Collects the items populateContextMenu adds, for contextMenu to return; its queryInterface adds
// no reference.
class ContextSink final : public gmpi_gui::IMpContextItemSink
{
public:
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override
    {
        if (object == nullptr)
            return gmpi::MP_FAIL;
        if (iid != gmpi::MP_IID_UNKNOWN && iid != gmpi_gui::SE_IID_CONTEXT_ITEMS_SINK) {
            *object = nullptr;
            return gmpi::MP_NOSUPPORT;
        }
        *object = static_cast<gmpi_gui::IMpContextItemSink*>(this);
        return gmpi::MP_OK;
    }
    // Lives on the host's stack for one call: not counted.
    std::int32_t addRef() override { return 1; }
    std::int32_t release() override { return 1; }
    std::int32_t AddItem(const char* text, std::int32_t id, std::int32_t flags) override
    {
        items.push_back({textOf(text), id, flags});
        return gmpi::MP_OK;
    }
    std::vector<GuiHost::MenuItem> items;
};
}  // namespace

// Asks rule once for each id from 0 to parameterLimit - 1 and keeps the map in both directions. A
// negative pin, or no rule, leaves a parameter without a pin. With rule id + 1 and limit 3,
// parameters 0, 1 and 2 get pins 1, 2 and 3. When two ids share a pin, transmits on it go to the
// later id.
GuiHost::GuiHost(PinRule rule, std::int32_t parameterLimit) : factory_(gmpi_drawing::createFactory())
{
    for (std::int32_t id = 0; id < parameterLimit; ++id) {
        const std::int32_t pin = rule ? rule(id) : -1;
        if (pin < 0)
            continue;
        pinOfParameter_[id] = pin;
        parameterOfPin_[pin] = id;
    }
}

GuiHost::~GuiHost() { destroy(); }

void GuiHost::create(Bundle& bundle, const std::wstring& id)
{
    // Any earlier GUI is released first. The host is passed to createInstance, so unlike attach no
    // setHost call follows.
    destroy();
    void* object = nullptr;
    if (bundle.factory().createInstance(gmpi::MP_SUB_TYPE_GUI, id.c_str(),
                                        static_cast<gmpi::IMpUserInterfaceHost2*>(this), &object)
            != gmpi::MP_OK
        || object == nullptr)
        throw std::runtime_error("The module bundle has no editor that accepts this host.");
    auto* unknown = static_cast<gmpi::IMpUnknown*>(object);
    void* gui = nullptr;
    // The reference from createInstance is dropped on both paths; gui_ keeps the one from the
    // query.
    if (unknown->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &gui) != gmpi::MP_OK || gui == nullptr) {
        unknown->release();
        throw std::runtime_error("The module bundle's editor is not a GUI object.");
    }
    unknown->release();
    gui_ = static_cast<gmpi::IMpUserInterface2*>(gui);
    bindGui();
}

void GuiHost::attach(gmpi::IMpUnknown* object)
{
    destroy();
    if (object == nullptr)
        throw std::runtime_error("There is no editor to attach.");
    void* gui = nullptr;
    // The caller's reference to object is taken over: it is released whether or not the query
    // succeeds.
    if (object->queryInterface(gmpi::MP_IID_GUI_PLUGIN2, &gui) != gmpi::MP_OK || gui == nullptr) {
        object->release();
        throw std::runtime_error("The editor to attach is not a GUI object.");
    }
    object->release();
    gui_ = static_cast<gmpi::IMpUserInterface2*>(gui);
    if (gui_->setHost(static_cast<gmpi::IMpUserInterfaceHost2*>(this)) != gmpi::MP_OK) {
        // On refusal gui_ is left null, so later calls behave as if there were no editor.
        gui_->release();
        gui_ = nullptr;
        throw std::runtime_error("The editor refused the host.");
    }
    bindGui();
}

void GuiHost::bindGui()
{
    // Both interfaces are optional. A missing one stays null, so the pointer, wheel and key calls
    // return MP_UNHANDLED and render throws.
    void* object = nullptr;
    if (gui_->queryInterface(gmpi_gui_api::SE_IID_GRAPHICS_MPGUI3, &object) == gmpi::MP_OK)
        graphics_ = static_cast<gmpi_gui_api::IMpGraphics3*>(object);
    object = nullptr;
    if (gui_->queryInterface(gmpi_gui_api::SE_IID_KEY_CLIENT, &object) == gmpi::MP_OK)
        keys_ = static_cast<gmpi_gui_api::IMpKeyClient*>(object);
    gui_->initialize();
    // Values set before this GUI existed reach it here, after initialize, as one setPin for each
    // stored value that has a pin.
    for (const auto& [parameterId, bytes] : parameters_)
        deliver(parameterId);
}

void GuiHost::destroy()
{
    if (gui_ == nullptr)
        return;
    // The GUI's destructor may still call the host (timers, pins, capture).
    if (keys_ != nullptr)
        keys_->release();
    if (graphics_ != nullptr)
        graphics_->release();
    keys_ = nullptr;
    graphics_ = nullptr;
    // Gone before the release: what the GUI writes while it closes may come
    // back as parameter values (a controller's answer), which are stored but
    // no longer delivered to it.
    gmpi::IMpUserInterface2* gui = std::exchange(gui_, nullptr);
    gui->release();
    // Cleared after the release, so a timer the GUI starts while closing is dropped too and
    // advance never calls a released client. Parameter values stay for the next GUI.
    timers_.clear();
    captured_ = false;
}

void GuiHost::connect(ControllerHost& controller)
{
    controller_ = &controller;
    // Writes made before the connection are not replayed.
    carried_ = controller.writes.size();
    parameterOfHandle_.clear();
    // Only parameters that have a pin and an already declared panel handle are mapped. Panel
    // parameters declared after connect are never carried back.
    for (const auto& [parameterId, pin] : pinOfParameter_) {
        const std::int32_t handle = controller.panelHandle(parameterId);
        if (handle >= 0)
            parameterOfHandle_[handle] = parameterId;
    }
}

void GuiHost::carryControllerWrites()
{
    if (controller_ == nullptr)
        return;
    // A writes list that shrank, as when cleared, is read again from its start.
    if (carried_ > controller_->writes.size())
        carried_ = 0;
    // Index by index: a delivery may make the GUI write, and that write carry on from here.
    while (carried_ < controller_->writes.size()) {
        // A copy, not a reference: setBytes may make the GUI transmit, which can append to writes
        // and move its elements. Only field-0 writes to mapped handles reach the GUI.
        const ControllerHost::Write write = controller_->writes[carried_++];
        const auto parameter = parameterOfHandle_.find(write.handle);
        if (write.field == 0 && parameter != parameterOfHandle_.end())
            setBytes(parameter->second, write.data);
    }
}

void GuiHost::setInt(std::int32_t parameterId, std::int32_t value)
{
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    setBytes(parameterId, bytes);
}

void GuiHost::setFloat(std::int32_t parameterId, float value)
{
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    setBytes(parameterId, bytes);
}

void GuiHost::setBool(std::int32_t parameterId, bool value)
{
    setBytes(parameterId, {static_cast<std::uint8_t>(value ? 1 : 0)});
}

void GuiHost::setText(std::int32_t parameterId, const std::string& value)
{
    setBytes(parameterId, std::vector<std::uint8_t>(value.begin(), value.end()));
}

void GuiHost::setBytes(std::int32_t parameterId, const std::vector<std::uint8_t>& bytes)
{
    // Stored even for a parameter without a pin, so the value getters see it; deliver then skips
    // it.
    parameters_[parameterId] = bytes;
    deliver(parameterId);
}

void GuiHost::deliver(std::int32_t parameterId)
{
    if (gui_ == nullptr)
        return;
    const auto pin = pinOfParameter_.find(parameterId);
    const auto value = parameters_.find(parameterId);
    if (pin == pinOfParameter_.end() || value == parameters_.end())
        return;
    // A copy: the GUI's callback may write this very parameter.
    const std::vector<std::uint8_t> bytes = value->second;
    // Voice is 0 and the size is the stored byte count, which is 0 for an empty text.
    gui_->setPin(pin->second, 0, static_cast<std::int32_t>(bytes.size()), bytes.data());
}

std::int32_t GuiHost::intValue(std::int32_t parameterId) const
{
    const auto found = parameters_.find(parameterId);
    std::int32_t value = 0;
    if (found != parameters_.end() && found->second.size() == sizeof value)
        std::memcpy(&value, found->second.data(), sizeof value);
    return value;
}

float GuiHost::floatValue(std::int32_t parameterId) const
{
    const auto found = parameters_.find(parameterId);
    float value = 0.0f;
    if (found != parameters_.end() && found->second.size() == sizeof value)
        std::memcpy(&value, found->second.data(), sizeof value);
    return value;
}

// Any non-zero byte counts as true: a 4-byte int 256 reads true, and an empty value reads false.
bool GuiHost::boolValue(std::int32_t parameterId) const
{
    const auto found = parameters_.find(parameterId);
    if (found == parameters_.end())
        return false;
    for (std::uint8_t byte : found->second)
        if (byte != 0)
            return true;
    return false;
}

std::string GuiHost::text(std::int32_t parameterId) const
{
    const auto found = parameters_.find(parameterId);
    return found == parameters_.end() ? std::string() : std::string(found->second.begin(), found->second.end());
}

std::int32_t GuiHost::pinOf(std::int32_t parameterId) const
{
    const auto found = pinOfParameter_.find(parameterId);
    return found == pinOfParameter_.end() ? -1 : found->second;
}

std::int32_t GuiHost::Transmit::asInt() const
{
    std::int32_t value = 0;
    if (data.size() == sizeof value)
        std::memcpy(&value, data.data(), sizeof value);
    return value;
}

float GuiHost::Transmit::asFloat() const
{
    float value = 0.0f;
    if (data.size() == sizeof value)
        std::memcpy(&value, data.data(), sizeof value);
    return value;
}

// Fires, in due order, each timer whose due time falls inside the window, moving the clock to each
// firing. With now at 0, a 10 ms timer started at 0 and advance(25), it fires at 10 and at 20, its
// due time moves to 30, and now ends at 25. A non-finite or non-positive step fires only timers
// already due.
void GuiHost::advance(double milliseconds)
{
    const double end = now_ + (std::isfinite(milliseconds) && milliseconds > 0.0 ? milliseconds : 0.0);
    for (;;) {
        // Timers may start and stop one another from their callbacks: look afresh each time.
        auto next = timers_.end();
        for (auto t = timers_.begin(); t != timers_.end(); ++t)
            if (t->second.due <= end && (next == timers_.end() || t->second.due < next->second.due))
                next = t;
        if (next == timers_.end())
            break;
        // max keeps the clock from stepping back when a timer was overdue.
        now_ = std::max(now_, next->second.due);
        next->second.due += next->second.period;
        // The client is taken before the call, because OnTimer may stop timers and invalidate
        // next. Returning false ends its timer.
        gmpi_gui::IMpTimerClient* client = next->first;
        if (!client->OnTimer())
            timers_.erase(client);
    }
    now_ = end;
}

std::int32_t GuiHost::timerPeriod() const
{
    // The period of the first timer in the map's order only, or 0 when none runs.
    return timers_.empty() ? 0 : static_cast<std::int32_t>(timers_.begin()->second.period);
}

GmpiDrawing_API::MP1_SIZE GuiHost::measure(float availableWidth, float availableHeight)
{
    GmpiDrawing_API::MP1_SIZE desired{availableWidth, availableHeight};
    // Without graphics the available size is echoed back. The result is kept for render, which
    // sizes and arranges from it.
    if (graphics_ != nullptr)
        graphics_->measure({availableWidth, availableHeight}, &desired);
    size_ = desired;
    return desired;
}

GmpiDrawing::Bitmap GuiHost::render()
{
    if (graphics_ == nullptr)
        throw std::runtime_error("There is no editor to draw.");
    // A measured 200.5 by 100 draws into 201 by 100 pixels. The target is kept while its bitmap
    // still has these dimensions and is replaced otherwise.
    const int width = targetPixels(size_.width);
    const int height = targetPixels(size_.height);
    GmpiDrawing_API::MP1_SIZE_U current{};
    if (target_) {
        GmpiDrawing::Resource<GmpiDrawing_API::IMpBitmap> held;
        target_.get()->GetBitmap(held.put());
        if (held)
            held.get()->GetSize(&current);
    }
    if (!target_ || current.width != static_cast<std::uint32_t>(width)
        || current.height != static_cast<std::uint32_t>(height)) {
        target_ = GmpiDrawing::Resource<GmpiDrawing_API::IMpBitmapRenderTarget>(
            gmpi_drawing::createRenderTarget(factory_.get(), width, height));
        if (!target_)
            throw std::runtime_error("The editor's drawing target could not be created.");
    }
    // arrange runs on every render, with the measured size, before drawing.
    graphics_->arrange({0.0f, 0.0f, size_.width, size_.height});
    target_.get()->BeginDraw();
    graphics_->OnRender(target_.get());
    target_.get()->EndDraw();
    GmpiDrawing::Resource<GmpiDrawing_API::IMpBitmap> result;
    target_.get()->GetBitmap(result.put());
    return GmpiDrawing::Bitmap(std::move(result));
}

GmpiDrawing::Factory GuiHost::factory() const
{
    // Another reference to the same factory that queryDrawingFactory hands to the GUI.
    return GmpiDrawing::Factory(GmpiDrawing::Resource<GmpiDrawing_API::IMpFactory>::share(factory_.get()));
}

// The caller's flags are kept. A press adds new, in-contact and primary, while move and up add
// only primary.
std::int32_t GuiHost::pointerDown(float x, float y, std::int32_t flags)
{
    return graphics_ != nullptr ? graphics_->onPointerDown(flags | gmpi_gui_api::GG_POINTER_FLAG_NEW
                                                               | gmpi_gui_api::GG_POINTER_FLAG_INCONTACT
                                                               | gmpi_gui_api::GG_POINTER_FLAG_PRIMARY,
                                                           {x, y})
                                : gmpi::MP_UNHANDLED;
}

std::int32_t GuiHost::pointerMove(float x, float y, std::int32_t flags)
{
    return graphics_ != nullptr ? graphics_->onPointerMove(flags | gmpi_gui_api::GG_POINTER_FLAG_PRIMARY, {x, y})
                                : gmpi::MP_UNHANDLED;
}

std::int32_t GuiHost::pointerUp(float x, float y, std::int32_t flags)
{
    return graphics_ != nullptr ? graphics_->onPointerUp(flags | gmpi_gui_api::GG_POINTER_FLAG_PRIMARY, {x, y})
                                : gmpi::MP_UNHANDLED;
}

std::int32_t GuiHost::wheel(float x, float y, std::int32_t delta, std::int32_t flags)
{
    return graphics_ != nullptr ? graphics_->onMouseWheel(flags, delta, {x, y}) : gmpi::MP_UNHANDLED;
}

std::int32_t GuiHost::keyPress(wchar_t key) { return keys_ != nullptr ? keys_->OnKeyPress(key) : gmpi::MP_UNHANDLED; }

std::int32_t GuiHost::queryInterface(gmpi::InterfaceId iid, void** object)
{
    if (object == nullptr)
        return gmpi::MP_FAIL;
    // Three interfaces come from this one object, and no reference is added for the caller.
    if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_UI_HOST2)
        *object = static_cast<gmpi::IMpUserInterfaceHost2*>(this);
    else if (iid == gmpi_gui::SE_IID_GRAPHICS_HOST)
        *object = static_cast<gmpi_gui::IMpGraphicsHost*>(this);
    else if (iid == gmpi_gui::SE_IID_TIMER_HOST)
        *object = static_cast<gmpi_gui::IMpTimerHost*>(this);
    else {
        *object = nullptr;
        return gmpi::MP_NOSUPPORT;
    }
    return gmpi::MP_OK;
}

std::int32_t GuiHost::pinTransmit(std::int32_t pinId, std::int32_t size, const void* data, std::int32_t /*voice*/)
{
    const auto found = parameterOfPin_.find(pinId);
    // A pin with no parameter, or a bad size and data pair, is counted in refusedTransmits and
    // stores nothing.
    if (found == parameterOfPin_.end() || size < 0 || (size > 0 && data == nullptr)) {
        ++refusedTransmits;
        return gmpi::MP_FAIL;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> value(bytes, bytes + size);
    // The value is stored, recorded, reported through onParameterWrite and only then forwarded, so
    // the handler already sees the stored value.
    parameters_[found->second] = value;
    transmits.push_back({pinId, found->second, value});
    if (onParameterWrite)
        onParameterWrite(found->second, value);
    // Only 4-byte values for a declared panel parameter reach a connected controller host; a
    // Bool's byte or a text is not forwarded.
    if (controller_ != nullptr && value.size() == sizeof(std::int32_t)
        && controller_->panelHandle(found->second) >= 0) {
        // The controller host keeps values as bytes: an int carries a float's bytes unchanged.
        std::int32_t raw = 0;
        std::memcpy(&raw, value.data(), sizeof raw);
        controller_->setPanelInt(found->second, raw);
        // Carries the controller's answers back into GUI pins at once, which may call setPin and,
        // through the GUI, this method again.
        carryControllerWrites();
    }
    return gmpi::MP_OK;
}

std::int32_t GuiHost::sendMessageToAudio(std::int32_t /*id*/, std::int32_t /*size*/, const void* /*data*/)
{
    // Messages to the audio side are never accepted.
    return gmpi::MP_NOSUPPORT;
}

std::int32_t GuiHost::RegisterResourceUri(const char* resourceName, const char* resourceType,
                                          gmpi::IMpUnknown* returnString)
{
    if (resourceName == nullptr || resourceType == nullptr || returnString == nullptr)
        return gmpi::MP_FAIL;
    // Only (name, type) pairs placed in resources resolve; the text found is handed back through
    // returnText.
    const auto found = resources.find({resourceName, resourceType});
    return found != resources.end() ? returnText(returnString, found->second) : gmpi::MP_FAIL;
}

// Only counted; the rectangle is ignored and nothing is drawn here.
void GuiHost::requestRedraw(const GmpiDrawing_API::MP1_RECT* /*rect*/) { ++redrawRequests; }

std::int32_t GuiHost::capturePointer()
{
    // Capture is only a flag, cleared by releasePointer or destroy.
    captured_ = true;
    return gmpi::MP_OK;
}

std::int32_t GuiHost::releasePointer()
{
    captured_ = false;
    return gmpi::MP_OK;
}

std::int32_t GuiHost::queryDrawingFactory(GmpiDrawing_API::IMpFactory** returnFactory)
{
    if (returnFactory == nullptr || !factory_)
        return gmpi::MP_FAIL;
    // The caller gets its own reference to release.
    factory_.get()->addRef();
    *returnFactory = factory_.get();
    return gmpi::MP_OK;
}

std::int32_t GuiHost::createPopupMenu(const GmpiDrawing_API::MP1_RECT* rect, gmpi_gui::IMpPlatformMenu** returnMenu)
{
    if (rect == nullptr || returnMenu == nullptr)
        return gmpi::MP_FAIL;
    // Each call starts a fresh record that carries the opened count forward and takes the current
    // cancelReleasedWidgets setting. An earlier menu keeps its old record, so chooseMenuItem and
    // cancelMenu reach only the newest menu.
    const int opened = menu_->opened + 1;
    menu_ = std::make_shared<WidgetState>();
    menu_->opened = opened;
    menu_->cancelOnRelease = cancelReleasedWidgets;
    menu_->rect = *rect;
    *returnMenu = new HostMenu(menu_);
    return gmpi::MP_OK;
}

std::int32_t GuiHost::createTextEdit(const GmpiDrawing_API::MP1_RECT* rect, gmpi_gui::IMpPlatformText** returnTextEdit)
{
    if (rect == nullptr || returnTextEdit == nullptr)
        return gmpi::MP_FAIL;
    const int opened = textEdit_->opened + 1;
    textEdit_ = std::make_shared<WidgetState>();
    textEdit_->opened = opened;
    textEdit_->cancelOnRelease = cancelReleasedWidgets;
    textEdit_->rect = *rect;
    *returnTextEdit = new HostTextEdit(textEdit_);
    return gmpi::MP_OK;
}

std::int32_t GuiHost::createFileDialog(std::int32_t dialogType, gmpi_gui::IMpFileDialog** returnFileDialog)
{
    // Only open and save dialogs are accepted; a file dialog takes no rectangle.
    if (returnFileDialog == nullptr
        || (dialogType != gmpi_gui::MP_FILE_DIALOG_OPEN && dialogType != gmpi_gui::MP_FILE_DIALOG_SAVE))
        return gmpi::MP_FAIL;
    const int opened = fileDialog_->opened + 1;
    fileDialog_ = std::make_shared<WidgetState>();
    fileDialog_->opened = opened;
    fileDialog_->cancelOnRelease = cancelReleasedWidgets;
    fileDialog_->dialogType = dialogType;
    *returnFileDialog = new HostFileDialog(fileDialog_);
    return gmpi::MP_OK;
}

bool GuiHost::complete(WidgetState& state, std::int32_t result)
{
    // False when the widget was never shown or has already been answered.
    if (!state.waiting)
        return false;
    // waiting is cleared and the callback taken before OnComplete, so the callback may show this
    // widget again or open another without being refused.
    state.waiting = false;
    gmpi_gui::IMpCompletionCallback* completion = std::exchange(state.completion, nullptr);
    if (completion != nullptr) {
        completion->OnComplete(result);
        completion->release();
    }
    return true;
}

bool GuiHost::chooseMenuItem(std::int32_t id)
{
    // The state is held here for the call: the completion may open the next menu.
    const std::shared_ptr<WidgetState> state = menu_;
    // An idle menu keeps its selection. selectedId is set before completion so that GetSelectedId
    // inside OnComplete reads the new id.
    if (!state->waiting)
        return false;
    state->selectedId = id;
    return complete(*state, gmpi_gui::MP_COMPLETION_OK);
}

bool GuiHost::cancelMenu()
{
    const std::shared_ptr<WidgetState> state = menu_;
    // complete itself returns false when nothing is waiting.
    return complete(*state, gmpi_gui::MP_COMPLETION_CANCEL);
}

bool GuiHost::finishTextEdit(const std::string& text)
{
    const std::shared_ptr<WidgetState> state = textEdit_;
    if (!state->waiting)
        return false;
    // The text is set before the OK completion, so GetText inside the callback returns it.
    state->text = text;
    return complete(*state, gmpi_gui::MP_COMPLETION_OK);
}

bool GuiHost::cancelTextEdit()
{
    const std::shared_ptr<WidgetState> state = textEdit_;
    return complete(*state, gmpi_gui::MP_COMPLETION_CANCEL);
}

bool GuiHost::finishFileDialog(const std::string& path)
{
    const std::shared_ptr<WidgetState> state = fileDialog_;
    if (!state->waiting)
        return false;
    state->text = path;
    return complete(*state, gmpi_gui::MP_COMPLETION_OK);
}

bool GuiHost::cancelFileDialog()
{
    const std::shared_ptr<WidgetState> state = fileDialog_;
    return complete(*state, gmpi_gui::MP_COMPLETION_CANCEL);
}

std::vector<GuiHost::MenuItem> GuiHost::contextMenu(float x, float y, std::int32_t* result)
{
    // The sink lives only for this call and its items are returned by value. Without a GUI the
    // list is empty and the result is MP_UNHANDLED.
    ContextSink sink;
    const std::int32_t answer = gui_ != nullptr ? gui_->populateContextMenu(x, y, &sink) : gmpi::MP_UNHANDLED;
    if (result != nullptr)
        *result = answer;
    return sink.items;
}

std::int32_t GuiHost::chooseContextItem(std::int32_t id)
{
    return gui_ != nullptr ? gui_->onContextMenu(id) : gmpi::MP_UNHANDLED;
}

std::int32_t GuiHost::startTimer(gmpi_gui::IMpTimerClient* client, std::int32_t periodMilliseconds)
{
    if (client == nullptr || periodMilliseconds < 1)
        return gmpi::MP_FAIL;
    // One timer per client: starting again replaces the period and restarts from now, so with now
    // at 100 and a period of 16 the first due time is 116.
    timers_[client] = {static_cast<double>(periodMilliseconds), now_ + periodMilliseconds};
    return gmpi::MP_OK;
}

std::int32_t GuiHost::stopTimer(gmpi_gui::IMpTimerClient* client)
{
    // Stopping a client with no timer still succeeds.
    timers_.erase(client);
    return gmpi::MP_OK;
}

}  // namespace gmpi_host
