// The panel under the pointer, the mouse wheel and typed values, driven
// through the host's pointer calls and text field: drags move by pixels and
// snap to detents, every gesture begin meets its end for the same control
// (also when the capture is lost, a second button is pressed mid-drag or the
// page changes), the MIDI page's list and mod-wheel view and the blend pad
// answer, and typed values are parsed with "." whatever the locale.

#include "tests/panel/PanelRig.h"

#include "panel/PanelLayout.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace {
using namespace panel_test;
// The button and modifier flags passed to the host's pointer calls. Shift and control select the
// fine steps tested below.
constexpr std::int32_t kFirst = gmpi_gui_api::GG_POINTER_FLAG_FIRSTBUTTON;
constexpr std::int32_t kSecond = gmpi_gui_api::GG_POINTER_FLAG_SECONDBUTTON;
constexpr std::int32_t kShift = gmpi_gui_api::GG_POINTER_KEY_SHIFT;
constexpr std::int32_t kControl = gmpi_gui_api::GG_POINTER_KEY_CONTROL;

// Every gesture begin (4097 + c) is followed by its end (5121 + c) before the
// control begins again, and none is left open; reports the first fault.
std::string gestureFault(const std::vector<std::int32_t>& codes)
{
    // Tracks, per control row, whether a gesture is open. Codes outside the two gesture ranges are
    // ignored.
    std::map<int, bool> open;
    for (std::int32_t code : codes) {
        // Begin codes occupy 4097 up to 4097 + controlCount, and end codes the same span from
        // 5121.
        if (code >= 4097 && code < 4097 + ov25::controlCount) {
            if (open[code - 4097])
                return "control " + std::to_string(code - 4097) + " began twice";
            open[code - 4097] = true;
        } else if (code >= 5121 && code < 5121 + ov25::controlCount) {
            if (!open[code - 5121])
                return "control " + std::to_string(code - 5121) + " ended without a begin";
            open[code - 5121] = false;
        }
    }
    // Any row still open at the end of the log counts as a fault.
    for (const auto& [c, isOpen] : open)
        if (isOpen)
            return "control " + std::to_string(c) + " left open";
    // An empty string means the log kept every begin and end paired.
    return {};
}

// Adds two helpers: value reads what the panel's value pin now holds, and setRaw writes a raw
// value through the host parameter.
struct PointerRig : PanelRig
{
    using PanelRig::PanelRig;
    float value(int c) const { return panel->valuePins[static_cast<std::size_t>(c)].getValue(); }
    void setRaw(int c, float v) { host.setFloat(ov25::valueParameter(c), v); }
};

TEST(PanelPointer, KnobDragsMoveByPixelsAndSnapToDetents)
{
    // A drag of 100 pixels up moves 0.6 of the range, and shift or control moves 0.05. Cutoff's
    // start of 2 is position 0.5. Shape's four detents sit at 0, 1/3, 2/3 and 1, and a drag snaps
    // to the nearest.
    struct Case
    {
        const char* label;
        float startRaw;
        float pixelsUp;
        std::int32_t flags;
        float expectedRaw;
        const char* status;
    };
    // GLOBAL FILTER cutoff runs -6..10, continuous, and reads 440 x 2^(v - 5) Hz;
    // SHAPE OSC 1 runs 0..10 in 4 detents.
    for (const Case& c :
         {Case{"Cutoff", 2.0f, 100.0f, 0, 10.0f, "GLBFIL TENVCUTOFF \u00B7 14.08 kHz"},     // 0.5 + 0.6, clamped to 1
          Case{"Cutoff", 2.0f, 100.0f, kShift, 2.8f, "GLBFIL TENVCUTOFF \u00B7 96 Hz"},     // 0.5 + 0.05: 95.8 Hz
          Case{"Cutoff", 2.0f, -100.0f, kControl, 1.2f, "GLBFIL TENVCUTOFF \u00B7 32 Hz"},  // 0.5 - 0.05: 31.6 Hz
          Case{"Cutoff", 2.0f, -200.0f, 0, -6.0f, "GLBFIL TENVCUTOFF \u00B7 0 Hz"},         // clamped to 0: 0.21 Hz
          Case{"Shape", 0.0f, 82.0f, 0, 10.0f / 3.0f, "SHAPE OSC 1 \u00B7 2 / 4"},          // 0.492 snaps to 1/3
          Case{"Shape", 0.0f, 84.0f, 0, 20.0f / 3.0f, "SHAPE OSC 1 \u00B7 3 / 4"}})         // 0.504 snaps to 2/3
    {
        SCOPED_TRACE(testing::Message() << c.label << " " << c.pixelsUp << " px, flags " << c.flags);
        PointerRig rig;
        const ov25::UiWidget& knob = widgetOf(0, c.label, ov25::uiKnob);
        rig.setRaw(knob.control, c.startRaw);
        rig.clearLogs();
        const Point at = centre(knob.inner);
        // The press answers OK and captures the pointer until the release.
        EXPECT_EQ(rig.host.pointerDown(at.x, at.y), gmpi::MP_OK);
        EXPECT_TRUE(rig.host.pointerCaptured());
        // Only vertical motion counts: the 30-pixel sideways offset has no effect. For example,
        // 100 pixels up from 0.5 reaches 1.1 and clamps to 1, which is raw 10 and 440 × 2^5 =
        // 14.08 kHz.
        EXPECT_EQ(rig.host.pointerMove(at.x + 30.0f, at.y - c.pixelsUp, c.flags), gmpi::MP_OK);
        EXPECT_NEAR(rig.value(knob.control), c.expectedRaw, 1e-5);
        EXPECT_EQ(rig.panel->statusText, c.status);
        EXPECT_EQ(rig.host.pointerUp(at.x, at.y - c.pixelsUp), gmpi::MP_OK);
        EXPECT_FALSE(rig.host.pointerCaptured());
        // A drag of any length is framed by one begin and one end for the knob's control.
        EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{4097 + knob.control, 5121 + knob.control}));
    }
}

// A tempo-synced rate runs over eleven divisions, raw -10 ("32 bars") to 0
// ("1/32"), inside a control range that reaches 1: the panel must stop a drag
// or a wheel notch at the last division, not at the range's end.
TEST(PanelPointer, SyncedRatesStopAtTheirFirstAndLastDivision)
{
    const int rate = indexOf(106);  // LFO 1 CUTOFF RATE, synced by control 606
    int page = -1;
    const ov25::UiWidget* knob = nullptr;
    // Searches pages 0 to 18 for the knob bound to the rate. The page is needed so the knob can be
    // shown before it is driven.
    for (int p = 0; p <= 18 && knob == nullptr; ++p) {
        const ov25::UiPage& record = ov25::uiPages[static_cast<std::size_t>(p)];
        for (int i = record.widgetFirst; i < record.widgetFirst + record.widgetCount && knob == nullptr; ++i)
            if (ov25::uiWidgets[static_cast<std::size_t>(i)].kind == ov25::uiKnob
                && ov25::uiWidgets[static_cast<std::size_t>(i)].control == rate) {
                page = p;
                knob = &ov25::uiWidgets[static_cast<std::size_t>(i)];
            }
    }
    ASSERT_NE(knob, nullptr);

    struct Case
    {
        float startRaw;
        float pixelsUp;      // a drag of this many pixels, or with 0
        std::int32_t notch;  // one wheel notch (+1 up, -1 down)
        float expectedRaw;
        const char* shown;  // the status line after a drag
    };
    // Position 0.5 is raw -5, and each of the eleven divisions is 0.1 of position. 300 pixels up
    // from -5 would reach 2.3 but stops at 1, which is raw 0; a notch above 0 stays there. 30
    // pixels gives 0.68, which snaps to 0.7, raw -3.
    for (const Case& c : {Case{-5.0f, 300.0f, 0, 0.0f, "LFO 1 CUTOFF RATE \u00B7 1/32"},        // 0.5 + 1.8
                          Case{-5.0f, -300.0f, 0, -10.0f, "LFO 1 CUTOFF RATE \u00B7 32 bars"},  // 0.5 - 1.8
                          Case{-5.0f, 30.0f, 0, -3.0f, "LFO 1 CUTOFF RATE \u00B7 1/4"},         // 0.68 snaps to 0.7
                          Case{0.0f, 0.0f, 1, 0.0f, ""},                                        // 1 + 0.1
                          Case{-10.0f, 0.0f, -1, -10.0f, ""}})                                  // 0 - 0.1
    {
        SCOPED_TRACE(testing::Message() << "from " << c.startRaw << ", " << c.pixelsUp << " px, notch " << c.notch);
        PointerRig rig;
        // Control 606 set to 1 makes the rate tempo-synced.
        rig.setId(606, 1.0f);
        rig.host.setInt(ov25::kParamPage, page);
        rig.setRaw(rate, c.startRaw);
        const Point at = centre(knob->inner);
        if (c.notch != 0) {
            // One wheel notch is a delta of 120 in the notch's direction.
            EXPECT_EQ(rig.host.wheel(at.x, at.y, 120 * c.notch), gmpi::MP_OK);
        } else {
            rig.host.pointerDown(at.x, at.y);
            rig.host.pointerMove(at.x, at.y - c.pixelsUp);
            EXPECT_EQ(rig.panel->statusText, c.shown);
            rig.host.pointerUp(at.x, at.y - c.pixelsUp);
        }
        EXPECT_FLOAT_EQ(rig.value(rate), c.expectedRaw);
    }
}

TEST(PanelPointer, SlidersDragAcrossTheirWidthAndClicksRunNoDrag)
{
    PointerRig rig;
    rig.host.setInt(ov25::kParamPage, 18);
    // Route 1 runs from -100 to 100.
    const ov25::UiWidget& slider = widgetOf(18, "Route 1", ov25::uiAmountSlider);  // -100..100
    const Point at = centre(slider.rect);
    rig.host.pointerDown(at.x, at.y);
    rig.host.pointerMove(at.x + slider.rect.width() / 4, at.y + 40.0f);  // vertical motion does nothing
    // Half a track-width to the right of the centre is 0.75 of the range, which is raw 50.
    EXPECT_NEAR(rig.value(slider.control), 50.0f, 1e-3);
    rig.host.pointerUp(at.x, at.y);

    // A click on a knob without movement changes nothing but still frames a gesture.
    rig.host.setInt(ov25::kParamPage, 0);
    const ov25::UiWidget& knob = widgetOf(0, "Cutoff", ov25::uiKnob);
    const float before = rig.value(knob.control);
    rig.clearLogs();
    const Point face = centre(knob.inner);
    rig.host.pointerDown(face.x, face.y);
    rig.host.pointerUp(face.x, face.y);
    EXPECT_EQ(rig.value(knob.control), before);
    // A press and release without motion leaves the value as it was, but still sends a begin and
    // an end.
    EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{4097 + knob.control, 5121 + knob.control}));
}

// Each sequence is replayed on a fresh rig. An answer of -1 marks a call the panel no longer takes
// once its drag has ended.
TEST(PanelPointer, EveryGestureEndsWhateverEndsTheDrag)
{
    const ov25::UiWidget& cutoff = widgetOf(0, "Cutoff", ov25::uiKnob);
    const ov25::UiWidget& drive = widgetOf(0, "Drive", ov25::uiKnob);
    const Point a = centre(cutoff.inner);
    const Point b = centre(drive.inner);
    struct Step
    {
        enum Kind
        {
            Down,
            SecondDown,
            Move,
            Up,
            LoseCapture,
            Page
        } kind;
        Point at;
        std::int32_t answer;
    };
    struct Sequence
    {
        const char* name;
        int page;
        std::vector<Step> steps;
    };
    // The blend pad is page 18's xy rectangle.
    const ov25::UiRect pad = ov25::uiPages[18].xy;
    const Point padCentre = centre(pad);
    // On page 21, the press at (200, 166) shows the mod-wheel view and the press at (400, 380)
    // grabs its wheel. Each Page step switches away from the sequence's own page.
    const std::vector<Sequence> sequences = {
        {"drag and release", 0, {{Step::Down, a, 0}, {Step::Move, {a.x, a.y - 20}, 0}, {Step::Up, a, 0}}},
        {"capture lost mid-drag",
         0,
         {{Step::Down, a, 0}, {Step::LoseCapture, a, 0}, {Step::Move, {a.x, a.y - 20}, -1}, {Step::Up, a, -1}}},
        {"release never came",
         0,
         {{Step::Down, a, 0},
          {Step::LoseCapture, a, 0},
          {Step::Down, b, 0},
          {Step::Move, {b.x, b.y - 9}, 0},
          {Step::Up, b, 0}}},
        {"second button mid-drag",
         0,
         {{Step::Down, a, 0}, {Step::SecondDown, b, 0}, {Step::Move, {b.x, b.y - 9}, -1}, {Step::Up, b, -1}}},
        {"first button again mid-drag", 0, {{Step::Down, a, 0}, {Step::Down, b, 0}, {Step::Up, b, 0}}},
        {"page change mid-drag", 0, {{Step::Down, a, 0}, {Step::Page, a, 0}, {Step::Up, a, -1}}},
        {"blend pad",
         18,
         {{Step::Down, padCentre, 0}, {Step::Move, {padCentre.x + 9, padCentre.y}, 0}, {Step::Up, a, 0}}},
        {"blend pad, capture lost",
         18,
         {{Step::Down, padCentre, 0}, {Step::LoseCapture, a, 0}, {Step::Up, padCentre, -1}}},
        {"blend pad, then a knob",
         18,
         {{Step::Down, padCentre, 0},
          {Step::LoseCapture, a, 0},
          {Step::Page, a, 0},
          {Step::Down, a, 0},
          {Step::Up, a, 0}}},
        {"wheel drag",
         21,
         {{Step::Down, {200, 166}, 0}, {Step::Down, {400, 380}, 0}, {Step::Move, {400, 300}, 0}, {Step::Up, a, 0}}},
        {"wheel drag, second button",
         21,
         {{Step::Down, {200, 166}, 0},
          {Step::Down, {400, 380}, 0},
          {Step::SecondDown, {400, 380}, 0},
          {Step::Up, a, -1}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        PointerRig rig;
        rig.host.setInt(ov25::kParamPage, sequence.page);
        rig.clearLogs();
        for (const Step& step : sequence.steps) {
            std::int32_t answer = 0;
            switch (step.kind) {
            case Step::Down: answer = rig.host.pointerDown(step.at.x, step.at.y); break;
            case Step::SecondDown: answer = rig.host.pointerDown(step.at.x, step.at.y, kSecond); break;
            case Step::Move: answer = rig.host.pointerMove(step.at.x, step.at.y); break;
            case Step::Up: answer = rig.host.pointerUp(step.at.x, step.at.y); break;
            case Step::LoseCapture: rig.host.releasePointer(); break;
            case Step::Page: rig.host.setInt(ov25::kParamPage, sequence.page == 0 ? 1 : 0); break;
            }
            // The step number is the index within the sequence, so a failure names the step that
            // answered wrongly.
            EXPECT_EQ(answer, step.answer) << "step " << (&step - sequence.steps.data());
        }
        // Whatever ended the drag, every begin met its end and nothing was left open.
        EXPECT_EQ(gestureFault(rig.commands()), "");
        // Each sequence produced at least one command besides resets.
        EXPECT_FALSE(withoutResets(rig.commands()).empty());
        // No drag state survives: no dragged control, no pad drag, no wheel drag, no capture.
        EXPECT_EQ(rig.panel->dragControl, -1);
        EXPECT_FALSE(rig.panel->xyDragging);
        EXPECT_FALSE(rig.panel->wheelDragging);
        EXPECT_FALSE(rig.host.pointerCaptured());

        // The idle poll runs again once nothing is dragged.
        rig.host.render();
        rig.clearLogs();
        // With nothing dragged, advancing the host after a render sends only the poll command
        // 8192.
        rig.host.advance(40.0);
        EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{8192}));
    }
}

TEST(PanelPointer, BlendPadWritesBothPositionsInOneGesturePair)
{
    PointerRig rig;
    rig.host.setInt(ov25::kParamPage, 18);
    // The pad's travel rectangle. Both positions run from 0 to 100 across it.
    const GmpiDrawing::Rect travel = rig.panel->vectorTravel();
    const int x = indexOf(525), y = indexOf(526);
    rig.clearLogs();
    // A press a quarter of the way across the top edge writes x = 25 and y = 0 at once.
    EXPECT_EQ(rig.host.pointerDown(travel.left + travel.getWidth() / 4, travel.top), gmpi::MP_OK);
    EXPECT_NEAR(rig.value(x), 25.0f, 1e-3);
    EXPECT_EQ(rig.value(y), 0.0f);  // top edge
    // A move past the right and bottom edges clamps both positions to 100.
    rig.host.pointerMove(travel.right + 50, travel.bottom);
    EXPECT_EQ(rig.value(x), 100.0f);
    EXPECT_EQ(rig.value(y), 100.0f);  // bottom edge
    rig.host.pointerUp(0, 0);
    // Both positions begin together and end together: the begins of x and y come before both ends.
    EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{4097 + x, 4097 + y, 5121 + x, 5121 + y}));

    // Not in learn mode, nor with the legacy engine: the pad is then no target.
    rig.setId(ov25::enhancedControlId, 0.0f);
    // With the engine set to legacy, a point inside the pad no longer makes it active.
    EXPECT_FALSE(rig.panel->vectorActive({travel.left + 5, travel.top + 5}));
}

// A notch moves 0.01 of the range and, with control held, 0.001; shift changes nothing. Only the
// sign of the delta counts, and a delta of 0 steps down. Over cutoff's range of 16, a notch is
// 0.16.
TEST(PanelPointer, MouseWheelStepsEachNotchAsAGesture)
{
    PointerRig rig;
    const ov25::UiWidget& cutoff = widgetOf(0, "Cutoff", ov25::uiKnob);  // -6..10, continuous
    const Point at = centre(cutoff.inner);
    struct Case
    {
        std::int32_t delta;
        std::int32_t flags;
        float change;  // in positions
    };
    for (const Case& c : {Case{120, 0, 0.01f}, Case{-120, 0, -0.01f}, Case{0, 0, -0.01f}, Case{120, kControl, 0.001f},
                          Case{-3, kControl, -0.001f}, Case{120, kShift, 0.01f}}) {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta << ", flags " << c.flags);
        // Each case starts from the same raw value of 2, so the cases cannot add up.
        rig.setRaw(cutoff.control, 2.0f);
        rig.clearLogs();
        EXPECT_EQ(rig.host.wheel(at.x, at.y, c.delta, c.flags), gmpi::MP_OK);
        EXPECT_NEAR(rig.value(cutoff.control), 2.0f + 16.0f * c.change, 1e-4);
        EXPECT_EQ(withoutResets(rig.commands()),
                  (std::vector<std::int32_t>{4097 + cutoff.control, 5121 + cutoff.control}));
    }

    // A two-position control flips fully with one notch.
    const ov25::UiPage& synth = ov25::uiPages[0];
    // Finds the first page-0 widget, other than a selector, whose control has exactly two detents.
    int two = -1;
    for (int i = synth.widgetFirst; i < synth.widgetFirst + synth.widgetCount && two < 0; ++i) {
        const int c = rig.panel->parameter(ov25::uiWidgets[static_cast<std::size_t>(i)]);
        if (c >= 0 && ov25::uiWidgets[static_cast<std::size_t>(i)].kind != ov25::uiSelector
            && rig.panel->detents(c) == 2)
            two = i;
    }
    ASSERT_GE(two, 0);
    const ov25::UiWidget& toggle = ov25::uiWidgets[static_cast<std::size_t>(two)];
    const int c = rig.panel->parameter(toggle);
    const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(c)];
    rig.setRaw(c, spec.minimum);
    const Point on = centre(toggle.rect);
    // One notch up takes the control from its minimum to its maximum, and one notch down returns
    // it.
    rig.host.wheel(on.x, on.y, 120);
    EXPECT_EQ(rig.value(c), spec.maximum);
    rig.host.wheel(on.x, on.y, -120);
    EXPECT_EQ(rig.value(c), spec.minimum);

    // Nothing under the pointer, or a point that is not finite: not taken.
    EXPECT_EQ(rig.host.wheel(5, 500, 120), gmpi::MP_UNHANDLED);
    // A NaN coordinate is refused before any hit test.
    EXPECT_EQ(rig.host.wheel(std::nanf(""), at.y, 120), gmpi::MP_UNHANDLED);

    // With the parameter list open ("All parameters..." from the knob's menu) the
    // wheel scrolls it wherever the pointer is.
    rig.host.contextMenu(at.x, at.y);
    ASSERT_EQ(rig.host.chooseContextItem(25006), 0);
    // One notch down scrolls the list by 3, even at (5, 500), where no widget lies.
    EXPECT_EQ(rig.host.wheel(5, 500, -120), gmpi::MP_OK);
    EXPECT_EQ(rig.panel->parameterOffset, 3);
    EXPECT_EQ(rig.host.wheel(at.x, at.y, 120), gmpi::MP_OK);
    EXPECT_EQ(rig.host.wheel(at.x, at.y, 120), gmpi::MP_OK);
    // Two notches up reach 0: the second one stops at the top instead of going below it.
    EXPECT_EQ(rig.panel->parameterOffset, 0);
}

TEST(PanelPointer, MidiListPressesArmLearnForVisibleRowsOnly)
{
    PointerRig rig;
    // Clears every assignment. Then five rows starting at cutoff (id 32) get assignments 0 to 4,
    // so the list shows exactly those.
    for (int c = 0; c < ov25::controlCount; ++c)
        rig.host.setInt(ov25::assignmentParameter(c), -1);
    const int first = indexOf(32);
    for (int i = 0; i < 5; ++i)
        rig.host.setInt(ov25::assignmentParameter(first + i), i);
    rig.host.setInt(ov25::kParamPage, 21);
    rig.clearLogs();

    // y 317.5 lies under the third row: floor(117.5 / 39) = 3 is no visible row.
    EXPECT_EQ(rig.host.pointerDown(500, 317.5f), gmpi::MP_OK);
    EXPECT_EQ(rig.panel->learnMode, 0);
    EXPECT_EQ(rig.panel->learnTarget, -1);
    EXPECT_TRUE(rig.commands().empty());
    // A second-button press on a row is taken but arms nothing.
    EXPECT_EQ(rig.host.pointerDown(500, 250, kSecond), gmpi::MP_OK);  // taken, nothing happens

    // A click on the second row with learn mode off arms learn for its control.
    rig.host.wheel(500, 250, -120);  // scrolled by one row
    EXPECT_EQ(rig.host.pointerDown(500, 250), gmpi::MP_OK);
    EXPECT_EQ(rig.panel->learnMode, 1);
    EXPECT_EQ(rig.panel->learnTarget, first + 2);
    // Arming learn from the list sends 1025 + row. The status names the control by its MIDI name.
    EXPECT_EQ(rig.commands(), (std::vector<std::int32_t>{1025 + first + 2}));
    EXPECT_EQ(rig.panel->statusText, "Move MIDI controller \u00B7 " + rig.panel->midiName(first + 2));

    // In learn mode a knob answers on its face widened by 6 and 3: a press 2
    // pixels below the face selects it, 4 pixels below does not.
    rig.host.setInt(ov25::kParamPage, 0);
    const ov25::UiWidget& cutoff = widgetOf(0, "Cutoff", ov25::uiKnob);
    const float x = (cutoff.inner.left + cutoff.inner.right) / 2;
    rig.clearLogs();
    // 4 pixels below the face lies outside the widening of 3, so the press is not taken.
    EXPECT_EQ(rig.host.pointerDown(x, cutoff.inner.bottom + 4.0f), gmpi::MP_UNHANDLED);
    EXPECT_TRUE(rig.commands().empty());
    // 5 pixels to the left is inside the widening of 6, and 2 below is inside 3, so this press
    // selects the knob.
    EXPECT_EQ(rig.host.pointerDown(cutoff.inner.left - 5.0f, cutoff.inner.bottom + 2.0f), gmpi::MP_OK);
    EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{1025 + cutoff.control}));
    EXPECT_EQ(rig.panel->learnTarget, cutoff.control);
    EXPECT_EQ(rig.panel->statusText, "Move MIDI controller \u00B7 GLBFIL TENVCUTOFF");
    EXPECT_FALSE(rig.host.pointerCaptured());  // learn presses start no drag
}

TEST(PanelPointer, ModWheelViewTabsSwitchesAndDrags)
{
    // false builds the rig with the legacy engine. The status asks for a controller move and names
    // the knob's MIDI label.
    PointerRig rig(false);
    rig.host.setInt(ov25::kParamPage, 21);
    rig.clearLogs();
    // The tab switches even in the legacy engine; the wheel's buttons then take presses and do nothing.
    EXPECT_EQ(rig.host.pointerDown(200, 166), gmpi::MP_OK);
    EXPECT_TRUE(rig.panel->wheelTabShown);
    const ov25::UiRect vibrato = ov25::wheelCardButton(0);
    EXPECT_EQ(rig.host.pointerDown(vibrato.left + 5, vibrato.top + 5), gmpi::MP_OK);
    // (600, 760) is the WHEEL RESPONSE button. In legacy mode it, like the vibrato button, takes
    // the press and sends nothing.
    EXPECT_EQ(rig.host.pointerDown(600, 760), gmpi::MP_OK);
    EXPECT_TRUE(rig.commands().empty());
    EXPECT_EQ(rig.panel->hit({500, 500}), -1);  // the wheel owns its area

    // With the enhanced engine on, the vibrato button flips its control from 1 to 0 inside one
    // gesture pair.
    rig.setId(ov25::enhancedControlId, 1.0f);
    const int vibratoOn = indexOf(636);
    rig.setRaw(vibratoOn, 1.0f);
    rig.clearLogs();
    rig.host.pointerDown(vibrato.left + 5, vibrato.top + 5);
    EXPECT_EQ(rig.value(vibratoOn), 0.0f);
    EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{4097 + vibratoOn, 5121 + vibratoOn}));

    // WHEEL RESPONSE cycles 2 -> 0 -> 1.
    const int response = indexOf(634);
    rig.setRaw(response, 2.0f);
    // Each press on the response button moves to the next value, wrapping from 2 back to 0.
    rig.host.pointerDown(600, 760);
    EXPECT_EQ(rig.value(response), 0.0f);
    rig.host.pointerDown(600, 760);
    EXPECT_EQ(rig.value(response), 1.0f);

    // Dragging a card's depth area, and a notch of the mouse wheel on it.
    const int depth = indexOf(628);  // WHEEL BRIGHTNESS, the right card of the first row
    // Card 1 is the right card of the first row. Its depth area is near the bottom-right corner.
    const ov25::UiRect card = ov25::wheelCard(1);
    const float before = rig.panel->normalized(depth);
    rig.clearLogs();
    rig.host.pointerDown(card.right - 20, card.bottom - 20);
    // 50 pixels up is 0.3 of position, at 0.006 per pixel, clamped at 1.
    rig.host.pointerMove(card.right - 20, card.bottom - 70);
    EXPECT_NEAR(rig.panel->normalized(depth), std::min(before + 0.3f, 1.0f), 1e-5);
    rig.host.pointerUp(card.right - 20, card.bottom - 70);
    EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{4097 + depth, 5121 + depth}));
    rig.setRaw(depth, 0.0f);
    const float zero = rig.panel->normalized(depth);
    // From 0, one notch down would give -0.01 and clamps at 0.
    rig.host.wheel(card.right - 20, card.bottom - 20, -120);
    EXPECT_NEAR(rig.panel->normalized(depth), std::max(zero - 0.01f, 0.0f), 1e-5);

    // Back to the list.
    rig.host.pointerDown(70, 166);
    EXPECT_FALSE(rig.panel->wheelTabShown);
}

TEST(PanelPointer, PointsThatAreNotFiniteHitNothing)
{
    PointerRig rig;
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // NaN or infinite coordinates miss the panel's hit test, the pointer press and the graphics
    // hit test.
    for (const Point p : {Point{nan, 300}, Point{300, nan}, Point{inf, 300}, Point{-inf, -inf}}) {
        EXPECT_EQ(rig.panel->hit({p.x, p.y}), -1);
        EXPECT_EQ(rig.host.pointerDown(p.x, p.y), gmpi::MP_UNHANDLED);
        EXPECT_EQ(rig.host.graphics()->hitTest({p.x, p.y}), gmpi::MP_UNHANDLED);
    }
    const ov25::UiWidget& cutoff = widgetOf(0, "Cutoff", ov25::uiKnob);
    const float before = rig.value(cutoff.control);
    const Point at = centre(cutoff.inner);
    rig.host.pointerDown(at.x, at.y);
    // A move to -infinity during a drag is refused and leaves the value as it was.
    EXPECT_EQ(rig.host.pointerMove(at.x, -inf), gmpi::MP_UNHANDLED);
    EXPECT_EQ(rig.value(cutoff.control), before);
    rig.host.pointerUp(at.x, at.y);
    // The same graphics hit test answers OK over a widget and refuses (5, 500), where there is
    // none.
    EXPECT_EQ(rig.host.graphics()->hitTest({at.x, at.y}), gmpi::MP_OK);
    EXPECT_EQ(rig.host.graphics()->hitTest({5, 500}), gmpi::MP_UNHANDLED);
}

// One typed text: whether it is accepted, and the value it must leave when it is.
struct TypedCase
{
    const char* text;
    bool accepted;
    float value;  // when accepted
};

// GLOBAL FILTER cutoff runs -6..10.
const TypedCase kTyped[] = {
    {"2.5", true, 2.5f}, {"  2.5", true, 2.5f}, {"-3", true, -3.0f}, {"1e6", true, 10.0f},    {"-1e6", true, -6.0f},
    {"2.5 ", false, 0},  {"2.5dB", false, 0},   {"2,5", false, 0},   {"abc", false, 0},       {"", false, 0},
    {"1e39", false, 0},  {"nan", false, 0},     {"inf", false, 0},   {"-INFINITY", false, 0},
};

// Shared by the default-locale test and the decimal-comma test, so both expect the same results.
// Accepted texts are clamped to -6..10: "1e6" gives 10. Leading spaces pass, while trailing text,
// a comma, an overflow such as "1e39", NaN and infinity are refused.
void checkTypedValues()
{
    PointerRig rig;
    const int cutoff = indexOf(32);
    for (const TypedCase& c : kTyped) {
        SCOPED_TRACE(std::string("typed \"") + c.text + "\"");
        // The field must show this value as "7.8624964" whatever the locale.
        rig.setRaw(cutoff, 7.8624964f);
        rig.panel->statusText.clear();
        const GmpiDrawing::Rect box(10, 20, 110, 40);
        // Opens the field over the given box, with a text size of 12.
        rig.panel->numericEdit(cutoff, box);
        EXPECT_EQ(rig.host.textEdit().text, "7.8624964");
        EXPECT_EQ(rig.host.textEdit().textSize, 12.0f);
        EXPECT_EQ(rig.host.textEdit().rect.left, 10.0f);
        rig.clearLogs();
        // The field takes every text. A refusal shows up as the status text and an unchanged
        // value, with no commands.
        ASSERT_TRUE(rig.host.finishTextEdit(c.text));
        if (c.accepted) {
            EXPECT_EQ(rig.value(cutoff), c.value);
            EXPECT_EQ(rig.panel->statusText, "");
            EXPECT_EQ(withoutResets(rig.commands()), (std::vector<std::int32_t>{4097 + cutoff, 5121 + cutoff}));
        } else {
            EXPECT_EQ(rig.value(cutoff), 7.8624964f);
            EXPECT_EQ(rig.panel->statusText, "Enter a finite numeric value");
            EXPECT_TRUE(rig.commands().empty());
        }
        EXPECT_GE(rig.host.redrawRequests, 1);
    }

    // A cancelled field commits nothing; a disabled control opens none.
    rig.panel->numericEdit(cutoff, GmpiDrawing::Rect(0, 0, 50, 20));
    rig.clearLogs();
    rig.host.cancelTextEdit();
    EXPECT_TRUE(rig.commands().empty());
    EXPECT_EQ(rig.panel->statusText, "Enter a finite numeric value");  // left from the last refusal
    // With the legacy engine, control 504 is disabled, so its field is never opened and the open
    // count does not change.
    rig.setId(ov25::enhancedControlId, 0.0f);
    const int opened = rig.host.textEdit().opened;
    rig.panel->numericEdit(indexOf(504), GmpiDrawing::Rect(0, 0, 50, 20));
    EXPECT_EQ(rig.host.textEdit().opened, opened);
}

TEST(PanelPointer, TypedValuesAreParsedWholeAndFinite) { checkTypedValues(); }

TEST(PanelPointer, TypedValuesUseADotUnderADecimalCommaLocale)
{
    // Keeps the current locale so it can be restored after the test.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* found = nullptr;
    // Tries common names of decimal-comma locales until one can be set.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name) != nullptr) {
            found = name;
            break;
        }
    if (found == nullptr)
        GTEST_SKIP() << "this system has no locale with a decimal comma";
    checkTypedValues();
    // Restores the locale that was active before the test.
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
