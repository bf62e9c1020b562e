// Telling rows of the layout tables in full, the option lists, the signal
// displays, and the widgets' control rows checked against the control table.

#include "panel/PanelLayout.h"
#include "presets/ControlTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {
using ov25::UiRect;
using ov25::UiWidget;
using ov25::uiOptions;
using ov25::uiPages;
using ov25::uiWaves;
using ov25::uiWidgets;

// The control id each widget row edits (0: none), transcribed with the layout.
constexpr int kWidgetControlIds[] = {
#include "tests/layout/WidgetControlIds.inc"
};
// The include must supply exactly one id per widget row, or the build fails.
static_assert(std::size(kWidgetControlIds) == ov25::uiWidgetCount);

// Unlike the exact sameRect in the invariants test, EXPECT_FLOAT_EQ accepts values within four
// units in the last place.
void expectRect(const UiRect& actual, const UiRect& expected)
{
    EXPECT_FLOAT_EQ(actual.left, expected.left);
    EXPECT_FLOAT_EQ(actual.top, expected.top);
    EXPECT_FLOAT_EQ(actual.right, expected.right);
    EXPECT_FLOAT_EQ(actual.bottom, expected.bottom);
}

// Looks up the id of the control a row edits. A negative index gives 0, which matches the "0:
// none" rule of kWidgetControlIds.
int controlId(const UiWidget& w) { return w.control < 0 ? 0 : ov25::controls[static_cast<std::size_t>(w.control)].id; }

// Row of the nth widget with this label on a page; -1 when there is none.
int findRow(int page, const char* label, int nth = 0)
{
    // nth is decremented only on a label match. With nth = 1, the first match lowers it to 0 and
    // the second match is returned.
    const auto& p = uiPages[page];
    for (int i = p.widgetFirst; i < p.widgetFirst + p.widgetCount; ++i)
        if (std::strcmp(uiWidgets[i].label, label) == 0 && nth-- == 0)
            return i;
    return -1;
}

// One expected row, located by page, label and occurrence rather than by row index. controlId
// holds the table id, not the index, and is compared through controlId().
struct ExpectedWidget
{
    int page;
    const char* label;
    int nth;
    int kind;
    int action;
    int argument;
    int controlId;  // 0: none
    UiRect rect;
    int optionFirst;
    int optionCount;
};
}  // namespace

TEST(LayoutRows, EveryWidgetEditsTheControlItNames)
{
    for (int i = 0; i < ov25::uiWidgetCount; ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i << " " << uiWidgets[i].label);
        const int id = kWidgetControlIds[i];
        // A row with no id must hold exactly -1, not any other negative value.
        if (id == 0) {
            EXPECT_EQ(uiWidgets[i].control, -1);
            continue;
        }
        // These are ASSERTs so that controls is never indexed out of range.
        ASSERT_GE(uiWidgets[i].control, 0);
        ASSERT_LT(uiWidgets[i].control, ov25::controlCount);
        EXPECT_EQ(controlId(uiWidgets[i]), id);
        // The id must also map back to this same index, so the lookup agrees in both directions.
        EXPECT_EQ(uiWidgets[i].control, ov25::controlIndexById(id));
    }
}

TEST(LayoutRows, TellingWidgetsInFull)
{
    // Each row is found by label and occurrence. For example, "ON" with nth 3 is the fourth "ON"
    // on page 0, and "" finds a row whose label is empty.
    const ExpectedWidget rows[] = {
        // The header mark: hit-tested for its menu, never drawn.
        {0, "+", 0, 4, 16, 0, 0, {826, 8, 1007, 45}, 0, 0},
        {0, "LEGACY", 0, 0, 5, 0, 500, {849.31f, 111.55f, 917.75f, 138.94f}, 0, 0},
        {0, "INIT · Four voicesINIT", 0, 0, 7, 0, 0, {277.3f, 868.25f, 754.19f, 897.25f}, 0, 0},
        {0, "", 0, 0, 10, 0, 0, {785.86f, 868.25f, 819.86f, 897.25f}, 0, 0},
        {0, "MIDI", 0, 2, 1, 21, 0, {516.08f, 105.25f, 567.31f, 145.25f}, 0, 0},
        {0, "ORIGINAL", 0, 0, 4, 0, 507, {138.03f, 762.2f, 206.61f, 786.2f}, 0, 0},
        {0, "ON", 3, 3, 3, 0, 270, {959.5f, 175.25f, 992, 195.25f}, 0, 0},
        {0, "↗", 2, 0, 1, 9, 0, {712.94f, 500.42f, 743, 530.42f}, 0, 0},
        {0, "Hold", 0, 11, 0, 0, 644, {900, 760, 992, 785}, 6, 11},
        {0, "Master", 0, 10, 0, 0, 503, {891.94f, 660.2f, 942.78f, 749.59f}, 0, 0},
        // OSC 3 / Resonance: TEMPO SYNC moves to the ENV button's place.
        {11, "TEMPO SYNC", 0, 0, 3, 0, 615, {103.95f, 707.67f, 192.69f, 731.67f}, 0, 0},
        {11, "LFO phase", 0, 10, 0, 0, 599, {362, 700.38f, 516.5f, 785.77f}, 0, 0},
        {14, "ENV", 0, 0, 3, 0, 380, {103.95f, 707.67f, 151.95f, 731.67f}, 0, 0},
        {14, "Env release", 0, 10, 0, 0, 412, {837.5f, 700.38f, 992, 785.77f}, 0, 0},
        {16, "Pan", 1, 2, 2, 3, 0, {221.28f, 554.59f, 262.86f, 581.98f}, 0, 0},
        {16, "Depth", 0, 10, 0, 0, 316, {679, 604.98f, 833.5f, 690.38f}, 0, 0},
        {17, "TEMPO SYNC", 1, 0, 3, 0, 622, {634.58f, 490.81f, 723.31f, 514.81f}, 0, 0},
        {18, "Route 4", 0, 12, 0, 0, 555, {876.06f, 677.2f, 996, 697.2f}, 0, 0},
        {18, "Motion route 4 destination", 0, 11, 0, 0, 554, {701.28f, 676.2f, 860.06f, 703.2f}, 65, 8},
        {19, "Delay right time", 0, 11, 0, 0, 581, {235.08f, 473.2f, 430.16f, 502.2f}, 81, 8},
        {20, "DAXEL CHARACTER", 0, 2, 1, 20, 0, {99.02f, 164.25f, 230.38f, 194.25f}, 0, 0},
        {21, "LEARN", 0, 0, 14, 0, 0, {30, 327.03f, 82.69f, 377.83f}, 0, 0},
        {21, "MIDI channel", 0, 11, 0, 0, 117, {161.27f, 348.83f, 326.05f, 377.83f}, 95, 17},
        {22, "Pitch −", 0, 10, 0, 0, 73, {762.75f, 511.81f, 877.88f, 601.2f}, 0, 0},
        {23, "Ring pair", 0, 11, 0, 0, 513, {519, 521.61f, 992, 550.61f}, 115, 3},
    };
    for (const auto& e : rows) {
        SCOPED_TRACE(testing::Message() << "page " << e.page << " " << e.label << " #" << e.nth);
        const int row = findRow(e.page, e.label, e.nth);
        // A missing label ends this row's check before the table is indexed with -1.
        ASSERT_GE(row, 0);
        const auto& w = uiWidgets[row];
        EXPECT_EQ(w.kind, e.kind);
        EXPECT_EQ(w.action, e.action);
        EXPECT_EQ(w.argument, e.argument);
        EXPECT_EQ(controlId(w), e.controlId);
        expectRect(w.rect, e.rect);
        EXPECT_EQ(w.optionFirst, e.optionFirst);
        EXPECT_EQ(w.optionCount, e.optionCount);
    }

    // A header lamp with its lamp square, as on every page.
    const int lamp = uiPages[7].widgetFirst + 26 + 13;  // OSC 2 / Resonance: 26 knobs, then the header
    EXPECT_STREQ(uiWidgets[lamp].label, "REV");
    EXPECT_EQ(controlId(uiWidgets[lamp]), 150);
    // The lamp square is 12 units wide, from 776.77 to 788.77.
    expectRect(uiWidgets[lamp].inner, {776.77f, 65.52f, 788.77f, 77.52f});
    // Page 23 is page 20's own rows moved 47.8 lower.
    for (const char* label : {"Sub 1", "Warmth", "KEEP LOW", "FM route"}) {
        SCOPED_TRACE(label);
        const auto& a = uiWidgets[findRow(20, label)];
        const auto& b = uiWidgets[findRow(23, label)];
        // Uses the same 0.011 tolerance as the layout invariants.
        EXPECT_NEAR(b.rect.top - a.rect.top, 47.8f, 0.011f);
        // Same control index, so page 23's moved rows edit the same controls as page 20's.
        EXPECT_EQ(a.control, b.control);
    }
}

TEST(LayoutRows, PageTitles)
{
    const char* titles[] = {"SYNTH", "OSC 1", "OSC 1",  "OSC 1", "OSC 1", "OSC 2", "OSC 2", "OSC 2",
                            "OSC 2", "OSC 3", "OSC 3",  "OSC 3", "OSC 3", "OSC 4", "OSC 4", "OSC 4",
                            "OSC 4", "MOD",   "MOTION", "FX",    "FX",    "MIDI",  "FX",    "FX"};
    const char* targets[] = {"Pitch", "Cutoff", "Resonance", "Pan"};
    for (int p = 0; p < ov25::uiPageCount; ++p) {
        SCOPED_TRACE(p);
        EXPECT_STREQ(uiPages[p].title, titles[p]);
        // Pages 1 to 16 cycle through the four targets by (p - 1) % 4. For example, page 7 gives 6
        // % 4 = 2, which is Resonance. Every other page has the subtitle "Pitch".
        EXPECT_STREQ(uiPages[p].subtitle, p >= 1 && p <= 16 ? targets[(p - 1) % 4] : "Pitch");
    }
}

TEST(LayoutRows, OscillatorPagesFollowTheirOscillatorAndTarget)
{
    // Shape knob (first row) per oscillator, LFO shape per oscillator and target.
    const int shapes[] = {250, 368, 333, 344};
    const int lfoShapes[4][4] = {
        {239, 245, 261, 267}, {369, 326, 343, 370}, {348, 364, 362, 340}, {341, 315, 377, 373}};
    const char* targets[] = {"Pitch", "Cutoff", "Resonance", "Pan"};
    for (int n = 0; n < 4; ++n)
        for (int s = 0; s < 4; ++s) {
            // Four sub-pages per oscillator. For example, n = 2 and s = 2 give page 11, OSC 3 /
            // Resonance.
            const int p = 1 + 4 * n + s;
            SCOPED_TRACE(p);
            // The first two sub-pages hold 70 rows and the last two hold 67.
            EXPECT_EQ(uiPages[p].widgetCount, s < 2 ? 70 : 67);
            EXPECT_EQ(controlId(uiWidgets[uiPages[p].widgetFirst]), shapes[n]);
            EXPECT_EQ(controlId(uiWidgets[findRow(p, "LFO shape")]), lfoShapes[n][s]);
            // The four sub-page tabs follow the knobs and the header.
            const int tabs = uiPages[p].widgetFirst + (s < 2 ? 28 : 26) + 25;
            for (int t = 0; t < 4; ++t) {
                const auto& tab = uiWidgets[tabs + t];
                EXPECT_STREQ(tab.label, targets[t]);
                EXPECT_EQ(tab.kind, ov25::uiTab);
                EXPECT_EQ(tab.action, ov25::uiModTarget);
                EXPECT_EQ(tab.argument, t);
            }
        }
}

TEST(LayoutRows, OptionLists)
{
    struct Entry
    {
        int row;
        const char* label;
        float value;
    };
    const Entry entries[] = {
        {0, "6 voices", 6},
        {2, "24 voices", 24},
        {3, "Off", 0},
        {5, "Always", 2},
        // COMP HOLD: 7.5 + 2.5 log10(t) for the hold time t of the label.
        {6, "HOLD 0.01 s", 2.5f},
        {7, "HOLD 0.05 s", 4.2474251f},
        {9, "HOLD 0.25 s", 5.9948502f},
        {15, "HOLD 16.00 s", 10.5102997f},
        {16, "HOLD 25.12 s", 11},
        {20, "4", 4},
        {22, "Mono / legato", 1},
        {24, "Triangle", 1},
        {52, "Aftertouch", 3},
        {60, "Dimension mix", 7},
        {77, "1/4", 4},
        {88, "1/2 dotted", 7},
        {90, "OSC 3 → OSC 1", 1},
        {94, "OSC 3 × OSC 4", 2},
        {95, "All channels", -1},
        {96, "Channel 1", 0},
        {111, "Channel 16", 15},
        {117, "OSC 3 × OSC 4", 2},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.row);
        EXPECT_STREQ(uiOptions[e.row].label, e.label);
        EXPECT_EQ(uiOptions[e.row].value, e.value);
    }
    // Hold times from their labels, to the float the table stores.
    for (int r = 6; r <= 16; ++r) {
        SCOPED_TRACE(r);
        // substr(5) skips "HOLD ", and stod stops at the space before "s". For example, 0.01 gives
        // 7.5 + 2.5 × (-2) = 2.5.
        const double t = std::stod(std::string(uiOptions[r].label).substr(5));
        // 25.12 gives 7.5 + 2.5 × 1.40002 ≈ 11.00004, but the table stores 11, so this row needs
        // the looser 1e-4 tolerance.
        EXPECT_NEAR(uiOptions[r].value, 7.5 + 2.5 * std::log10(t), r == 16 ? 1e-4 : 1e-6);  // 25.12 s is 11 rounded
    }
    // The four route lists repeat the same texts and values in rows of their own.
    for (int n = 1; n < 4; ++n)
        for (int k = 0; k < 12; ++k) {
            // Rows 37 to 72 repeat rows 25 to 36 in three blocks of twelve, with the same labels
            // and values.
            EXPECT_STREQ(uiOptions[25 + 12 * n + k].label, uiOptions[25 + k].label);
            EXPECT_EQ(uiOptions[25 + 12 * n + k].value, uiOptions[25 + k].value);
        }
    // Pages 20 and 23: distinct rows, equal texts and values.
    for (int k = 0; k < 6; ++k) {
        // Rows 112 to 117 repeat rows 89 to 94. Rows 94 and 117 above are both "OSC 3 × OSC 4".
        EXPECT_STREQ(uiOptions[112 + k].label, uiOptions[89 + k].label);
        EXPECT_EQ(uiOptions[112 + k].value, uiOptions[89 + k].value);
    }
    // Rows 81 to 88 repeat the labels of rows 73 to 80. Only the labels are compared here.
    for (int k = 0; k < 8; ++k)
        EXPECT_STREQ(uiOptions[81 + k].label, uiOptions[73 + k].label);
}

TEST(LayoutRows, OptionValuesLieInTheirControlsRange)
{
    for (int i = 0; i < ov25::uiWidgetCount; ++i) {
        const auto& w = uiWidgets[i];
        if (w.kind != ov25::uiSelector)
            continue;
        const auto& spec = ov25::controls[static_cast<std::size_t>(w.control)];
        // The bounds are sorted, so the check also holds for a control whose minimum exceeds its
        // maximum.
        const float low = std::min(spec.minimum, spec.maximum);
        const float high = std::max(spec.minimum, spec.maximum);
        for (int r = w.optionFirst; r < w.optionFirst + w.optionCount; ++r) {
            SCOPED_TRACE(testing::Message() << w.label << " option " << r);
            EXPECT_GE(uiOptions[r].value, low);
            EXPECT_LE(uiOptions[r].value, high);
        }
    }
}

TEST(LayoutRows, NearestOption)
{
    const UiWidget& glide = uiWidgets[findRow(0, "Glide", 1)];  // "Off" 0, "Auto" 1, "Always" 2
    ASSERT_EQ(glide.kind, ov25::uiSelector);
    // nearestOption returns an absolute option row. Glide's list is rows 3, 4 and 5, with values
    // 0, 1 and 2.
    EXPECT_EQ(ov25::nearestOption(glide, 0.0f), 3);
    EXPECT_EQ(ov25::nearestOption(glide, 1.4f), 4);
    EXPECT_EQ(ov25::nearestOption(glide, 1.6f), 5);
    EXPECT_EQ(ov25::nearestOption(glide, 0.5f), 3);  // exactly halfway: the earlier option
    EXPECT_EQ(ov25::nearestOption(glide, 1.5f), 4);
    // Values beyond either end give the nearest end, and NaN gives the first row.
    EXPECT_EQ(ov25::nearestOption(glide, 9.0f), 5);
    EXPECT_EQ(ov25::nearestOption(glide, -3.0f), 3);
    EXPECT_EQ(ov25::nearestOption(glide, std::numeric_limits<float>::quiet_NaN()), 3);

    const UiWidget& channel = uiWidgets[findRow(21, "MIDI channel")];
    // The channel list runs from row 95 to row 111. A value of 3.2 is nearest to 3, "Channel 4",
    // at row 96 + 3 = 99.
    EXPECT_EQ(ov25::nearestOption(channel, -1.0f), 95);
    EXPECT_EQ(ov25::nearestOption(channel, 15.0f), 111);
    EXPECT_EQ(ov25::nearestOption(channel, 3.2f), 99);

    // A widget without options gives -1.
    EXPECT_EQ(ov25::nearestOption(uiWidgets[0], 0.0f), -1);  // a knob has no options
}

TEST(LayoutRows, SignalDisplays)
{
    struct Expected
    {
        int row;
        UiRect rect;
        const char* title;
        const char* kind;
    };
    const Expected rows[] = {
        {0, {32, 215.25f, 245, 264.25f}, "OSC 1", "wave"},
        {4, {32, 597.81f, 395.78f, 646.81f}, "GLOBAL FILTER", "wave"},
        {5, {431.78f, 595.81f, 744.73f, 647.81f}, "AMP ENVELOPE", "envelope"},
        {7, {360.09f, 210.64f, 651.2f, 259.64f}, "OSC 1 / MICRO FILTERS", "filter-response"},
        {26, {32, 210.64f, 323.09f, 259.64f}, "OSC 2 / TUNING & MIX", "wave"},       // page 5
        {43, {688.2f, 226.03f, 991.98f, 259.03f}, "OSC 2 / ENVELOPES", "envelope"},  // page 8
        {84, {688.2f, 375.81f, 991.98f, 408.81f}, "OSC 4 / ENVELOPES", "envelope"},  // page 16
        {85, {32, 619.67f, 347, 699.67f}, "OSC 4 / MODULATION", "wave"},
        {88, {32, 579.2f, 327.33f, 631.2f}, "GLOBAL PITCH ENVELOPE", "envelope"},
        {90, {696.66f, 579.2f, 992, 631.2f}, "GLOBAL AMP ENVELOPE", "envelope"},
    };
    for (const auto& e : rows) {
        SCOPED_TRACE(e.row);
        expectRect(uiWaves[e.row].rect, e.rect);
        EXPECT_STREQ(uiWaves[e.row].title, e.title);
        EXPECT_STREQ(uiWaves[e.row].kind, e.kind);
    }
    // Each oscillator page's five displays carry its oscillator's number.
    for (int p = 1; p <= 16; ++p)
        for (int d = 0; d < uiPages[p].displayCount; ++d) {
            const std::string title = uiWaves[uiPages[p].displayFirst + d].title;
            // rfind(prefix, 0) == 0 is a starts-with test. (p - 1) / 4 + 1 maps pages 1 to 4 to
            // OSC 1, and so on. Page 8 gives 7 / 4 + 1 = 2, matching display row 43.
            EXPECT_EQ(title.rfind("OSC " + std::to_string((p - 1) / 4 + 1) + " / ", 0), 0u) << p << " " << title;
        }
}

TEST(LayoutRows, WheelDestinations)
{
    const char* ons[] = {"WHEEL VIBRATO ON", "WHEEL BRIGHTNESS ON", "WHEEL WAH ON",
                         "WHEEL DRIVE ON",   "WHEEL MOTION ON",     "WHEEL FM ON"};
    const char* depths[] = {"WHEEL VIBRATO",    "WHEEL BRIGHTNESS", "WHEEL WAH",
                            "WHEEL SATURATION", "WHEEL MOTION",     "WHEEL FM COLOUR"};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // The wheel arrays hold offsets from control id 504.
        const auto* on = ov25::controlById(504 + ov25::panelWheelOns[k]);
        const auto* depth = ov25::controlById(504 + ov25::panelWheelDepths[k]);
        // ASSERT before the pointers are dereferenced below.
        ASSERT_NE(on, nullptr);
        ASSERT_NE(depth, nullptr);
        EXPECT_STREQ(on->name, ons[k]);
        EXPECT_STREQ(depth->name, depths[k]);
    }
}

TEST(LayoutRows, RectangleContainment)
{
    const UiRect r{10, 20, 30, 40};
    // Rectangles are half-open: the left and top edges are inside, the right and bottom edges are
    // not.
    EXPECT_TRUE(r.contains(10, 20));  // left and top edges are inside
    EXPECT_TRUE(r.contains(29.99f, 39.99f));
    EXPECT_FALSE(r.contains(30, 25));  // right and bottom edges are outside
    EXPECT_FALSE(r.contains(15, 40));
    // Any comparison with NaN is false, so a NaN point is never contained.
    EXPECT_FALSE(r.contains(std::numeric_limits<float>::quiet_NaN(), 25));
    // A default-constructed rectangle counts as absent.
    EXPECT_TRUE(UiRect{}.absent());
    EXPECT_FALSE(r.absent());
}
