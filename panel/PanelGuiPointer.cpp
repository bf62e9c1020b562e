// The panel's pointer side: presses, drags and releases on knobs, sliders,
// switches, the performance wheel and the blend pad; the mouse wheel; the MIDI
// assignment list; and the host text field with typed values. Every value
// change goes through write(), framed by one gesture per drag, notch or
// typed value.

#include "panel/PanelGui.h"

#include "game/BlockfallPlatform.h"
#include "modules/shared/DaxelBlock.h"
#include "panel/PanelProtocol.h"
#include "presets/ControlTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <utility>

namespace {
using GmpiDrawing_API::MP1_POINT;

// Pointer flags for the first and second buttons, tested by mask.
constexpr std::int32_t kFirstButton = gmpi_gui_api::GG_POINTER_FLAG_FIRSTBUTTON;    // 0x10
constexpr std::int32_t kSecondButton = gmpi_gui_api::GG_POINTER_FLAG_SECONDBUTTON;  // 0x20
// Either Shift or Control selects the fine drag rate.
constexpr std::int32_t kFineKeys = gmpi_gui_api::GG_POINTER_KEY_SHIFT | gmpi_gui_api::GG_POINTER_KEY_CONTROL;
constexpr std::int32_t kControlKey = gmpi_gui_api::GG_POINTER_KEY_CONTROL;

// Drag travel per pixel: 166.7 pixels cover the range, 2000 with a modifier.
constexpr float kDragPerPixel = 0.006f;
// 1 / 0.0005 = 2000 pixels for the full range.
constexpr float kFineDragPerPixel = 0.0005f;

// Rejects NaN or infinite coordinates before any hit test or drag arithmetic uses them.
bool finitePoint(MP1_POINT p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool inside(const ov25::UiRect& r, MP1_POINT p) { return r.contains(p.x, p.y); }

int controlOfId(int id) { return ov25::controlIndexById(id); }

// The control a wheel region edits by dragging or the mouse wheel: the depth
// of destination 20..25, or the performance LFO rate (30); -1 otherwise.
int wheelDragControl(int region)
{
    // Regions 20..25 index panelWheelDepths 0..5, offset into the Daxel control ids; for example
    // region 22 uses panelWheelDepths[2].
    if (region >= 20 && region <= 25)
        return controlOfId(ov25::kDaxelControlIdBase + ov25::panelWheelDepths[static_cast<std::size_t>(region - 20)]);
    if (region == 30)
        return controlOfId(ov25::performanceLfoRateControlId);
    return -1;
}

// The "C" locale, so typed values use "." whatever the process's locale.
locale_t plainLocale()
{
    // Created once on first use and reused for every later parse.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// A position 0..1 of control c, limited, snapped to its detents and turned
// into the control's raw value.
float rawOf(const Orvane2Panel& panel, int c, double position)
{
    const ov25::ControlSpec* spec = ov25::controlAt(c);
    // Unknown controls and NaN positions give NaN, which callers pass on to write().
    if (spec == nullptr || std::isnan(position))
        return std::numeric_limits<float>::quiet_NaN();
    double v = std::clamp(position, 0.0, 1.0);
    const int n = panel.detents(c);
    // Snaps to n evenly spaced positions; for example with n = 5, 0.6 rounds 2.4 to 2, giving 0.5.
    if (n >= 2)
        v = std::round(v * (n - 1)) / (n - 1);
    if (panel.syncRate(c))
        return static_cast<float>(10.0 * v - 10.0);
    // Linear mapping onto the control's range; for example with minimum 20, maximum 200 and
    // position 0.25, the result is 65.
    return static_cast<float>(spec->minimum + v * (static_cast<double>(spec->maximum) - spec->minimum));
}
}  // namespace

// Tries targets in a fixed order: an overlay, the wheel page regions, the MIDI list, the blend
// pad, and then widgets.
std::int32_t Orvane2Panel::onPointerDown(std::int32_t flags, GmpiDrawing_API::MP1_POINT point)
{
    interactionWindow = ov25::nativeInteractionWindow();
    // A press while a drag is still open (its release never came, or another
    // button is pressed mid-drag) ends that drag first.
    if (dragControl >= 0 || xyDragging || wheelDragging || pressedWidget >= 0)
        endDrags();

    if (overlay != 0) {
        if (overlay == 3 && gameWindow && gameWindow->isOpen()) {
            // The game runs in its own window: a press on the panel raises it.
            gameSafe([this] { gameWindow->open(false); });
            return gmpi::MP_OK;
        }
        // With an overlay open, only first-button presses reach modalClick; other presses are
        // swallowed.
        if ((flags & kFirstButton) != 0)
            modalClick(point);
        return gmpi::MP_OK;
    }
    if (wheelDown(flags, point))
        return gmpi::MP_OK;

    // Page 21's assignment list, shown while the MIDI learn tab is selected.
    if (page() == 21 && !wheelTabShown && inside(ov25::midiList, point)) {
        if ((flags & kFirstButton) == 0)
            return gmpi::MP_OK;
        // Row from height; for example a row height of 20 and a press 55 pixels below the top
        // gives visible row 2, which is added to the scroll offset.
        const int visibleRow = static_cast<int>(std::floor((point.y - ov25::midiList.top) / ov25::midiListRowHeight));
        const std::vector<int> rows = midiMappings();
        const int row = midiListOffset + visibleRow;
        if (visibleRow < 0 || visibleRow >= ov25::midiListRows || row < 0 || row >= static_cast<int>(rows.size()))
            return gmpi::MP_OK;
        const int c = rows[static_cast<std::size_t>(row)];
        learnTarget = c;
        // In unlearn mode the row's assignment is removed; otherwise learn mode turns on for that
        // row's control.
        if (learnMode == 2) {
            command(ov25::kActionUnlearn, c);
            statusText = "MIDI assignment removed";
        } else {
            learnMode = 1;
            command(ov25::kActionLearn, c);
            statusText = "Move MIDI controller \u00B7 " + midiName(c);
        }
        requestRedraw();
        return gmpi::MP_OK;
    }

    // A blend-pad press begins gestures for both axes; they stay open while xyDragging and the
    // release goes through finishXY.
    if ((flags & kFirstButton) != 0 && vectorActive(point)) {
        xyDragging = true;
        if (guiHost_ != nullptr)
            guiHost_->capturePointer();
        command(ov25::kActionGestureBegin, controlOfId(ov25::blendXControlId));
        command(ov25::kActionGestureBegin, controlOfId(ov25::blendYControlId));
        updateXY(point);
        return gmpi::MP_OK;
    }

    const int w = hit(point);
    if (w < 0)
        return gmpi::MP_UNHANDLED;
    const ov25::UiWidget& widget = ov25::uiWidgets[static_cast<std::size_t>(w)];
    // A second-button press on a widget opens the panel's own popup.
    if ((flags & kSecondButton) != 0) {
        context(w, point);
        return gmpi::MP_OK;
    }
    if ((flags & kFirstButton) == 0)
        return gmpi::MP_UNHANDLED;

    const int c = parameter(widget);
    if (!enabled(c))
        return gmpi::MP_OK;
    // In learn or unlearn mode a press on a control assigns or removes its MIDI mapping instead of
    // editing it.
    if (c >= 0 && learnMode != 0) {
        learnTarget = c;
        command(learnMode == 1 ? ov25::kActionLearn : ov25::kActionUnlearn, c);
        statusText = learnMode == 1 ? std::string("Move MIDI controller \u00B7 ")
                                          + ov25::controls[static_cast<std::size_t>(c)].name
                                    : std::string("MIDI assignment removed");
        requestRedraw();
        return gmpi::MP_OK;
    }
    // Selectors act on the press itself and start no drag.
    if (widget.kind == ov25::uiSelector) {
        select(widget, point);
        return gmpi::MP_OK;
    }

    // Remembered so that a release over the same widget runs its action; capture keeps later moves
    // and the release coming here.
    pressedWidget = w;
    if (guiHost_ != nullptr)
        guiHost_->capturePointer();
    // Knobs and amount sliders record the press point and the starting normalized value, then open
    // a gesture that the release closes.
    if ((widget.kind == ov25::uiKnob || widget.kind == ov25::uiAmountSlider) && c >= 0) {
        dragControl = c;
        dragStartY = point.y;
        dragStartX = point.x;
        dragStartValue = normalized(c);
        command(ov25::kActionGestureBegin, c);
    }
    return gmpi::MP_OK;
}

std::int32_t Orvane2Panel::onPointerMove(std::int32_t flags, GmpiDrawing_API::MP1_POINT point)
{
    if (!finitePoint(point))
        return gmpi::MP_UNHANDLED;
    const bool captured = guiHost_ != nullptr && guiHost_->queryPointerCapture();
    // The rate applies to the whole travel from the press point, so changing the modifier mid-drag
    // rescales the entire offset.
    const float k = (flags & kFineKeys) != 0 ? kFineDragPerPixel : kDragPerPixel;
    // Tested first, because a wheel drag also sets dragControl while pressedWidget stays -1.
    if (wheelDragging && captured && dragControl >= 0) {
        write(dragControl, rawOf(*this, dragControl, dragStartValue + (dragStartY - point.y) * k), false);
        return gmpi::MP_OK;
    }
    if (xyDragging && captured) {
        updateXY(point);
        return gmpi::MP_OK;
    }
    // Moves without capture, or without a drag in progress, are left unhandled.
    if (dragControl < 0 || !captured || pressedWidget < 0)
        return gmpi::MP_UNHANDLED;

    const ov25::UiWidget& widget = ov25::uiWidgets[static_cast<std::size_t>(pressedWidget)];
    // Sliders move horizontally with the full width as the whole range; for example 50 pixels on a
    // 200-pixel slider adds 0.25. Knobs move upward; for example 30 pixels at 0.006 adds 0.18.
    const double position = widget.kind == ov25::uiAmountSlider
                                ? dragStartValue + (point.x - dragStartX) / std::max(widget.rect.width(), 1.0f)
                                : dragStartValue + (dragStartY - point.y) * k;
    write(dragControl, rawOf(*this, dragControl, position), false);
    // The status line shows the control's name and its formatted value during the drag.
    statusText = std::string(ov25::controls[static_cast<std::size_t>(dragControl)].name) + " \u00B7 "
                 + format(dragControl, widget.label);
    return gmpi::MP_OK;
}

std::int32_t Orvane2Panel::onPointerUp(std::int32_t /*flags*/, GmpiDrawing_API::MP1_POINT point)
{
    if (guiHost_ == nullptr || !guiHost_->queryPointerCapture()) {
        // The capture was lost: whatever was being dragged ends here.
        if (dragControl >= 0 || xyDragging || wheelDragging || pressedWidget >= 0)
            endDrags();
        return gmpi::MP_UNHANDLED;
    }
    // A pad drag ends through finishXY before the capture is released.
    if (xyDragging) {
        finishXY();
        guiHost_->releasePointer();
        return gmpi::MP_OK;
    }
    guiHost_->releasePointer();
    // Without a drag the press was a click, and the widget's action runs only if the release is
    // still over the same widget.
    if (dragControl < 0) {
        const int w = std::exchange(pressedWidget, -1);
        if (w >= 0 && hit(point) == w)
            action(ov25::uiWidgets[static_cast<std::size_t>(w)]);
        return gmpi::MP_OK;
    }
    // Closes the gesture opened in onPointerDown or wheelDown and clears every piece of drag
    // state.
    command(ov25::kActionGestureEnd, dragControl);
    pressedWidget = -1;
    dragControl = -1;
    wheelDragging = false;
    return gmpi::MP_OK;
}

std::int32_t Orvane2Panel::hitTest(GmpiDrawing_API::MP1_POINT point)
{
    // Any open overlay claims every point; otherwise only points some handler here acts on are
    // claimed.
    const bool wanted = overlay != 0 || wheelHit(point) >= 0 || vectorActive(point)
                        || (page() == 21 && !wheelTabShown && inside(ov25::midiList, point)) || hit(point) >= 0;
    return wanted ? gmpi::MP_OK : gmpi::MP_UNHANDLED;
}

std::int32_t Orvane2Panel::onMouseWheel(std::int32_t flags, std::int32_t delta, GmpiDrawing_API::MP1_POINT point)
{
    const bool up = delta > 0;
    const int region = wheelHit(point);
    const int wheelControl = wheelDragControl(region);
    // Wheel depth and LFO rate regions respond only in enhanced mode, and each notch moves 0.01
    // inside its own gesture.
    if (wheelControl >= 0 && overlay == 0 && enhanced()) {
        command(ov25::kActionGestureBegin, wheelControl);
        write(wheelControl, rawOf(*this, wheelControl, normalized(wheelControl) + (up ? 0.01 : -0.01)), false);
        command(ov25::kActionGestureEnd, wheelControl);
        return gmpi::MP_OK;
    }
    if (overlay == 2) {
        // The parameter list scrolls three rows per notch, clamped to 0..417.
        parameterOffset = std::clamp(parameterOffset + (up ? -3 : 3), 0, 417);
        requestRedraw();
        return gmpi::MP_OK;
    }
    if (overlay == 1) {
        // The library keeps 15 entries in view; for example with 40 entries the offset is clamped
        // to 0..25.
        const int last = std::max(static_cast<int>(shownEntries.size()) - 15, 0);
        libraryOffset = std::clamp(libraryOffset + (up ? -3 : 3), 0, last);
        requestRedraw();
        return gmpi::MP_OK;
    }
    if (page() == 21 && !wheelTabShown && inside(ov25::midiList, point)) {
        // The MIDI list scrolls one row per notch and stops once its last row is in view.
        const int last = std::max(static_cast<int>(midiMappings().size()) - ov25::midiListRows, 0);
        midiListOffset = std::clamp(midiListOffset + (up ? -1 : 1), 0, last);
        requestRedraw();
        return gmpi::MP_OK;
    }

    const int w = hit(point);
    if (w < 0)
        return gmpi::MP_UNHANDLED;
    const int c = parameter(ov25::uiWidgets[static_cast<std::size_t>(w)]);
    if (c < 0 || !enabled(c))
        return gmpi::MP_UNHANDLED;
    const int n = detents(c);
    // Detented controls move one detent per notch (0.5 when n = 3); others move 0.01, or 0.001
    // with Control.
    const double step = n >= 2 ? 1.0 / (n - 1) : (flags & kControlKey) != 0 ? 0.001 : 0.01;
    command(ov25::kActionGestureBegin, c);
    write(c, rawOf(*this, c, normalized(c) + (up ? step : -step)), false);
    command(ov25::kActionGestureEnd, c);
    return gmpi::MP_OK;
}

int Orvane2Panel::hit(GmpiDrawing_API::MP1_POINT point) const
{
    if (!finitePoint(point))
        return -1;
    const int p = effectivePage();
    // On page 21 the wheel tab covers this area, so no widget underneath can be hit.
    if (p == 21 && wheelTabShown && point.x >= 18.0f && point.x < 1006.0f && point.y >= 147.0f && point.y < 855.0f)
        return -1;
    const ov25::UiPage& record = ov25::uiPages[static_cast<std::size_t>(p)];
    // Searches from last to first, so where widgets overlap the later one wins.
    for (int i = record.widgetFirst + record.widgetCount - 1; i >= record.widgetFirst; --i) {
        const ov25::UiWidget& w = ov25::uiWidgets[static_cast<std::size_t>(i)];
        ov25::UiRect area = w.rect;
        // In learn mode lamps and knobs answer on their face only, a little widened.
        if (learnMode != 0 && (w.kind == ov25::uiLamp || w.kind == ov25::uiKnob) && w.control >= 0
            && w.inner.right > w.inner.left) {
            // In learn mode the face is widened by 6 pixels on each side, and by 4 pixels (lamps)
            // or 3 pixels (knobs) above and below.
            const float grow = w.kind == ov25::uiLamp ? 4.0f : 3.0f;
            area = {w.inner.left - 6.0f, w.inner.top - grow, w.inner.right + 6.0f, w.inner.bottom + grow};
        }
        if (inside(area, point))
            return i;
    }
    return -1;
}

int Orvane2Panel::wheelHit(GmpiDrawing_API::MP1_POINT point) const
{
    // Region codes: 1 learn tab, 2 wheel tab, 10..15 card buttons, 20..25 cards, 30 LFO rate, 31
    // response, 32 LFO shape, 33 global lock, 99 elsewhere in the wheel area.
    if (page() != 21 || !finitePoint(point))
        return -1;
    if (inside(ov25::midiLearnTab, point))
        return 1;
    if (inside(ov25::modWheelTab, point))
        return 2;
    if (!wheelTabShown || !inside(ov25::wheelArea, point))
        return -1;
    for (int k = 0; k < 6; ++k) {
        // A card's button is tested before the card, so where both contain the point the button
        // wins.
        if (inside(ov25::wheelCardButton(k), point))
            return 10 + k;
        if (inside(ov25::wheelCard(k), point))
            return 20 + k;
    }
    if (inside(ov25::wheelGlobalLock, point))
        return 33;
    if (inside(ov25::wheelLfoRate, point))
        return 30;
    if (inside(ov25::wheelLfoShape, point))
        return 32;
    if (inside(ov25::wheelResponse, point))
        return 31;
    return 99;
}

bool Orvane2Panel::wheelDown(std::int32_t flags, GmpiDrawing_API::MP1_POINT point)
{
    const int region = wheelHit(point);
    // Any press in a wheel region is consumed, including presses that change nothing.
    if (region < 0)
        return false;
    if ((flags & kFirstButton) == 0)
        return true;
    if (region == 1 || region == 2) {
        wheelTabShown = region == 2;
        requestRedraw();
        return true;
    }
    // Outside enhanced mode the wheel controls only switch tabs.
    if (controlOfId(ov25::enhancedControlId) < 0 || !enhanced())
        return true;

    const int dragged = wheelDragControl(region);
    // Cards and the LFO rate start a vertical drag that onPointerMove continues and onPointerUp
    // closes.
    if (dragged >= 0) {
        wheelDragging = true;
        dragControl = dragged;
        dragStartY = point.y;
        dragStartValue = normalized(dragged);
        pressedWidget = -1;
        if (guiHost_ != nullptr)
            guiHost_->capturePointer();
        command(ov25::kActionGestureBegin, dragged);
        return true;
    }
    int c = -1;
    float value = 0.0f;
    if (region >= 10 && region <= 15)
        c = controlOfId(ov25::kDaxelControlIdBase + ov25::panelWheelOns[static_cast<std::size_t>(region - 10)]);
    else if (region == 32)
        c = controlOfId(ov25::performanceLfoShapeControlId);
    else if (region == 33)
        c = controlOfId(ov25::wheelGlobalLockControlId);
    if (c >= 0)
        value = normalized(c) > 0.5f ? 0.0f : 1.0f;
    if (region == 31) {
        c = controlOfId(ov25::wheelResponseControlId);
        // Response cycles 0 → 1 → 2 → 0; for example 2 gives fmod(3, 3) = 0.
        value = static_cast<float>(std::fmod(std::trunc(static_cast<double>(rangeValue(c))) + 1.0, 3.0));
    }
    if (c >= 0) {
        write(c, value, true);
        requestRedraw();
    }
    return true;
}

bool Orvane2Panel::vectorActive(GmpiDrawing_API::MP1_POINT point) const
{
    if (overlay != 0 || controlOfId(ov25::enhancedControlId) < 0 || !enhanced() || learnMode != 0 || page() < 0)
        return false;
    // A pad whose right edge is not beyond its left counts as no pad on that page.
    const ov25::UiRect& pad = ov25::uiPages[static_cast<std::size_t>(effectivePage())].xy;
    return pad.right > pad.left && inside(pad, point);
}

void Orvane2Panel::updateXY(GmpiDrawing_API::MP1_POINT point)
{
    const GmpiDrawing::Rect travel = vectorTravel();
    const int x = controlOfId(ov25::blendXControlId);
    const int y = controlOfId(ov25::blendYControlId);
    // Each axis maps the point's offset within the travel to 0..1, and rawOf clamps it, so points
    // outside pin the control to an edge. For example, left 100, width 200 and x 150 give 0.25.
    write(x, rawOf(*this, x, (static_cast<double>(point.x) - travel.left) / travel.getWidth()), false);
    write(y, rawOf(*this, y, (static_cast<double>(point.y) - travel.top) / travel.getHeight()), false);
}

void Orvane2Panel::editText(const GmpiDrawing::Rect& rect, const std::string& initial,
                            std::function<void(std::string)> commit)
{
    // The serial moves first: a host may complete the field this one replaces
    // as it is released, and that completion must find itself outdated.
    const std::uint32_t serial = ++textEditSerial;
    textEdit = GmpiGui::TextEdit::create(guiHost_, rect);
    textEdit.SetText(initial);
    textEdit.SetTextSize(12.0f);
    textEdit.ShowAsync([this, serial, commit = std::move(commit)](std::int32_t result) {
        // A field replaced by a newer one is no longer the panel's: its late
        // completion neither closes the newer field nor commits.
        if (serial != textEditSerial)
            return;
        const std::string text = textEdit.GetText();
        // The text is read before the field is released, and the field is cleared before commit so
        // that commit can open another one.
        textEdit = GmpiGui::TextEdit();
        if (result == gmpi_gui::MP_COMPLETION_OK && commit)
            commit(text);
        requestRedraw();
    });
}

void Orvane2Panel::numericEdit(int c, const GmpiDrawing::Rect& rect)
{
    // Unknown or disabled controls open no field.
    if (ov25::controlAt(c) == nullptr || !enabled(c))
        return;
    // "%.8g", with "." as the decimal mark whatever the locale.
    char initial[40];
    // One byte is kept back for the terminator written through printed.ptr.
    const auto printed =
        std::to_chars(initial, initial + sizeof initial - 1, rangeValue(c), std::chars_format::general, 8);
    *printed.ptr = '\0';
    editText(rect, initial, [this, c](const std::string& text) {
        const char* begin = text.c_str();
        char* end = nullptr;
        const float value = strtof_l(begin, &end, plainLocale());
        // Only text that is consumed entirely and parses to a finite number is written; for
        // example "12.5x" or an empty field sets the status text instead.
        if (end != begin && end == begin + text.size() && std::isfinite(value))
            write(c, value, true);
        else
            statusText = "Enter a finite numeric value";
    });
}
