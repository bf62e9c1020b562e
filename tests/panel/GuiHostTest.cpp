// The plug-in layer's GUI side and the module host's GUI side, with a small
// GUI of one pin of each type: pins take well-formed values only and run their
// callbacks, writes reach the bound parameter, timers run on the host's clock
// (and may stop or restart themselves), and resources, pointer capture and
// the drawing factory are reachable from the GUI.

#include "platform/gmpi/MpGui.h"
#include "platform/guihost/GuiHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
// A GUI with one pin of each type. Pin 0 has its own callback counter, pins 1 to 3 share one, and
// pin 4 has none. It also counts timer ticks and records the host clock at each tick.
class ProbeGui final : public gmpi_gui::MpGuiGfxBase, public gmpi_gui::TimerClient
{
public:
    ProbeGui()
    {
        // Keeping pin 0's count apart lets the tests see that the value stored before attach ran
        // exactly one callback.
        initializePin(0, intPin, &ProbeGui::onInt);
        initializePin(1, floatPin, &ProbeGui::onOther);
        initializePin(2, boolPin, &ProbeGui::onOther);
        initializePin(3, textPin, &ProbeGui::onOther);
        initializePin(4, silentPin);
    }
    // Returning false ends the timer. Because ticks is counted from 1, a stopAt or restartAt of -1
    // never matches. For example, with restartAt 4 and a 40 ms period, the fourth tick at 160
    // restarts the timer at 100 ms. Later ticks then fall at 260 and 360, and stopAt 6 ends it
    // there.
    bool OnTimer() override
    {
        ++ticks;
        // A tick before the clock is set records 0.0.
        ticksAt.push_back(ticksAtClock ? ticksAtClock() : 0.0);
        if (restartAt == ticks)
            StartTimer(100);
        return ticks != stopAt;
    }
    void onInt() { ++intCalls; }
    void onOther() { ++otherCalls; }
    // A negative x leaves the sink empty and reports unhandled. Any other x adds "Learn" (7) and a
    // grayed "Forget" (8).
    std::int32_t populateContextMenu(float x, float, gmpi::IMpUnknown* sink) override
    {
        if (x < 0.0f)
            return gmpi::MP_UNHANDLED;
        GmpiGui::ContextItemsSink items(sink);
        items.AddItem("Learn", 7);
        items.AddItem("Forget", 8, gmpi_gui::MP_PLATFORM_MENU_GRAYED);
        return gmpi::MP_OK;
    }
    std::int32_t onContextMenu(std::int32_t id) override
    {
        contextChosen = id;
        // Only the "Learn" id counts as handled, but every id is recorded first.
        return id == 7 ? gmpi::MP_OK : gmpi::MP_UNHANDLED;
    }
    void openMenu()
    {
        popup = GmpiGui::PopupMenu::create(guiHost_, {10, 20, 130, 40});
        popup.AddItem("One", 1);
        popup.AddItem("Two", 2, gmpi_gui::MP_PLATFORM_MENU_TICKED);
        popup.ShowAsync([this](std::int32_t result) {
            results.push_back(result);
            // The selected id is read here, before the next line replaces the wrapper with an
            // empty one.
            chosen = popup.GetSelectedId();
            popup = GmpiGui::PopupMenu();  // released inside its own completion
        });
    }
    void openText()
    {
        edit = GmpiGui::TextEdit::create(guiHost_, {1, 2, 3, 4});
        edit.SetText("12.5");
        edit.SetTextSize(11.0f);
        // The result and the edited text are both taken inside the completion, so they stay unset
        // until the host finishes or cancels the edit.
        edit.ShowAsync([this](std::int32_t result) {
            results.push_back(result);
            typed = edit.GetText();
        });
    }
    void openFile(std::int32_t type)
    {
        dialog = GmpiGui::FileDialog::create(guiHost_, type);
        dialog.AddExtension("vstpreset");
        dialog.SetInitialFilename("Bass.vstpreset");
        dialog.ShowAsync([this](std::int32_t result) {
            results.push_back(result);
            picked = dialog.GetSelectedFilename();
        });
    }
    GmpiGui::PopupMenu popup;
    GmpiGui::TextEdit edit;
    GmpiGui::FileDialog dialog;
    std::vector<std::int32_t> results;
    std::int32_t chosen = -1;
    std::int32_t contextChosen = -1;
    std::string typed;
    std::string picked;

    // These expose the protected host pointers so the tests can call the host interfaces directly.
    gmpi_gui::IMpGraphicsHost* graphicsHost() const { return guiHost_; }
    gmpi::IMpUserInterfaceHost2* uiHost() const { return uiHost_; }

    gmpi_gui::IntGuiPin intPin;
    gmpi_gui::FloatGuiPin floatPin;
    gmpi_gui::BoolGuiPin boolPin;
    gmpi_gui::StringGuiPin textPin;
    gmpi_gui::IntGuiPin silentPin;
    int intCalls = 0;
    int otherCalls = 0;
    int ticks = 0;
    // Both stay at -1, which means never, until a test sets them.
    int stopAt = -1;
    int restartAt = -1;
    // Rig sets this after attach, so the host clock is only read when ticks arrive.
    std::function<double()> ticksAtClock;
    std::vector<double> ticksAt;
};

// Parameter id = 100 + pin; parameter 105 has no pin.
struct Rig
{
    // Any id outside 100 to 104 maps to -1, which means no pin, so parameter 105 is stored but
    // never delivered.
    gmpi_host::GuiHost host{[](std::int32_t id) { return id >= 100 && id < 105 ? id - 100 : -1; }, 200};
    ProbeGui* gui = new ProbeGui();
    Rig()
    {
        host.setInt(100, 42);  // stored before the GUI exists, delivered when it arrives
        host.attach(static_cast<gmpi::IMpUserInterface2*>(gui));
        // The lambda captures the Rig, so it must not outlive it.
        gui->ticksAtClock = [this] { return host.nowMilliseconds(); };
    }
};

TEST(GuiHost, StoredValuesArriveWithTheirCallbacks)
{
    Rig rig;
    EXPECT_EQ(rig.gui->intPin.getValue(), 42);
    // The stored 42 arrived at attach through the normal delivery path, so its callback ran once.
    EXPECT_EQ(rig.gui->intCalls, 1);
    rig.host.setFloat(101, 0.25f);
    rig.host.setBool(102, true);
    rig.host.setText(103, "Grüße");
    rig.host.setInt(104, 9);
    EXPECT_EQ(rig.gui->floatPin.getValue(), 0.25f);
    EXPECT_TRUE(rig.gui->boolPin.getValue());
    EXPECT_EQ(rig.gui->textPin.getValue(), "Grüße");
    EXPECT_EQ(rig.gui->silentPin.getValue(), 9);
    // The float, bool and text deliveries ran the shared callback. The silent pin took 9 without a
    // callback.
    EXPECT_EQ(rig.gui->otherCalls, 3);
    rig.host.setInt(105, 1);  // no pin: stored only
    EXPECT_TRUE(rig.host.has(105));

    // A four-byte bool (as some hosts send) counts by any byte.
    rig.host.setBytes(102, {0, 0, 0, 0});
    EXPECT_FALSE(rig.gui->boolPin.getValue());
    rig.host.setBytes(102, {0, 1, 0, 0});
    EXPECT_TRUE(rig.gui->boolPin.getValue());

    // A malformed value is refused: the pin keeps its value and no callback runs.
    const int calls = rig.gui->intCalls;
    // Each of these fails for a different reason: two bytes for an int pin, eight for a float pin,
    // no data for a bool pin, and a pin index that does not exist.
    EXPECT_EQ(rig.gui->setPin(0, 0, 2, "ab"), gmpi::MP_FAIL);
    EXPECT_EQ(rig.gui->setPin(1, 0, 8, "abcdefgh"), gmpi::MP_FAIL);
    EXPECT_EQ(rig.gui->setPin(2, 0, 0, nullptr), gmpi::MP_FAIL);
    EXPECT_EQ(rig.gui->setPin(77, 0, 4, "abcd"), gmpi::MP_FAIL);
    EXPECT_EQ(rig.gui->intPin.getValue(), 42);
    EXPECT_EQ(rig.gui->intCalls, calls);
}

TEST(GuiHost, PinWritesReachTheirParameter)
{
    Rig rig;
    std::vector<std::int32_t> seen;
    // This records the parameter id of every write the GUI sends.
    rig.host.onParameterWrite = [&](std::int32_t id, const std::vector<std::uint8_t>&) { seen.push_back(id); };
    rig.gui->intPin = 7;
    rig.gui->floatPin = -1.5f;
    rig.gui->boolPin = true;
    // The embedded NUL must survive, so the length is given explicitly.
    rig.gui->textPin = std::string("a\0b", 3);
    rig.gui->silentPin.setValue(3);  // stored, not sent
    // The silent pin's setValue is absent from this list, and parameter 104 keeps its default 0.
    EXPECT_EQ(seen, (std::vector<std::int32_t>{100, 101, 102, 103}));
    EXPECT_EQ(rig.host.intValue(100), 7);
    EXPECT_EQ(rig.host.floatValue(101), -1.5f);
    EXPECT_TRUE(rig.host.boolValue(102));
    EXPECT_EQ(rig.host.text(103), std::string("a\0b", 3));
    // The second transmit is the float write, tagged with its source pin 1.
    EXPECT_EQ(rig.host.transmits[1].pin, 1);
    EXPECT_EQ(rig.host.intValue(104), 0);
    // The GUI's own write is not echoed back to it.
    EXPECT_EQ(rig.gui->intCalls, 1);

    const std::int32_t value = 5;
    // Pin 50 maps to no parameter, so the host refuses the transmit and counts the refusal.
    EXPECT_EQ(rig.gui->pinTransmit(50, 4, &value), gmpi::MP_FAIL);
    EXPECT_EQ(rig.host.refusedTransmits, 1);
}

TEST(GuiHost, TimersRunOnTheHostClock)
{
    Rig rig;
    rig.gui->StartTimer(40);
    EXPECT_TRUE(rig.gui->isTimerRunning());
    rig.host.advance(100.0);
    // A step of 100 ms fires at 40 and 80, and the remaining 20 ms carries over to the next
    // advance.
    EXPECT_EQ(rig.gui->ticksAt, (std::vector<double>{40.0, 80.0}));
    for (int i = 0; i < 20; ++i)
        rig.host.advance(1.0);  // small steps add up: 120 is due
    EXPECT_EQ(rig.gui->ticks, 3);

    // A callback may restart its timer with another period, or end it.
    rig.gui->restartAt = 4;
    rig.gui->stopAt = 6;
    rig.host.advance(1000.0);
    // The first three ticks come from the 40 ms period and the fourth tick at 160 restarts it at
    // 100 ms. Ticks five and six follow at 260 and 360, where stopAt ends the timer.
    EXPECT_EQ(rig.gui->ticksAt, (std::vector<double>{40.0, 80.0, 120.0, 160.0, 260.0, 360.0}));
    EXPECT_EQ(rig.host.runningTimers(), 0u);

    rig.gui->StartTimer(10);
    rig.gui->StopTimer();
    rig.host.advance(100.0);
    // The stopped timer never fired, so the tick count stays at 6.
    EXPECT_EQ(rig.gui->ticks, 6);
    rig.host.advance(-5.0);
    rig.host.advance(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(rig.host.nowMilliseconds(), 1220.0);  // 100 + 20 + 1000 + 100; bad steps stand still
}

TEST(GuiHost, ResourcesCaptureAndTheDrawingFactory)
{
    Rig rig;
    rig.host.resources[{"knob", "Image"}] = "/images/knob.png";
    gmpi_gui::ReturnString uri;
    // The lookup is keyed on the name and type pair that the test put into the host's resource
    // map.
    EXPECT_EQ(rig.gui->uiHost()->RegisterResourceUri("knob", "Image", &uri), gmpi::MP_OK);
    EXPECT_EQ(uri.value, "/images/knob.png");
    gmpi_gui::ReturnString missing;
    // The same name with another type finds nothing and leaves the string empty.
    EXPECT_EQ(rig.gui->uiHost()->RegisterResourceUri("knob", "Audio", &missing), gmpi::MP_FAIL);
    EXPECT_EQ(missing.value, "");

    gmpi_gui::IMpGraphicsHost* graphics = rig.gui->graphicsHost();
    ASSERT_NE(graphics, nullptr);
    // Capture goes through the graphics host, and the Rig's host reports the same state.
    EXPECT_FALSE(graphics->queryPointerCapture());
    graphics->capturePointer();
    EXPECT_TRUE(rig.host.pointerCaptured());
    graphics->releasePointer();
    EXPECT_FALSE(graphics->queryPointerCapture());
    graphics->requestRedraw(nullptr);
    EXPECT_EQ(rig.host.redrawRequests, 1);

    GmpiDrawing_API::IMpFactory* factory = nullptr;
    ASSERT_EQ(graphics->queryDrawingFactory(&factory), gmpi::MP_OK);
    // The raw factory pointer is wrapped so the drawing helpers can be used on it.
    GmpiDrawing::Factory wrapped{GmpiDrawing::Resource<GmpiDrawing_API::IMpFactory>(factory)};
    EXPECT_GT(wrapped.CreateTextFormat(12.0f).GetTextExtentU("Hz").width, 0.0f);

    // The default graphics object takes what it is offered and no pointer event.
    EXPECT_EQ(rig.host.measure(300, 200).width, 300.0f);
    EXPECT_EQ(rig.host.pointerDown(1, 1), gmpi::MP_UNHANDLED);
    EXPECT_EQ(rig.host.wheel(1, 1, 120), gmpi::MP_UNHANDLED);
    EXPECT_EQ(rig.host.keyPress(27), gmpi::MP_UNHANDLED);  // no key client
}

TEST(GuiHost, RenderTakesOnlySizesATargetCanHave)
{
    // The default graphics object answers with whatever size it is offered.
    Rig rig;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN, infinity, 1e12 and 16385 are each refused in either dimension, and render throws for
    // each.
    for (const float bad : {nan, std::numeric_limits<float>::infinity(), 1e12f, 16385.0f}) {
        rig.host.measure(bad, 10.0f);
        EXPECT_THROW(rig.host.render(), std::runtime_error) << bad;
        rig.host.measure(10.0f, bad);
        EXPECT_THROW(rig.host.render(), std::runtime_error) << bad;
    }
    rig.host.measure(2.5f, -4.0f);  // whole pixels, at least one
    const GmpiDrawing::Size size = rig.host.render().GetSize();
    // A width of 2.5 comes out as 3, and the negative height comes out as the minimum of 1.
    EXPECT_EQ(size.width, 3.0f);
    EXPECT_EQ(size.height, 1.0f);
}

// A GUI that writes a pin as it closes, and notes a value delivered after that.
class ClosingGui final : public gmpi_gui::MpGuiGfxBase
{
public:
    // The flag is held by reference, so the test can read it after the GUI is gone.
    explicit ClosingGui(bool& deliveredWhileClosing) : late_(deliveredWhileClosing)
    {
        initializePin(0, pin, &ClosingGui::onPin);
    }
    // The flag is set before the pin write, so any value delivered back during that write counts
    // as late.
    ~ClosingGui() override
    {
        closing_ = true;
        pin = 7;
    }
    void onPin()
    {
        if (closing_)
            late_ = true;
    }
    gmpi_gui::IntGuiPin pin;

private:
    bool& late_;
    bool closing_ = false;
};

TEST(GuiHost, AGuiBeingDestroyedGetsNoMoreValues)
{
    // Only parameter 100 has a pin (pin 0).
    gmpi_host::GuiHost host{[](std::int32_t id) { return id == 100 ? 0 : -1; }, 200};
    bool late = false;
    host.attach(static_cast<gmpi::IMpUserInterface2*>(new ClosingGui(late)));
    // Whoever holds the parameter answers the closing write at once, as a
    // connected controller does.
    host.onParameterWrite = [&host](std::int32_t, const std::vector<std::uint8_t>&) { host.setInt(100, 8); };
    host.destroy();
    EXPECT_FALSE(late);
    EXPECT_EQ(host.intValue(100), 8);  // stored for the next GUI
    ASSERT_EQ(host.transmits.size(), 1u);
    // The one transmit is the 7 written by the destructor. The 8 set in response was only stored.
    EXPECT_EQ(host.transmits[0].asInt(), 7);
}

TEST(GuiHost, HostWidgetsCompleteLaterWithTheUsersAnswer)
{
    Rig rig;
    ProbeGui& gui = *rig.gui;

    gui.openMenu();
    // The menu stays waiting, with its items and rectangle visible to the host, until an answer
    // arrives.
    EXPECT_TRUE(rig.host.menu().waiting);
    ASSERT_EQ(rig.host.menu().items.size(), 2u);
    EXPECT_EQ(rig.host.menu().items[1].text, "Two");
    EXPECT_EQ(rig.host.menu().items[1].flags, gmpi_gui::MP_PLATFORM_MENU_TICKED);
    EXPECT_EQ(rig.host.menu().rect.right, 130.0f);
    EXPECT_TRUE(gui.results.empty());  // nothing happens until the user answers
    // The choice succeeds because a menu is waiting. Its completion records OK and the chosen id.
    EXPECT_TRUE(rig.host.chooseMenuItem(2));
    EXPECT_EQ(gui.results, (std::vector<std::int32_t>{gmpi_gui::MP_COMPLETION_OK}));
    EXPECT_EQ(gui.chosen, 2);
    EXPECT_FALSE(rig.host.chooseMenuItem(1));  // answered once only
    gui.openMenu();
    // Cancelling the second menu completes it with the cancel result.
    EXPECT_TRUE(rig.host.cancelMenu());
    EXPECT_EQ(gui.results.back(), gmpi_gui::MP_COMPLETION_CANCEL);
    // The host counted both openings, including the one released inside its completion.
    EXPECT_EQ(rig.host.menu().opened, 2);

    gui.results.clear();
    gui.openText();
    EXPECT_EQ(rig.host.textEdit().text, "12.5");
    EXPECT_EQ(rig.host.textEdit().textSize, 11.0f);
    // The host passes the typed text through unchanged, including the comma.
    EXPECT_TRUE(rig.host.finishTextEdit("7,25 ms"));
    EXPECT_EQ(gui.typed, "7,25 ms");

    gui.openFile(gmpi_gui::MP_FILE_DIALOG_SAVE);
    EXPECT_EQ(rig.host.fileDialog().dialogType, gmpi_gui::MP_FILE_DIALOG_SAVE);
    EXPECT_EQ(rig.host.fileDialog().extensions, (std::vector<std::string>{"vstpreset"}));
    EXPECT_EQ(rig.host.fileDialog().initialName, "Bass.vstpreset");
    EXPECT_TRUE(rig.host.finishFileDialog("/tmp/Bass.vstpreset"));
    EXPECT_EQ(gui.picked, "/tmp/Bass.vstpreset");
    gui.openFile(gmpi_gui::MP_FILE_DIALOG_OPEN);
    EXPECT_TRUE(rig.host.cancelFileDialog());
    // The results are cleared before this sequence, so they hold the text edit and the save
    // dialog, each finished with 0, and then the cancelled open dialog with 1.
    EXPECT_EQ(gui.results, (std::vector<std::int32_t>{0, 0, 1}));
    // Dialog type 5 yields a null handle.
    EXPECT_TRUE(GmpiGui::FileDialog::create(gui.graphicsHost(), 5).isNull());

    // A widget released while it is shown closes without completion.
    gui.openText();
    // Assigning an empty wrapper releases the shown edit. The host stops waiting and no completion
    // is added.
    gui.edit = GmpiGui::TextEdit();
    EXPECT_FALSE(rig.host.textEdit().waiting);
    EXPECT_FALSE(rig.host.finishTextEdit("lost"));
    EXPECT_EQ(gui.results.size(), 3u);
}

TEST(GuiHost, ContextMenuItemsComeFromTheGui)
{
    Rig rig;
    std::int32_t answer = 0;
    // The items come from the GUI's populateContextMenu, and the answer receives its return code.
    const auto items = rig.host.contextMenu(5, 5, &answer);
    EXPECT_EQ(answer, gmpi::MP_OK);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Learn");
    EXPECT_EQ(items[0].id, 7);
    EXPECT_EQ(items[1].flags, gmpi_gui::MP_PLATFORM_MENU_GRAYED);
    // Choosing id 7 goes back to the GUI's onContextMenu, which handles it.
    EXPECT_EQ(rig.host.chooseContextItem(7), gmpi::MP_OK);
    EXPECT_EQ(rig.gui->contextChosen, 7);
    // A negative x makes the GUI decline, so no items come back.
    EXPECT_TRUE(rig.host.contextMenu(-1, 5, &answer).empty());
    EXPECT_EQ(answer, gmpi::MP_UNHANDLED);
}

}  // namespace
