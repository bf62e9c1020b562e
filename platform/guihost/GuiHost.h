#pragma once
// The GUI side of the module host. It creates a module's GUI object (kind 2)
// from a loaded bundle, or takes one made elsewhere, and plays the host's part
// around it: it keeps the module's parameters, binds each to the GUI pin a rule
// names, delivers stored values to the pins, takes the GUI's pin writes,
// renders the GUI into an offscreen Cairo target, passes on pointer, wheel and
// key events, and runs the GUI's timers from a clock that only advance()
// moves, so a test decides when ticks happen.
//
// What the GUI writes is recorded in `transmits` and handed to
// onParameterWrite, where a test or a tool connects it to the controller side
// (ControllerHost) or anything else that holds the module's parameters.

#include "platform/drawing/Drawing.h"
#include "platform/gmpi/MpGui.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gmpi_host {
class Bundle;
class ControllerHost;

class GuiHost final : public gmpi::IMpUserInterfaceHost2,
                      public gmpi_gui::IMpGraphicsHost,
                      public gmpi_gui::IMpTimerHost
{
public:
    // GUI pin of a parameter id, -1 for a parameter without a pin.
    using PinRule = std::function<std::int32_t(std::int32_t parameterId)>;

    // Parameters 0..parameterLimit - 1 are bound by rule.
    explicit GuiHost(PinRule rule, std::int32_t parameterLimit = 4096);
    ~GuiHost();
    GuiHost(const GuiHost&) = delete;
    GuiHost& operator=(const GuiHost&) = delete;

    // Creates the GUI registered under id, hands it this host, initializes it
    // and delivers every stored parameter value. Throws std::runtime_error when
    // the bundle has no GUI under that id or the GUI refuses the host.
    void create(Bundle& bundle, const std::wstring& id);
    // The same for a GUI object made elsewhere; adopts one reference to it.
    void attach(gmpi::IMpUnknown* gui);
    // Releases the GUI (its last reference runs its destructor).
    void destroy();
    gmpi::IMpUserInterface2* gui() const { return gui_; }
    gmpi_gui_api::IMpGraphics3* graphics() const { return graphics_; }

    // Module parameters: stored, then delivered to the bound pin if a GUI is there.
    void setInt(std::int32_t parameterId, std::int32_t value);
    void setFloat(std::int32_t parameterId, float value);
    void setBool(std::int32_t parameterId, bool value);
    void setText(std::int32_t parameterId, const std::string& value);
    void setBytes(std::int32_t parameterId, const std::vector<std::uint8_t>& bytes);
    bool has(std::int32_t parameterId) const { return parameters_.count(parameterId) != 0; }
    std::int32_t intValue(std::int32_t parameterId) const;
    float floatValue(std::int32_t parameterId) const;
    bool boolValue(std::int32_t parameterId) const;
    std::string text(std::int32_t parameterId) const;
    std::int32_t pinOf(std::int32_t parameterId) const;

    struct Transmit
    {
        std::int32_t pin;
        std::int32_t parameterId;
        std::vector<std::uint8_t> data;
        std::int32_t asInt() const;
        float asFloat() const;
    };
    // Every value the GUI sent on a bound pin, in order. Tests may clear it.
    std::vector<Transmit> transmits;
    // Pin writes of pins bound to no parameter (refused).
    int refusedTransmits = 0;
    // Called after each accepted pin write, with the parameter id and the bytes.
    std::function<void(std::int32_t parameterId, const std::vector<std::uint8_t>& data)> onParameterWrite;

    // Joins the controller side of the same module, as one project holds both:
    // every GUI write of a parameter the controller host declares becomes that
    // host's panel-side write (the same four bytes; other sizes reach no
    // controller), and the controller's writes of those parameters are carried
    // to the GUI's pins after each GUI write and at carryControllerWrites. The
    // controller host must outlive the connection (disconnect, or this host's end).
    void connect(ControllerHost& controller);
    void disconnect() { controller_ = nullptr; }
    // Delivers the controller's writes of module parameters made since the last
    // carry (for changes that start on the instrument's side). A cleared write
    // log starts the count again.
    void carryControllerWrites();

    // Host widgets. A widget the GUI shows waits until the test completes it
    // here; the GUI's completion function runs inside that call. Releasing a
    // waiting widget closes it without completion. Each kind keeps the state of
    // the one opened last.
    struct MenuItem
    {
        std::string text;
        std::int32_t id;
        std::int32_t flags;
    };
    struct WidgetState
    {
        int opened = 0;  // how many of this kind the GUI created
        bool waiting = false;
        GmpiDrawing_API::MP1_RECT rect{};
        std::vector<MenuItem> items;          // popup menu
        std::int32_t selectedId = -1;         // popup menu
        std::string text;                     // text edit: its text; file dialog: the chosen file
        std::int32_t alignment = 0;           // text edit
        float textSize = 0.0f;                // text edit
        std::int32_t dialogType = -1;         // file dialog
        std::vector<std::string> extensions;  // file dialog
        std::string initialName;              // file dialog
        std::string initialFolder;            // file dialog
        gmpi_gui::IMpCompletionCallback* completion = nullptr;
        bool cancelOnRelease = false;  // the host's cancelReleasedWidgets when it was made
    };
    // Some hosts answer a widget the GUI releases while it is shown with a
    // cancel, at once; by default it closes without an answer.
    bool cancelReleasedWidgets = false;
    const WidgetState& menu() const { return *menu_; }
    const WidgetState& textEdit() const { return *textEdit_; }
    const WidgetState& fileDialog() const { return *fileDialog_; }
    // Each answers false when no widget of its kind waits.
    bool chooseMenuItem(std::int32_t id);
    bool cancelMenu();
    bool finishTextEdit(const std::string& text);
    bool cancelTextEdit();
    bool finishFileDialog(const std::string& path);
    bool cancelFileDialog();
    // The host's context menu at (x, y): the items the GUI adds (result: what
    // populateContextMenu answered), and running the item the user picks.
    std::vector<MenuItem> contextMenu(float x, float y, std::int32_t* result = nullptr);
    std::int32_t chooseContextItem(std::int32_t id);

    // Resources the GUI may resolve with RegisterResourceUri: (name, type) -> URI.
    std::map<std::pair<std::string, std::string>, std::string> resources;

    // The clock: runs every due timer in time order, then stands at now + milliseconds.
    void advance(double milliseconds);
    double nowMilliseconds() const { return now_; }
    std::size_t runningTimers() const { return timers_.size(); }
    // Period of the first running timer in milliseconds, 0 when none runs.
    std::int32_t timerPeriod() const;

    // View.
    GmpiDrawing_API::MP1_SIZE measure(float availableWidth, float availableHeight);
    // Arranges the GUI at its measured size and renders it into the host's
    // target (made or resized to that size); returns the target's bitmap.
    GmpiDrawing::Bitmap render();
    GmpiDrawing::Factory factory() const;
    int redrawRequests = 0;
    int measureRequests = 0;

    // Input, in the GUI's coordinates. Buttons: GG_POINTER_FLAG_FIRSTBUTTON etc.
    std::int32_t pointerDown(float x, float y, std::int32_t flags = gmpi_gui_api::GG_POINTER_FLAG_FIRSTBUTTON);
    std::int32_t pointerMove(float x, float y, std::int32_t flags = 0);
    std::int32_t pointerUp(float x, float y, std::int32_t flags = gmpi_gui_api::GG_POINTER_FLAG_FIRSTBUTTON);
    std::int32_t wheel(float x, float y, std::int32_t delta, std::int32_t flags = 0);
    // MP_UNHANDLED when the GUI has no key client.
    std::int32_t keyPress(wchar_t key);
    bool pointerCaptured() const { return captured_; }

    // IMpUnknown (the host outlives its GUI; it is not counted)
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override;
    std::int32_t addRef() override { return 1; }
    std::int32_t release() override { return 1; }
    // IMpUserInterfaceHost2
    std::int32_t pinTransmit(std::int32_t pinId, std::int32_t size, const void* data, std::int32_t voice) override;
    std::int32_t sendMessageToAudio(std::int32_t id, std::int32_t size, const void* data) override;
    std::int32_t RegisterResourceUri(const char* resourceName, const char* resourceType,
                                     gmpi::IMpUnknown* returnString) override;
    // IMpGraphicsHost
    void requestRedraw(const GmpiDrawing_API::MP1_RECT* rect) override;
    void requestMeasure() override { ++measureRequests; }
    std::int32_t capturePointer() override;
    bool queryPointerCapture() override { return captured_; }
    std::int32_t releasePointer() override;
    std::int32_t queryDrawingFactory(GmpiDrawing_API::IMpFactory** returnFactory) override;
    std::int32_t createPopupMenu(const GmpiDrawing_API::MP1_RECT* rect,
                                 gmpi_gui::IMpPlatformMenu** returnMenu) override;
    std::int32_t createTextEdit(const GmpiDrawing_API::MP1_RECT* rect,
                                gmpi_gui::IMpPlatformText** returnTextEdit) override;
    std::int32_t createFileDialog(std::int32_t dialogType, gmpi_gui::IMpFileDialog** returnFileDialog) override;
    // IMpTimerHost
    std::int32_t startTimer(gmpi_gui::IMpTimerClient* client, std::int32_t periodMilliseconds) override;
    std::int32_t stopTimer(gmpi_gui::IMpTimerClient* client) override;

private:
    struct Timer
    {
        double period;
        double due;
    };

    void deliver(std::int32_t parameterId);
    void bindGui();

    static bool complete(WidgetState& state, std::int32_t result);

    std::shared_ptr<WidgetState> menu_ = std::make_shared<WidgetState>();
    std::shared_ptr<WidgetState> textEdit_ = std::make_shared<WidgetState>();
    std::shared_ptr<WidgetState> fileDialog_ = std::make_shared<WidgetState>();
    ControllerHost* controller_ = nullptr;
    std::size_t carried_ = 0;
    std::map<std::int32_t, std::int32_t> parameterOfHandle_;  // the controller host's handles

    std::map<std::int32_t, std::int32_t> pinOfParameter_;
    std::map<std::int32_t, std::int32_t> parameterOfPin_;
    std::map<std::int32_t, std::vector<std::uint8_t>> parameters_;
    gmpi::IMpUserInterface2* gui_ = nullptr;
    gmpi_gui_api::IMpGraphics3* graphics_ = nullptr;
    gmpi_gui_api::IMpKeyClient* keys_ = nullptr;
    std::map<gmpi_gui::IMpTimerClient*, Timer> timers_;
    double now_ = 0.0;
    bool captured_ = false;
    GmpiDrawing_API::MP1_SIZE size_{1.0f, 1.0f};
    GmpiDrawing::Resource<GmpiDrawing_API::IMpFactory> factory_;
    GmpiDrawing::Resource<GmpiDrawing_API::IMpBitmapRenderTarget> target_;
};

}  // namespace gmpi_host
