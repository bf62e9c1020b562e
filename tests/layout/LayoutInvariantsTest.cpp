// The structural promises of the layout tables that the painters and hit
// tests rely on: contiguous slices, row order within a page, the shared header
// and footer, and the geometry of knobs and lamps.

#include "panel/PanelLayout.h"
#include "presets/ControlTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {
using ov25::UiRect;
using ov25::UiWidget;
using ov25::uiPages;
using ov25::uiWidgets;

// Coordinates are stored with two decimals; a centre computed from two of them
// can be off by half a unit in the last place, plus float rounding near 1000.
constexpr float kGeometryTolerance = 0.011f;

// Compares all four edges with exact float equality and no tolerance. A shared header or footer
// row therefore counts as equal to page 0's only if every coordinate matches exactly.
bool sameRect(const UiRect& a, const UiRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Compares every field of two rows. Labels are compared by text through strcmp, not by pointer, so
// two rows whose labels are separate copies of the same text still match.
bool sameWidget(const UiWidget& a, const UiWidget& b)
{
    return sameRect(a.rect, b.rect) && sameRect(a.inner, b.inner) && sameRect(a.value, b.value)
           && a.control == b.control && a.action == b.action && a.argument == b.argument
           && std::strcmp(a.label, b.label) == 0 && a.kind == b.kind && a.optionFirst == b.optionFirst
           && a.optionCount == b.optionCount;
}

// Counts the knob rows at the start of a page's slice and stops at the first row of another kind.
// Knobs after that point are not counted; RowOrderWithinAPage checks that there are none. A page
// with no rows gives 0.
int knobCount(const ov25::UiPage& page)
{
    int n = 0;
    // The bound is checked before the table is read, so a page made only of knobs stops at its
    // widgetCount instead of reading into the next page.
    while (n < page.widgetCount && uiWidgets[page.widgetFirst + n].kind == ov25::uiKnob)
        ++n;
    return n;
}

// Rows in the header that every page shares, placed directly after the page's knobs.
constexpr int kHeaderRows = 25;
// Rows in the footer that every page shares, found by footerStart.
constexpr int kFooterRows = 10;

// Where page 0's footer starts: after its knobs, the header and its own
// buttons, tabs and switches, i.e. at the first footer label ("LEARN").
int footerStart(const ov25::UiPage& page)
{
    // The reference row uses an absolute index, which assumes page 0 starts at row 0. With page
    // 0's 34 knobs this is row 34 + 25 + 13 = 72. The search begins after this page's knobs and
    // header and returns the first row equal to it. It returns -1 when no row matches.
    for (int i = knobCount(page) + kHeaderRows; i < page.widgetCount; ++i)
        if (sameWidget(uiWidgets[page.widgetFirst + i], uiWidgets[knobCount(uiPages[0]) + kHeaderRows + 13]))
            return i;
    return -1;
}
}  // namespace

TEST(LayoutTables, PageSlicesCoverTheWidgetTableInOrder)
{
    // Each page must start exactly where the previous page ended, so the slices have no gaps and
    // do not overlap.
    int next = 0;
    for (int p = 0; p < ov25::uiPageCount; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(uiPages[p].widgetFirst, next);
        // Every page holds more than the 35 shared rows, so each page has rows of its own.
        EXPECT_GT(uiPages[p].widgetCount, kHeaderRows + kFooterRows);
        next = uiPages[p].widgetFirst + uiPages[p].widgetCount;
    }
    EXPECT_EQ(next, ov25::uiWidgetCount);
    EXPECT_EQ(uiPages[23].widgetFirst + uiPages[23].widgetCount - 1, 1604);
}

TEST(LayoutTables, DisplaySlices)
{
    // Page 0 has six displays. Pages 1 to 17 follow with five each, so page 17's slice ends at 6 +
    // 5 × 16 + 5 = 91.
    EXPECT_EQ(uiPages[0].displayFirst, 0);
    EXPECT_EQ(uiPages[0].displayCount, 6);
    for (int p = 1; p <= 17; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(uiPages[p].displayFirst, 6 + 5 * (p - 1));
        EXPECT_EQ(uiPages[p].displayCount, 5);
    }
    // Pages without displays point one past the last row, so an empty loop
    // over their slice never reads outside the table.
    for (int p = 18; p <= 23; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(uiPages[p].displayFirst, ov25::uiWaveCount);
        EXPECT_EQ(uiPages[p].displayCount, 0);
    }
    // Every display, including any not reached by a page slice, has one of three kinds and a
    // positive area.
    for (const auto& wave : ov25::uiWaves) {
        SCOPED_TRACE(wave.title);
        // The kind is copied into a std::string so that == compares text and not pointers.
        const std::string kind = wave.kind;
        EXPECT_TRUE(kind == "wave" || kind == "envelope" || kind == "filter-response");
        EXPECT_LT(wave.rect.left, wave.rect.right);
        EXPECT_LT(wave.rect.top, wave.rect.bottom);
    }
}

TEST(LayoutTables, PageRecordsShareStatusAndBadge)
{
    // The status line and badge rectangles are expected to be identical on every page, compared
    // exactly.
    const UiRect status{19.0f, 902.25f, 888.16f, 917.64f};
    const UiRect badge{926.75f, 117.55f, 1005.0f, 132.94f};
    for (int p = 0; p < ov25::uiPageCount; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(sameRect(uiPages[p].status, status));
        EXPECT_TRUE(sameRect(uiPages[p].badge, badge));
        // Only page 18 has an xy rectangle. absent() must be true on every other page.
        EXPECT_EQ(uiPages[p].xy.absent(), p != 18);
    }
    EXPECT_TRUE(sameRect(uiPages[18].xy, UiRect{526.5f, 259.53f, 757.25f, 408.53f}));
}

TEST(LayoutTables, WidgetKindCounts)
{
    std::map<int, int> counts;
    for (const auto& w : uiWidgets)
        ++counts[w.kind];
    // The keys are raw kind numbers. The 596 rows under key 10 match the 460 + 136 knob faces
    // counted in KnobFacesAndValueBoxes, and the 21 under key 11 match the 21 selectors. The
    // counts sum to 1605.
    const std::map<int, int> expected{{0, 332}, {1, 336}, {2, 288}, {3, 4}, {4, 24}, {10, 596}, {11, 21}, {12, 4}};
    EXPECT_EQ(counts, expected);
}

TEST(LayoutTables, OptionListsBelongToSelectorsOnly)
{
    std::multiset<int> used;
    for (int i = 0; i < ov25::uiWidgetCount; ++i) {
        const auto& w = uiWidgets[i];
        SCOPED_TRACE(i);
        if (w.kind == ov25::uiSelector) {
            // These are ASSERTs so that a bad range ends the test before the loop inserts rows
            // outside the option table.
            ASSERT_GT(w.optionCount, 0);
            ASSERT_GE(w.optionFirst, 0);
            ASSERT_LE(w.optionFirst + w.optionCount, ov25::uiOptionCount);
            for (int r = w.optionFirst; r < w.optionFirst + w.optionCount; ++r)
                used.insert(r);
        } else {
            // Rows that are not selectors must keep both option fields at zero.
            EXPECT_EQ(w.optionFirst, 0);
            EXPECT_EQ(w.optionCount, 0);
        }
    }
    // Each of the 21 selectors has a list of its own (equal texts are
    // repeated, not shared), and together they use every option row once.
    EXPECT_EQ(used.size(), static_cast<std::size_t>(ov25::uiOptionCount));
    EXPECT_EQ(std::set<int>(used.begin(), used.end()).size(), used.size());
}

TEST(LayoutTables, KnobFacesAndValueBoxes)
{
    int large = 0, small = 0, offsetTwo = 0, offsetThree = 0;
    for (int i = 0; i < ov25::uiWidgetCount; ++i) {
        const auto& w = uiWidgets[i];
        if (w.kind != ov25::uiKnob)
            continue;
        SCOPED_TRACE(testing::Message() << "row " << i << " " << w.label);
        // Every knob face must be square and 44 or 35 units wide, and must be centred on its row's
        // rectangle.
        const float face = w.inner.width();
        // Square to float precision: near x = 1000 one float step is 6e-5.
        EXPECT_NEAR(w.inner.height(), face, 1e-3f);
        if (std::fabs(face - 44.0f) < kGeometryTolerance)
            ++large;
        else if (std::fabs(face - 35.0f) < kGeometryTolerance)
            ++small;
        else
            ADD_FAILURE() << "face " << face;
        const float centre = (w.rect.left + w.rect.right) / 2;
        EXPECT_NEAR((w.inner.left + w.inner.right) / 2, centre, kGeometryTolerance);
        EXPECT_GE(w.inner.top, w.rect.top);
        EXPECT_LE(w.inner.bottom, w.rect.bottom);

        // The value box is 16 units high. Its top sits either 2 or 3 units below the row's top.
        EXPECT_NEAR(w.value.height(), 16.0f, kGeometryTolerance);
        const float offset = w.value.top - w.rect.top;
        if (std::fabs(offset - 2.0f) < kGeometryTolerance)
            ++offsetTwo;
        else if (std::fabs(offset - 3.0f) < kGeometryTolerance)
            ++offsetThree;
        else
            ADD_FAILURE() << "value box offset " << offset;
        EXPECT_NEAR((w.value.left + w.value.right) / 2, centre, kGeometryTolerance);
        EXPECT_GE(w.value.left, w.rect.left);
        EXPECT_LE(w.value.right, w.rect.right);
        EXPECT_GT(w.value.width(), 10.0f);  // room for at least two digits
        // The value sits above the face, so the two never overlap.
        EXPECT_LE(w.value.bottom, w.inner.top);
    }
    // 460 + 136 and 440 + 156 both give 596, the full knob count, so no knob fell into the failure
    // branches.
    EXPECT_EQ(large, 460);
    EXPECT_EQ(small, 136);
    EXPECT_EQ(offsetTwo, 440);
    EXPECT_EQ(offsetThree, 156);
}

TEST(LayoutTables, OnlyKnobsAndLampsHaveInnerRectangles)
{
    for (int i = 0; i < ov25::uiWidgetCount; ++i) {
        const auto& w = uiWidgets[i];
        SCOPED_TRACE(i);
        // Lamps carry a 12 × 12 square and no value box. Knobs are skipped here because the
        // previous test checks their geometry.
        if (w.kind == ov25::uiLamp) {
            EXPECT_NEAR(w.inner.width(), 12.0f, kGeometryTolerance);
            EXPECT_NEAR(w.inner.height(), 12.0f, kGeometryTolerance);
            EXPECT_TRUE(w.value.absent());
        } else if (w.kind != ov25::uiKnob) {
            EXPECT_TRUE(w.inner.absent());
            EXPECT_TRUE(w.value.absent());
        }
    }
}

TEST(LayoutTables, EveryWidgetHasAnAreaOnTheCanvas)
{
    for (int i = 0; i < ov25::uiWidgetCount; ++i) {
        const auto& r = uiWidgets[i].rect;
        SCOPED_TRACE(i);
        EXPECT_LT(r.left, r.right);
        EXPECT_LT(r.top, r.bottom);
        EXPECT_GE(r.left, 0.0f);
        EXPECT_GE(r.top, 0.0f);
        EXPECT_LE(r.right, 1024.0f);
        // The canvas is 1024 × 925. Every rectangle must lie inside it with a positive area.
        EXPECT_LE(r.bottom, 925.0f);
        // The label must not be null, because sameWidget and findRow pass it to strcmp.
        ASSERT_NE(uiWidgets[i].label, nullptr);
    }
}

TEST(LayoutTables, SharedHeaderAndFooterRowsAreIdenticalOnEveryPage)
{
    const int headerFirst = knobCount(uiPages[0]);
    const int footerFirst = footerStart(uiPages[0]);
    // On page 0 the header occupies rows 34 to 58, the page's own 13 rows follow, and the footer
    // starts at row 72.
    ASSERT_EQ(headerFirst, 34);
    ASSERT_EQ(footerFirst, 34 + kHeaderRows + 13);
    for (int p = 1; p < ov25::uiPageCount; ++p) {
        SCOPED_TRACE(p);
        const auto& page = uiPages[p];
        const int knobs = knobCount(page);
        for (int k = 0; k < kHeaderRows; ++k)
            EXPECT_TRUE(sameWidget(uiWidgets[page.widgetFirst + knobs + k], uiWidgets[headerFirst + k])) << k;
        const int footer = footerStart(page);
        // These are ASSERTs so that the footer comparison never reads past the page's slice.
        ASSERT_GE(footer, knobs + kHeaderRows);
        ASSERT_LE(footer + kFooterRows, page.widgetCount);
        for (int k = 0; k < kFooterRows; ++k)
            EXPECT_TRUE(sameWidget(uiWidgets[page.widgetFirst + footer + k], uiWidgets[footerFirst + k])) << k;
    }
}

// Knobs, header, own buttons, tabs and switches, footer, then selectors,
// amount sliders and remaining buttons. Painting follows this order (later
// rows on top) and hit testing searches it backwards.
TEST(LayoutTables, RowOrderWithinAPage)
{
    for (int p = 0; p < ov25::uiPageCount; ++p) {
        SCOPED_TRACE(p);
        const auto& page = uiPages[p];
        const int knobs = knobCount(page);
        const int footer = footerStart(page);
        // A footer that is not found would give -1 and make the range loops below meaningless, so
        // the test stops here.
        ASSERT_GE(footer, 0);
        // Knobs appear only in the leading run that knobCount measured.
        for (int i = knobs; i < page.widgetCount; ++i)
            EXPECT_NE(uiWidgets[page.widgetFirst + i].kind, ov25::uiKnob) << i;
        for (int i = knobs + kHeaderRows; i < footer; ++i) {
            const int kind = uiWidgets[page.widgetFirst + i].kind;
            EXPECT_TRUE(kind == ov25::uiButton || kind == ov25::uiTab || kind == ov25::uiPowerSwitch) << i;
        }
        const int tail = footer + kFooterRows;
        // Past the footer, only selectors, amount sliders and buttons appear.
        for (int i = tail; i < page.widgetCount; ++i) {
            const int kind = uiWidgets[page.widgetFirst + i].kind;
            EXPECT_TRUE(kind == ov25::uiSelector || kind == ov25::uiAmountSlider || kind == ov25::uiButton) << i;
        }
        // When the tail is not empty, it starts with a selector or slider, so buttons come last.
        if (tail < page.widgetCount) {
            const int first = uiWidgets[page.widgetFirst + tail].kind;
            EXPECT_TRUE(first == ov25::uiSelector || first == ov25::uiAmountSlider);
        }
    }
}

TEST(LayoutTables, ActionsMatchTheirWidgets)
{
    for (int p = 0; p < ov25::uiPageCount; ++p) {
        const auto& page = uiPages[p];
        for (int i = page.widgetFirst; i < page.widgetFirst + page.widgetCount; ++i) {
            const auto& w = uiWidgets[i];
            SCOPED_TRACE(testing::Message() << "page " << p << " row " << i << " " << w.label);
            // A control of -1 means the row edits no control.
            EXPECT_GE(w.control, -1);
            EXPECT_LT(w.control, ov25::controlCount);
            EXPECT_GE(w.action, 0);
            EXPECT_LE(w.action, 16);
            switch (w.kind) {
            case ov25::uiKnob:
            case ov25::uiSelector:
            case ov25::uiAmountSlider:
                EXPECT_EQ(w.action, ov25::uiNoAction);
                EXPECT_GE(w.control, 0);
                break;
            case ov25::uiLamp:
            case ov25::uiPowerSwitch:
                EXPECT_EQ(w.action, ov25::uiToggle);
                EXPECT_GE(w.control, 0);
                break;
            // A tab either switches page or selects a modulation target.
            case ov25::uiTab: EXPECT_TRUE(w.action == ov25::uiGoToPage || w.action == ov25::uiModTarget); break;
            case ov25::uiHeaderMark: EXPECT_EQ(w.action, ov25::uiHeaderMenu); break;
            default: break;
            }
            if (w.action == ov25::uiGoToPage) {
                EXPECT_GE(w.argument, 0);
                EXPECT_LT(w.argument, ov25::uiPageCount);
            }
            // Target tabs appear only on pages 1 to 16. Their argument picks one of the four
            // sub-pages, 0 to 3.
            if (w.action == ov25::uiModTarget) {
                EXPECT_GE(p, 1);
                EXPECT_LE(p, 16);
                EXPECT_GE(w.argument, 0);
                EXPECT_LE(w.argument, 3);
            }
            // These three actions work on a control, so they need a control index.
            if (w.action == ov25::uiToggle || w.action == ov25::uiSetValue || w.action == ov25::uiEngineSwitch) {
                EXPECT_GE(w.control, 0);
            }
        }
    }
}
