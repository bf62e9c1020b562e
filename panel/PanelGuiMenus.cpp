// The panel's commands: the items it adds to the host's context menu, its own
// popup menu for a widget, the option selector popup, the action a widget runs
// when clicked, and the MIDI learn and unlearn modes with their status texts.

#include "panel/PanelGui.h"

#include "panel/PanelProtocol.h"
#include "presets/ControlTable.h"

#include <cmath>
#include <utility>

namespace {
// The host's context menu ids must stay consecutive from kBreakItem to kParametersItem, because
// itemText indexes kItems by id minus kBreakItem and populateContextMenu adds the parameter items
// by looping from kEnterValueItem to kUnlearnItem.
constexpr std::int32_t kBreakItem = 25001;
constexpr std::int32_t kEnterValueItem = 25002;
constexpr std::int32_t kResetItem = 25003;
constexpr std::int32_t kLearnItem = 25004;
constexpr std::int32_t kUnlearnItem = 25005;
constexpr std::int32_t kParametersItem = 25006;

// The panel's own popup uses the same items numbered 1..6.
constexpr std::int32_t kOwnItemOffset = kBreakItem - 1;

// Pairs a menu id with the text shown for it.
struct MenuItem
{
    std::int32_t id;
    const char* text;
};
// Entry i must carry id kBreakItem + i, since itemText finds a text by its position here and never
// compares the stored id.
constexpr MenuItem kItems[] = {
    {kBreakItem, "Take a little break"},      {kEnterValueItem, "Enter value\u2026"},
    {kResetItem, "Reset to default"},         {kLearnItem, "MIDI learn"},
    {kUnlearnItem, "Remove MIDI assignment"}, {kParametersItem, "All parameters\u2026"},
};

// Valid for ids kBreakItem..kParametersItem; for example kResetItem (25003) reads index 2, "Reset
// to default".
const char* itemText(std::int32_t id) { return kItems[id - kBreakItem].text; }

// A widget with the header-menu action offers only the break item in both menus, and action() does
// nothing for it.
bool breakWidget(const ov25::UiWidget& widget) { return widget.action == ov25::uiHeaderMenu; }

// Where a typed value is entered for a widget: its value box, or the whole
// widget for kinds without one.
GmpiDrawing::Rect entryRect(const ov25::UiWidget& widget)
{
    // The value box is used unless absent() reports it empty; either rectangle is copied field by
    // field into a drawing Rect.
    const ov25::UiRect& r = widget.value.absent() ? widget.rect : widget.value;
    return {r.left, r.top, r.right, r.bottom};
}

// A 120 by 20 rectangle anchored at the pointer; for example (300, 40) gives (300, 40, 420, 60).
GmpiDrawing_API::MP1_RECT menuRect(GmpiDrawing_API::MP1_POINT point)
{
    return {point.x, point.y, point.x + 120.0f, point.y + 20.0f};
}
}  // namespace

std::int32_t Orvane2Panel::populateContextMenu(float x, float y, gmpi::IMpUnknown* contextMenuItemsSink)
{
    // Cleared before any early return, so a menu that is never built leaves no widget behind for
    // onContextMenu.
    menuWidget = -1;
    // While an overlay is shown, or the point hits no widget, the host gets no items from the
    // panel.
    if (overlay != 0)
        return gmpi::MP_UNHANDLED;
    const int w = hit({x, y});
    if (w < 0)
        return gmpi::MP_UNHANDLED;
    GmpiGui::ContextItemsSink sink(contextMenuItemsSink);
    if (sink.isNull())
        return gmpi::MP_UNHANDLED;
    interactionWindow = ov25::nativeInteractionWindow();
    // Remembers which widget the host's later onContextMenu call acts on.
    menuWidget = w;
    const ov25::UiWidget& widget = ov25::uiWidgets[static_cast<std::size_t>(w)];
    if (breakWidget(widget)) {
        sink.AddItem(itemText(kBreakItem), kBreakItem);
        return gmpi::MP_OK;
    }
    // Only widgets bound to a parameter get the four items from "Enter value" to "Remove MIDI
    // assignment"; every widget that was hit gets "All parameters".
    if (parameter(widget) >= 0)
        for (std::int32_t id = kEnterValueItem; id <= kUnlearnItem; ++id)
            sink.AddItem(itemText(id), id);
    sink.AddItem(itemText(kParametersItem), kParametersItem);
    return gmpi::MP_OK;
}

std::int32_t Orvane2Panel::onContextMenu(std::int32_t idx)
{
    // Taking and clearing menuWidget ties each populate to one selection; a second call finds -1
    // and is left unhandled.
    const int w = std::exchange(menuWidget, -1);
    // Rejects ids outside the panel's range and a stored widget outside the widget table before
    // the table is indexed.
    if (idx < kBreakItem || idx > kParametersItem || w < 0 || w >= ov25::uiWidgetCount)
        return gmpi::MP_UNHANDLED;
    const ov25::UiWidget& widget = ov25::uiWidgets[static_cast<std::size_t>(w)];
    const int c = parameter(widget);
    // On a break widget only the break item acts; any other id is accepted and ignored.
    if (breakWidget(widget)) {
        if (idx == kBreakItem)
            takeBreak();
        return gmpi::MP_OK;
    }
    // The redraw follows because an item may change a value, the overlay or the status text.
    runMenuItem(idx, c, entryRect(widget));
    requestRedraw();
    return gmpi::MP_OK;
}

// Shared by the host's context menu and the panel's own popup, always with host-numbered ids.
// Items that need a parameter do nothing when c is negative.
void Orvane2Panel::runMenuItem(std::int32_t id, int c, const GmpiDrawing::Rect& valueRect)
{
    switch (id) {
    case kEnterValueItem:
        if (c >= 0)
            numericEdit(c, valueRect);
        break;
    case kResetItem:
        // The final true matches the other one-shot writes, while drags write with false inside
        // their own gesture begin and end.
        if (c >= 0)
            write(c, ov25::controls[static_cast<std::size_t>(c)].defaultValue, true);
        break;
    case kLearnItem:
        if (c >= 0)
            armLearn(c);
        break;
    case kUnlearnItem:
        if (c >= 0)
            command(ov25::kActionUnlearn, c);
        break;
    case kParametersItem:
        // Overlay 2 is the parameter list that onMouseWheel scrolls through parameterOffset; it
        // opens at the top.
        overlay = 2;
        parameterOffset = 0;
        break;
    default: break;
    }
}

// The panel's own popup, opened by a second-button press in onPointerDown.
void Orvane2Panel::context(int w, GmpiDrawing_API::MP1_POINT point)
{
    if (w < 0 || w >= ov25::uiWidgetCount)
        return;
    // Each callback captures this serial and returns early once a newer popup has replaced it.
    // That way a late completion neither clears the newer popupMenu nor runs an item.
    const std::uint32_t serial = ++popupSerial;
    popupMenu = GmpiGui::PopupMenu::create(guiHost_, menuRect(point));
    const ov25::UiWidget& widget = ov25::uiWidgets[static_cast<std::size_t>(w)];
    const int c = parameter(widget);
    if (breakWidget(widget)) {
        // Own-popup ids are the host ids minus kOwnItemOffset, so the break item is 1 and "All
        // parameters" is 6.
        popupMenu.AddItem(itemText(kBreakItem), kBreakItem - kOwnItemOffset);
        popupMenu.ShowAsync([this, serial](std::int32_t result) {
            if (serial != popupSerial)
                return;
            // The selected id is read before popupMenu is reset, because the reset discards the
            // menu.
            const std::int32_t id = popupMenu.GetSelectedId();
            popupMenu = GmpiGui::PopupMenu();
            if (result == gmpi_gui::MP_COMPLETION_OK && id == kBreakItem - kOwnItemOffset)
                takeBreak();
        });
        return;
    }
    if (c >= 0) {
        for (std::int32_t id = kEnterValueItem; id <= kUnlearnItem; ++id)
            popupMenu.AddItem(itemText(id), id - kOwnItemOffset);
        // The separator, with id 0, is added only when parameter items precede "All parameters".
        popupMenu.AddItem("", 0, gmpi_gui::MP_PLATFORM_MENU_SEPARATOR);
    }
    popupMenu.AddItem(itemText(kParametersItem), kParametersItem - kOwnItemOffset);
    // What the menu acts on is kept as it was when it opened.
    popupMenu.ShowAsync([this, serial, c, rect = entryRect(widget)](std::int32_t result) {
        if (serial != popupSerial)
            return;
        // Adding the offset back restores the host numbering; for example 3 becomes 25003 (reset).
        // An id of 0 becomes 25000, which runMenuItem ignores.
        const std::int32_t id = popupMenu.GetSelectedId() + kOwnItemOffset;
        popupMenu = GmpiGui::PopupMenu();
        if (result != gmpi_gui::MP_COMPLETION_OK)
            return;
        runMenuItem(id, c, rect);
        requestRedraw();
    });
}

// Opens the option selector for a selector widget; disabled or unbound controls do nothing.
void Orvane2Panel::select(const ov25::UiWidget& widget, GmpiDrawing_API::MP1_POINT point)
{
    const int c = parameter(widget);
    if (c < 0 || !enabled(c))
        return;
    const int id = ov25::controls[static_cast<std::size_t>(c)].id;
    // These two delay-time controls open the text field over the whole widget instead of a list.
    if (id == ov25::delayLeftMsControlId || id == ov25::delayRightMsControlId)  // typed in
    {
        numericEdit(c, {widget.rect.left, widget.rect.top, widget.rect.right, widget.rect.bottom});
        return;
    }
    const int first = widget.optionFirst;
    const int count = widget.optionCount;
    // The option range must lie within uiOptions; for example first 10 with count 4 needs
    // uiOptionCount of at least 14.
    if (first < 0 || count <= 0 || first + count > ov25::uiOptionCount)
        return;
    const std::uint32_t serial = ++popupSerial;
    popupMenu = GmpiGui::PopupMenu::create(guiHost_, menuRect(point));
    const float value = rangeValue(c);
    for (int i = 0; i < count; ++i) {
        const ov25::UiOption& option = ov25::uiOptions[static_cast<std::size_t>(first + i)];
        // The current value is ticked on the option whose value lies within 0.0001 of it, so float
        // rounding still ticks it.
        const bool ticked = std::fabs(option.value - value) <= 0.0001f;
        // Item ids are indexes 0..count-1 within the widget's option range; the callback adds
        // first back.
        popupMenu.AddItem(option.label, i, ticked ? gmpi_gui::MP_PLATFORM_MENU_TICKED : 0);
    }
    popupMenu.ShowAsync([this, serial, c, first, count](std::int32_t result) {
        if (serial != popupSerial)
            return;
        const std::int32_t i = popupMenu.GetSelectedId();
        popupMenu = GmpiGui::PopupMenu();
        // Checking i against count keeps any unexpected id from indexing outside the widget's
        // options.
        if (result == gmpi_gui::MP_COMPLETION_OK && i >= 0 && i < count)
            write(c, ov25::uiOptions[static_cast<std::size_t>(first + i)].value, true);
    });
}

// Runs when a press is released over the same widget (see onPointerUp); redraws in every case.
void Orvane2Panel::action(const ov25::UiWidget& widget)
{
    const int c = parameter(widget);
    switch (widget.action) {
    case ov25::uiGoToPage:
        // pagePin is written only when the target differs from the page shown.
        if (widget.argument != page())
            pagePin = widget.argument;
        statusText.clear();
        break;
    case ov25::uiModTarget:
        if (page() >= 1 && page() <= 16) {
            // Pages 1..16 form groups of four, and the argument picks a page in the current group.
            // For example, on page 7 with argument 0: (7 - 1) / 4 * 4 = 4, so the target is 5.
            const int target = (page() - 1) / 4 * 4 + widget.argument + 1;
            if (target != page())
                pagePin = target;
        }
        break;
    case ov25::uiToggle:
        if (c >= 0 && enabled(c)) {
            const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(c)];
            // A normalized value above 0.005 counts as on and writes the minimum; anything else
            // writes the maximum.
            write(c, normalized(c) > 0.005f ? spec.minimum : spec.maximum, true);
        }
        break;
    // The widget's argument is written directly as the control's raw value.
    case ov25::uiSetValue: write(c, static_cast<float>(widget.argument), true); break;
    case ov25::uiEngineSwitch:
        // Flips the enhanced control between 0 and 1.
        write(ov25::controlIndexById(ov25::enhancedControlId), enhanced() ? 0.0f : 1.0f, true);
        break;
    case ov25::uiOpenLibrary:
    case ov25::uiPresetName:
        // Overlay 1 is the library that onMouseWheel scrolls with libraryOffset; it is refreshed
        // first and opens at the top.
        safely([this] {
            refresh();
            overlay = 1;
            libraryOffset = 0;
        });
        break;
    case ov25::uiPreviousPreset: safely([this] { previous(-1); }); break;
    case ov25::uiNextPreset: safely([this] { previous(1); }); break;
    case ov25::uiFavourite: safely([this] { favorite(); }); break;
    case ov25::uiSave: safely([this] { save(); }); break;
    case ov25::uiImport: safely([this] { fileDialog(false); }); break;
    case ov25::uiExport: safely([this] { fileDialog(true); }); break;
    case ov25::uiLearn: toggleLearn(); break;
    case ov25::uiUnlearn: toggleUnlearn(); break;
    default: break;  // none, and the header's break area, which only has menus
    }
    requestRedraw();
}

// Targets one control directly and sends the learn command at once, without a separate press on
// the control.
void Orvane2Panel::armLearn(int c)
{
    learnTarget = c;
    learnMode = 1;
    command(ov25::kActionLearn, c);
    statusText = "Move a MIDI controller";
}

void Orvane2Panel::toggleLearn()
{
    // Whichever way it goes, a pending target is dropped.
    learnTarget = -1;
    // Leaving learn mode cancels a pending learn. Entering it from off or unlearn only sets the
    // mode, so the next press on a control in onPointerDown sends the learn.
    if (learnMode == 1) {
        learnMode = 0;
        command(ov25::kActionCancelLearn, -1);
        statusText = "MIDI learn off";
        return;
    }
    learnMode = 1;
    statusText = "LEARN \u00B7 select a control";
}

void Orvane2Panel::toggleUnlearn()
{
    learnTarget = -1;
    // Unlearn turns on from off or learn and off from unlearn; the cancel is sent both ways so no
    // learn stays pending.
    learnMode = learnMode == 2 ? 0 : 2;
    command(ov25::kActionCancelLearn, -1);
    statusText = learnMode == 2 ? "UNLEARN \u00B7 select controls" : "MIDI unlearn off";
}

// The game's screen and window join here; until then a break only makes sure
// the library (and with it the earlier best score) is there.
void Orvane2Panel::takeBreak()
{
    // Starts a new game at the current difficulty and opens the game window, both inside safely().
    safely([this] {
        newGame(blockfall->difficulty, false);
        openGameWindow(false);
    });
}
