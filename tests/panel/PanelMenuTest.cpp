// The panel's commands as a user reaches them: the host's context menu and
// the panel's own popup for each kind of widget, the option selector popup,
// widget actions run by a click (page tabs, sub-page tabs, toggles, the
// engine switch), LEARN and UNLEARN with their commands and status texts,
// and arming or removing a learn from the menus.

#include "tests/panel/PanelRig.h"

#include "panel/PanelLayout.h"

#include <string>
#include <vector>

namespace {
using namespace panel_test;
using Item = gmpi_host::GuiHost::MenuItem;
// The second-button flag: a press with it opens the panel's own popup instead of starting a drag,
// and the press answers 0.
constexpr std::int32_t kSecond = gmpi_gui_api::GG_POINTER_FLAG_SECONDBUTTON;

// Counts how often one command code occurs in a command log. The tests use it for
// kCommandCancelLearn, which may be sent more than once in a sequence.
int count(const std::vector<std::int32_t>& codes, std::int32_t code)
{
    int n = 0;
    for (std::int32_t c : codes)
        n += c == code ? 1 : 0;
    return n;
}

// Reduces a menu to its item ids, in order, so a whole menu can be checked with a single vector
// comparison.
std::vector<std::int32_t> ids(const std::vector<Item>& items)
{
    std::vector<std::int32_t> result;
    for (const Item& item : items)
        result.push_back(item.id);
    return result;
}

// A widget of page 0 by action (the header's and footer's buttons exist on every page).
const ov25::UiWidget& byAction(int page, int action)
{
    // Scans only the page's own slice of uiWidgets, from widgetFirst up to widgetFirst +
    // widgetCount, and returns the first widget whose action matches.
    const ov25::UiPage& record = ov25::uiPages[static_cast<std::size_t>(page)];
    for (int i = record.widgetFirst; i < record.widgetFirst + record.widgetCount; ++i)
        if (ov25::uiWidgets[static_cast<std::size_t>(i)].action == action)
            return ov25::uiWidgets[static_cast<std::size_t>(i)];
    // With no match it records a non-fatal failure and hands back widget 0, so the caller still
    // holds a valid reference and fails on its own expectations instead of crashing.
    ADD_FAILURE() << "no widget with action " << action << " on page " << page;
    return ov25::uiWidgets[0];
}

// The host's context menu uses ids from 25001 up. A point over any widget answers 0, and a point
// over no widget answers -1 with an empty list. No item carries flags.
TEST(PanelMenus, HostItemsDependOnTheWidget)
{
    const ov25::UiWidget& knob = widgetOf(0, "Cutoff", ov25::uiKnob);
    const ov25::UiWidget& tab = widgetOf(0, "OSC 1", ov25::uiTab);
    const ov25::UiWidget& header = byAction(0, ov25::uiHeaderMenu);
    struct Case
    {
        const char* name;
        Point at;
        std::int32_t answer;
        std::vector<std::int32_t> items;
    };
    // A knob lists 25002 to 25006. A tab bound to no control lists only 25006 ("All parameters…").
    // The header button lists only 25001.
    for (const Case& c : {Case{"knob", centre(knob.inner), 0, {25002, 25003, 25004, 25005, 25006}},
                          Case{"tab without a control", centre(tab.rect), 0, {25006}},
                          Case{"header", centre(header.rect), 0, {25001}}, Case{"no widget", {5.0f, 5.0f}, -1, {}}}) {
        SCOPED_TRACE(c.name);
        PanelRig rig;
        // The answer starts at 99 so each case proves that contextMenu overwrote it.
        std::int32_t answer = 99;
        const std::vector<Item> items = rig.host.contextMenu(c.at.x, c.at.y, &answer);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(ids(items), c.items);
        for (const Item& item : items)
            EXPECT_EQ(item.flags, 0);
    }
    // A fresh rig, so the texts are read from a panel that no earlier case touched.
    PanelRig rig;
    const std::vector<Item> items = rig.host.contextMenu(centre(knob.inner).x, centre(knob.inner).y);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].text, "Enter value\u2026");
    EXPECT_EQ(items[1].text, "Reset to default");
    EXPECT_EQ(items[2].text, "MIDI learn");
    EXPECT_EQ(items[3].text, "Remove MIDI assignment");
    EXPECT_EQ(items[4].text, "All parameters\u2026");
    const Point h = centre(byAction(0, ov25::uiHeaderMenu).rect);
    // The header's single item, id 25001.
    EXPECT_EQ(rig.host.contextMenu(h.x, h.y)[0].text, "Take a little break");
}

// A chosen id runs only if it belongs to the widget whose menu was opened last. Any answer, right
// or wrong, consumes that pending widget.
TEST(PanelMenus, HostMenuIdsRunOnceForThePendingWidgetOnly)
{
    PanelRig rig;
    const ov25::UiWidget& tab = widgetOf(0, "OSC 1", ov25::uiTab);
    // Nothing pending, or an id outside the panel's range: not handled.
    EXPECT_EQ(rig.host.chooseContextItem(25006), -1);
    // Opening the menu over the tab makes it pending. 25007 lies past the panel's last id.
    rig.host.contextMenu(centre(tab.rect).x, centre(tab.rect).y);
    EXPECT_EQ(rig.host.chooseContextItem(25007), -1);
    EXPECT_EQ(rig.host.chooseContextItem(25006), -1);  // the wrong id cleared the pending widget

    rig.host.contextMenu(centre(tab.rect).x, centre(tab.rect).y);
    rig.clearLogs();
    // For the tab, 25006 opens the parameter list (overlay 2), scrolled to its top
    // (parameterOffset 0), and asks the host for a redraw.
    EXPECT_EQ(rig.host.chooseContextItem(25006), 0);
    EXPECT_EQ(rig.panel->shownOverlay(), 2);
    EXPECT_EQ(rig.panel->parameterOffset, 0);
    EXPECT_GE(rig.host.redrawRequests, 1);

    // With an overlay open the host gets no items.
    std::int32_t answer = 0;
    // Once the list is open, contextMenu hands the host nothing and answers -1, so no widget
    // becomes pending.
    EXPECT_TRUE(rig.host.contextMenu(centre(tab.rect).x, centre(tab.rect).y, &answer).empty());
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(rig.host.chooseContextItem(25006), -1);
}

// "Reset to default", "MIDI learn" and "Remove MIDI assignment" from the host's
// menu and from the panel's own popup do the same.
TEST(PanelMenus, ResetLearnAndUnlearnFromBothMenus)
{
    const ov25::UiWidget& trim = ov25::uiWidgets[33];  // SYNTH page's "Master" knob: OUTPUT TRIM when enhanced
    // Guards the fixed index 33: if the table changes, the test stops here instead of checking
    // another control.
    ASSERT_EQ(ov25::controls[static_cast<std::size_t>(trim.control)].id, 503);
    // c is the control's row, the offset that every command code below adds.
    const int c = trim.control;
    const Point at = centre(trim.inner);
    struct Case
    {
        std::int32_t hostId;
        std::vector<std::int32_t> commands;
        std::string status;
    };
    // own selects the panel's popup, whose ids are the host ids minus 25000; otherwise the host
    // menu is used. Reset sends the gesture pair 4097 + c / 5121 + c, learn sends 1025 + c, and
    // unlearn sends 2049 + c.
    for (const bool own : {false, true})
        for (const Case& k : {Case{25003, {4097 + c, 5121 + c}, ""}, Case{25004, {1025 + c}, "Move a MIDI controller"},
                              Case{25005, {2049 + c}, ""}}) {
            SCOPED_TRACE(testing::Message() << (own ? "own popup " : "host menu ") << k.hostId);
            PanelRig rig;
            // Starts from 4.0 so that a reset to the default of -2.5 shows as a change.
            rig.setId(503, 4.0f);
            // Clears the logs so only the commands of the chosen item are compared.
            rig.clearLogs();
            if (own) {
                // A second-button press returns 0 and leaves the popup waiting for a choice.
                // Choosing then closes it.
                EXPECT_EQ(rig.host.pointerDown(at.x, at.y, kSecond), 0);
                ASSERT_TRUE(rig.host.menu().waiting);
                // For example, host id 25004 ("MIDI learn") becomes popup id 4.
                EXPECT_TRUE(rig.host.chooseMenuItem(k.hostId - 25000));
                EXPECT_FALSE(rig.host.menu().waiting);
            } else {
                rig.host.contextMenu(at.x, at.y);
                EXPECT_EQ(rig.host.chooseContextItem(k.hostId), 0);
            }
            EXPECT_EQ(withoutResets(rig.commands()), k.commands);
            EXPECT_EQ(rig.panel->statusText, k.status);
            if (k.hostId == 25003) {
                // A reset writes the control's default through the host parameter.
                EXPECT_EQ(rig.host.floatValue(ov25::valueParameter(c)), -2.5f);
            }
            if (k.hostId == 25004) {
                // Learn arms learnMode 1 with the knob's control as the target, and the status
                // asks for a controller move.
                EXPECT_EQ(rig.panel->learnMode, 1);
                EXPECT_EQ(rig.panel->learnTarget, c);
            }
        }
}

// For a knob the popup holds ids 2, 3, 4 and 5, a separator with id 0, then 6.
TEST(PanelMenus, OwnPopupItemsAndCancel)
{
    PanelRig rig;
    const ov25::UiWidget& knob = widgetOf(0, "Cutoff", ov25::uiKnob);
    const ov25::UiWidget& tab = widgetOf(0, "OSC 1", ov25::uiTab);
    const Point k = centre(knob.inner);
    rig.host.pointerDown(k.x, k.y, kSecond);
    const auto& menu = rig.host.menu();
    EXPECT_EQ(ids(menu.items), (std::vector<std::int32_t>{2, 3, 4, 5, 0, 6}));
    // The separator is told apart by its flag. The second check pins that flag's value to 8.
    EXPECT_EQ(menu.items[4].flags, gmpi_gui::MP_PLATFORM_MENU_SEPARATOR);
    EXPECT_EQ(menu.items[4].flags, 8);
    // The popup's rectangle starts at the press point, is 120 wide and ends 20 below it.
    EXPECT_EQ(menu.rect.left, k.x);
    EXPECT_EQ(menu.rect.right, k.x + 120.0f);
    EXPECT_EQ(menu.rect.bottom, k.y + 20.0f);
    rig.clearLogs();
    // Cancelling is accepted, transmits nothing and opens no overlay.
    EXPECT_TRUE(rig.host.cancelMenu());
    EXPECT_TRUE(rig.host.transmits.empty());
    EXPECT_EQ(rig.panel->shownOverlay(), 0);

    // A tab bound to no control offers only id 6, which opens the parameter list like 25006 does.
    rig.host.pointerDown(centre(tab.rect).x, centre(tab.rect).y, kSecond);
    EXPECT_EQ(ids(rig.host.menu().items), (std::vector<std::int32_t>{6}));
    rig.host.chooseMenuItem(6);
    EXPECT_EQ(rig.panel->shownOverlay(), 2);

    // A separate rig for the header, so the overlay opened above does not hide its button.
    PanelRig header;
    const Point h = centre(byAction(0, ov25::uiHeaderMenu).rect);
    header.host.pointerDown(h.x, h.y, kSecond);
    ASSERT_EQ(ids(header.host.menu().items), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(header.host.menu().items[0].text, "Take a little break");
    header.host.chooseMenuItem(7);  // not one of its items: nothing
    EXPECT_EQ(header.panel->shownOverlay(), 0);
}

// "Enter value…" opens the typed-value field over the knob's value box, or
// over the whole widget for kinds that have none.
TEST(PanelMenus, EnterValueOpensTheFieldOverTheValueOrTheWidget)
{
    // "Enter value…" places the field over the value box when the widget has one, and over the
    // widget's whole rectangle when it has none.
    PanelRig rig;
    const ov25::UiWidget& knob = widgetOf(0, "Cutoff", ov25::uiKnob);
    const ov25::UiWidget& toggle = widgetOf(0, "POLY COMP", ov25::uiButton);
    for (const ov25::UiWidget* w : {&knob, &toggle}) {
        // Which rectangle the field must match: the value box when present, else the full widget.
        const ov25::UiRect expected = w->value.absent() ? w->rect : w->value;
        // Presses on the knob's face when it has one, and on the centre of the rectangle for kinds
        // without a face.
        const Point at = w->inner.absent() ? centre(w->rect) : centre(w->inner);
        rig.host.contextMenu(at.x, at.y);
        EXPECT_EQ(rig.host.chooseContextItem(25002), 0);
        ASSERT_TRUE(rig.host.textEdit().waiting);
        const auto& field = rig.host.textEdit().rect;
        EXPECT_EQ(field.left, expected.left);
        EXPECT_EQ(field.top, expected.top);
        EXPECT_EQ(field.right, expected.right);
        EXPECT_EQ(field.bottom, expected.bottom);
        // The field must also be wider than 10, not a degenerate box.
        EXPECT_GT(field.right - field.left, 10.0f);
        // Cancels the field so the next widget opens its own.
        rig.host.cancelTextEdit();
    }
    // The own popup keeps the widget's rectangle from when it opened.
    rig.host.pointerDown(centre(toggle.rect).x, centre(toggle.rect).y, kSecond);
    // Popup id 2 is "Enter value…".
    rig.host.chooseMenuItem(2);
    EXPECT_EQ(rig.host.textEdit().rect.left, toggle.rect.left);
    rig.clearLogs();
    // Typing "1" into the toggle's field commits it as a single gesture pair.
    EXPECT_TRUE(rig.host.finishTextEdit("1"));
    EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{4097 + toggle.control, 5121 + toggle.control}));
}

TEST(PanelMenus, OptionSelectorsTickTheCurrentOptionAndWriteTheChosenOne)
{
    PanelRig rig;
    const ov25::UiWidget& voices = ov25::uiWidgets[82];  // SYNTH page "Voices"
    ASSERT_EQ(voices.kind, ov25::uiSelector);
    const int c = voices.control;
    // The value of the selector's second option, the one expected to be ticked.
    const float second = ov25::uiOptions[static_cast<std::size_t>(voices.optionFirst + 1)].value;
    // Sits 0.00005 off the option's value, so the tick has to allow a small difference instead of
    // demanding an exact match.
    rig.host.setFloat(ov25::valueParameter(c), second + 0.00005f);
    rig.clearLogs();
    const Point at = centre(voices.rect);
    // A plain press and release on a selector opens its option popup.
    EXPECT_EQ(rig.host.pointerDown(at.x, at.y), 0);
    rig.host.pointerUp(at.x, at.y);
    const auto& menu = rig.host.menu();
    // One item per option. Each item's id is the option's index and its text is the option's
    // label. Flag 4 ticks only the current option, index 1 here.
    ASSERT_EQ(menu.items.size(), static_cast<std::size_t>(voices.optionCount));
    for (int i = 0; i < voices.optionCount; ++i) {
        EXPECT_EQ(menu.items[static_cast<std::size_t>(i)].id, i);
        EXPECT_EQ(menu.items[static_cast<std::size_t>(i)].text,
                  ov25::uiOptions[static_cast<std::size_t>(voices.optionFirst + i)].label);
        EXPECT_EQ(menu.items[static_cast<std::size_t>(i)].flags, i == 1 ? 4 : 0);
    }
    EXPECT_TRUE(rig.host.transmits.empty());
    rig.host.chooseMenuItem(voices.optionCount);  // outside the list
    EXPECT_TRUE(rig.host.transmits.empty());

    // The same press reopens the popup. Choice 2 writes that option's value inside one gesture
    // pair.
    rig.host.pointerDown(at.x, at.y);
    rig.host.chooseMenuItem(2);
    EXPECT_EQ(rig.host.floatValue(ov25::valueParameter(c)),
              ov25::uiOptions[static_cast<std::size_t>(voices.optionFirst + 2)].value);
    EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{4097 + c, 5121 + c}));

    // Unsynced delays are typed in milliseconds instead of picked from a menu.
    rig.host.setInt(ov25::kParamPage, 19);
    const ov25::UiWidget& delay = ov25::uiWidgets[1388];
    // Guards the fixed index 1388 against a table change, as with the trim above.
    ASSERT_EQ(ov25::controls[static_cast<std::size_t>(delay.control)].id, 580);
    // Comparing the count of opened menus shows that the press opened no popup but a text field
    // the width of the widget.
    const int menusBefore = rig.host.menu().opened;
    rig.host.pointerDown(centre(delay.rect).x, centre(delay.rect).y);
    EXPECT_EQ(rig.host.menu().opened, menusBefore);
    ASSERT_TRUE(rig.host.textEdit().waiting);
    EXPECT_EQ(rig.host.textEdit().rect.left, delay.rect.left);
    EXPECT_EQ(rig.host.textEdit().rect.right, delay.rect.right);
    rig.clearLogs();
    rig.host.finishTextEdit("480");
    // The typed 480 lands on the row of control 583, not on 580, the control the widget is bound
    // to.
    EXPECT_EQ(rig.host.floatValue(ov25::valueParameter(indexOf(583))), 480.0f);
}

TEST(PanelMenus, TogglesFlipAroundTheirThreshold)
{
    const ov25::UiWidget& lamp =
        ov25::uiWidgets[34];  // SYNTH page "AMP" lamp, AFT AMP 0..0.8: 0.005 of its range is 0.004
    const int c = lamp.control;
    struct Case
    {
        float from;
        float to;
    };
    // 0.0039 is below the 0.004 threshold, so it counts as off and flips up to the range's top,
    // 0.8. 0.0041 is above it, so it flips down to 0.
    for (const Case& k : {Case{0.0f, 0.8f}, Case{0.0039f, 0.8f}, Case{0.0041f, 0.0f}, Case{0.8f, 0.0f}}) {
        SCOPED_TRACE(k.from);
        PanelRig rig;
        rig.host.setFloat(ov25::valueParameter(c), k.from);
        rig.clearLogs();
        // A click here is a press followed by a release at the same point, which runs the widget's
        // action.
        click(rig, centre(lamp.rect));
        EXPECT_EQ(rig.host.floatValue(ov25::valueParameter(c)), k.to);
        EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{4097 + c, 5121 + c}));
    }
}

TEST(PanelMenus, PageTabsSubPagesAndTheEngineSwitch)
{
    PanelRig rig;
    // Leaves a status text in place so the test can show that switching pages clears it.
    rig.panel->statusText = "MIDI learn off";
    // The OSC 2 tab goes to page 5.
    click(rig, centre(widgetOf(0, "OSC 2", ov25::uiTab).rect));
    EXPECT_EQ(rig.host.intValue(ov25::kParamPage), 5);
    EXPECT_EQ(rig.panel->statusText, "");

    // Page 7 is OSC 2 / Resonance: the Pitch sub-page tab goes to page 5.
    rig.host.setInt(ov25::kParamPage, 7);
    rig.clearLogs();
    // The Pitch sub-page tab on page 7 also leads to page 5.
    click(rig, centre(widgetOf(7, "Pitch", ov25::uiTab).rect));
    EXPECT_EQ(rig.host.intValue(ov25::kParamPage), 5);
    rig.clearLogs();
    click(rig, centre(widgetOf(5, "Pitch", ov25::uiTab).rect));  // already there
    EXPECT_TRUE(rig.host.transmits.empty());
    // Clicking the tab of the page already shown writes nothing, but still asks for a redraw.
    EXPECT_GE(rig.host.redrawRequests, 1);

    // The engine switch flips ENHANCED with one gesture.
    const ov25::UiWidget& engine = byAction(0, ov25::uiEngineSwitch);
    // Returns to page 0, where byAction found the engine switch.
    rig.host.setInt(ov25::kParamPage, 0);
    rig.clearLogs();
    // The rig starts with ENHANCED (control id 500) on. One click writes 0 inside a single gesture
    // pair.
    click(rig, centre(engine.rect));
    const int enhancedRow = indexOf(500);
    EXPECT_EQ(rig.host.floatValue(ov25::valueParameter(enhancedRow)), 0.0f);
    EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{4097 + enhancedRow, 5121 + enhancedRow}));
}

// An action runs only when the release lands on the pressed widget. A release away from it drops
// the action.
TEST(PanelMenus, ActionsRunOnAReleaseOverThePressedWidgetOnly)
{
    PanelRig rig;
    const ov25::UiWidget& tab = widgetOf(0, "OSC 3", ov25::uiTab);
    rig.host.pointerDown(centre(tab.rect).x, centre(tab.rect).y);
    // Released at (5, 5), off the tab: the page stays 0.
    rig.host.pointerUp(5.0f, 5.0f);
    EXPECT_EQ(rig.host.intValue(ov25::kParamPage), 0);
    rig.host.pointerDown(centre(tab.rect).x, centre(tab.rect).y);
    // A release 3 pixels to the side is still on the tab, so OSC 3 switches to page 9.
    rig.host.pointerUp(centre(tab.rect).x + 3.0f, centre(tab.rect).y);
    EXPECT_EQ(rig.host.intValue(ov25::kParamPage), 9);
}

TEST(PanelMenus, LearnAndUnlearnButtons)
{
    PanelRig rig;
    const Point learn = centre(byAction(0, ov25::uiLearn).rect);
    const Point unlearn = centre(byAction(0, ov25::uiUnlearn).rect);
    const int cancel = ov25::kCommandCancelLearn;

    // The first LEARN click arms mode 1 and sends no cancel.
    click(rig, learn);
    EXPECT_EQ(rig.panel->learnMode, 1);
    EXPECT_EQ(rig.panel->statusText, "LEARN \u00B7 select a control");
    EXPECT_EQ(count(rig.commands(), cancel), 0);
    // The second click disarms learn and sends kCommandCancelLearn once.
    click(rig, learn);
    EXPECT_EQ(rig.panel->learnMode, 0);
    EXPECT_EQ(rig.panel->statusText, "MIDI learn off");
    EXPECT_EQ(count(rig.commands(), cancel), 1);

    rig.clearLogs();
    // The logs were cleared just before, so the count of 2 below means arming and disarming
    // UNLEARN each sent one cancel.
    click(rig, unlearn);
    EXPECT_EQ(rig.panel->learnMode, 2);
    EXPECT_EQ(rig.panel->statusText, "UNLEARN \u00B7 select controls");
    click(rig, unlearn);
    EXPECT_EQ(rig.panel->learnMode, 0);
    EXPECT_EQ(rig.panel->statusText, "MIDI unlearn off");
    EXPECT_EQ(count(rig.commands(), cancel), 2);

    // Unlearn to learn sends nothing; learn to unlearn cancels.
    click(rig, unlearn);
    // Unlearn is armed again. Switching straight to LEARN changes the mode and sends nothing.
    rig.clearLogs();
    click(rig, learn);
    EXPECT_EQ(rig.panel->learnMode, 1);
    EXPECT_TRUE(rig.commands().empty());
    // Switching from learn to unlearn sends exactly one cancel.
    click(rig, unlearn);
    EXPECT_EQ(rig.panel->learnMode, 2);
    EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{cancel}));

    // In unlearn mode a click on a control removes its assignment; the
    // controller's answer of a saved learn keeps learn mode for the next control.
    const ov25::UiWidget& knob = widgetOf(0, "Cutoff", ov25::uiKnob);
    rig.clearLogs();
    // In unlearn mode a click on a control sends its unlearn command, 2049 + c, and starts no
    // gesture.
    click(rig, centre(knob.inner));
    EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{2049 + knob.control}));
    EXPECT_EQ(rig.panel->statusText, "MIDI assignment removed");
    // Arms learn and picks the knob, which makes it the learn target.
    click(rig, learn);
    click(rig, centre(knob.inner));
    EXPECT_EQ(rig.panel->learnTarget, knob.control);
    // The controller reports a saved assignment through kParamStatus. That sets the status text
    // and clears the target, but leaves learn mode armed for the next control.
    rig.host.setInt(ov25::kParamStatus, ov25::kStatusAssignmentSaved);
    EXPECT_EQ(rig.panel->statusText, "MIDI assignment saved");
    EXPECT_EQ(rig.panel->learnTarget, -1);
    EXPECT_EQ(rig.panel->learnMode, 1);
}

}  // namespace

namespace {
using namespace panel_test;

// A host that answers a replaced widget with a cancel as the panel releases
// it: the late answer neither closes nor runs the widget that replaced it.
TEST(PanelMenus, AReplacedWidgetsLateAnswerLeavesTheNewerOneOpen)
{
    PanelRig rig;
    // Makes the host answer each widget the panel releases with a cancel, arriving while the newer
    // widget is already open.
    rig.host.cancelReleasedWidgets = true;
    const ov25::UiWidget& cutoff = widgetOf(0, "Cutoff", ov25::uiKnob);
    const ov25::UiWidget& drive = widgetOf(0, "Drive", ov25::uiKnob);
    // Opens "Enter value…" on Cutoff, then on Drive. The second field replaces the first.
    for (const ov25::UiWidget* w : {&cutoff, &drive}) {
        rig.host.contextMenu(centre(w->inner).x, centre(w->inner).y);
        rig.host.chooseContextItem(25002);
    }
    // Two fields were opened, and the newer one is still waiting for its text.
    ASSERT_EQ(rig.host.textEdit().opened, 2);
    ASSERT_TRUE(rig.host.textEdit().waiting);
    EXPECT_FALSE(rig.panel->textEdit.isNull());
    rig.clearLogs();
    // The answer goes to Drive only: it writes 3 inside one gesture pair, and Cutoff gets nothing.
    EXPECT_TRUE(rig.host.finishTextEdit("3"));
    EXPECT_EQ(rig.host.floatValue(ov25::valueParameter(drive.control)), 3.0f);
    EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{4097 + drive.control, 5121 + drive.control}));
    // After the answer the panel no longer holds a text field.
    EXPECT_TRUE(rig.panel->textEdit.isNull());

    // The same for popups: a second menu replaces the first, and its choice runs.
    rig.host.pointerDown(centre(cutoff.inner).x, centre(cutoff.inner).y, gmpi_gui_api::GG_POINTER_FLAG_SECONDBUTTON);
    const ov25::UiWidget& voices = ov25::uiWidgets[82];
    rig.host.pointerDown(centre(voices.rect).x, centre(voices.rect).y);
    ASSERT_TRUE(rig.host.menu().waiting);
    // Choice 1 is applied to Voices, the newer popup, as its second option.
    rig.host.chooseMenuItem(1);
    EXPECT_EQ(rig.host.floatValue(ov25::valueParameter(voices.control)),
              ov25::uiOptions[static_cast<std::size_t>(voices.optionFirst + 1)].value);
}

TEST(PanelMenus, ClosingThePanelClosesItsOpenWidgetsWithoutRunningThem)
{
    PanelRig rig;
    // The cancels that the host sends when the panel closes must not run either widget.
    rig.host.cancelReleasedWidgets = true;
    const ov25::UiWidget& cutoff = widgetOf(0, "Cutoff", ov25::uiKnob);
    // Leaves both a text field and a popup open on Cutoff.
    rig.host.contextMenu(centre(cutoff.inner).x, centre(cutoff.inner).y);
    rig.host.chooseContextItem(25002);
    rig.host.pointerDown(centre(cutoff.inner).x, centre(cutoff.inner).y, gmpi_gui_api::GG_POINTER_FLAG_SECONDBUTTON);
    ASSERT_TRUE(rig.host.textEdit().waiting);
    ASSERT_TRUE(rig.host.menu().waiting);
    rig.clearLogs();
    // Destroying the panel closes both widgets, transmits nothing and requests no redraw.
    rig.host.destroy();
    EXPECT_FALSE(rig.host.textEdit().waiting);
    EXPECT_FALSE(rig.host.menu().waiting);
    EXPECT_TRUE(rig.host.transmits.empty());
    EXPECT_EQ(rig.host.redrawRequests, 0);
}
}  // namespace
