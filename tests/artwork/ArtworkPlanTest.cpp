// The page artwork's frames and captions on all 24 pages: every group of
// controls has a caption near it, and no caption sits on a widget, on another
// caption, on what the panel paints over the page image at run time, or off
// the canvas. What the panel paints is stated here from the panel's own
// drawing rules, apart from the artwork's placement.

#include "tools/orvane2-artwork/ArtworkPlan.h"

#include "panel/PanelLayout.h"
#include "presets/ControlTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using ov25::UiRect;
using ov25::UiWidget;
using ov25::artwork::PagePlan;
using ov25::artwork::Text;

bool overlaps(const UiRect& a, const UiRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool inside(const UiRect& inner, const UiRect& outer)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top
           && inner.bottom <= outer.bottom;
}

UiRect grown(const UiRect& r, float by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

float distance(const UiRect& a, const UiRect& b)
{
    return std::max({0.0f, a.left - b.right, b.left - a.right, a.top - b.bottom, b.top - a.bottom});
}

std::string describe(const UiRect& r)
{
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", "
           + std::to_string(r.bottom) + "}";
}

const UiWidget& widget(int row) { return ov25::uiWidgets[static_cast<std::size_t>(row)]; }

std::vector<int> rows(int page)
{
    const ov25::UiPage& p = ov25::uiPages[static_cast<std::size_t>(page)];
    std::vector<int> list;
    for (int i = p.widgetFirst; i < p.widgetFirst + p.widgetCount; ++i)
        list.push_back(i);
    return list;
}

// A control a musician reaches in the work area: knobs, selectors, sliders,
// switches and buttons, and tabs other than the page tabs.
bool needsCaption(const UiWidget& w)
{
    if (w.rect.top <= 150.0f || w.rect.bottom >= 856.0f)
        return false;
    switch (w.kind) {
    case ov25::uiKnob:
    case ov25::uiSelector:
    case ov25::uiAmountSlider:
    case ov25::uiPowerSwitch:
    case ov25::uiButton: return true;
    case ov25::uiTab: return w.action != ov25::uiGoToPage;
    default: return false;
    }
}

// A knob's outline and a display's frame lie 3.5 outside their rectangles.
UiRect drawnArea(const UiWidget& w) { return w.kind == ov25::uiKnob ? grown(w.rect, 3.5f) : w.rect; }

struct Painted
{
    std::string what;
    UiRect rect;
};

// What the panel paints over page image p while it shows that page.
std::vector<Painted> paintedOver(int page)
{
    const ov25::UiPage& p = ov25::uiPages[static_cast<std::size_t>(page)];
    std::vector<Painted> painted;
    for (int d = p.displayFirst; d < p.displayFirst + p.displayCount; ++d) {
        const ov25::UiWave& wave = ov25::uiWaves[static_cast<std::size_t>(d)];
        const std::string title = wave.title;
        const UiRect& r = wave.rect;
        painted.push_back({"the display " + title + " and its frame", grown(r, 3.5f)});
        // Oscillator waves (not the modulation LFO's) get the shape strip.
        const bool waveCurve = std::string(wave.kind) == "wave" && title != "GLOBAL FILTER";
        if (title.rfind("OSC ", 0) == 0 && waveCurve && title.find("MODULATION") == std::string::npos)
            painted.push_back({"the wave caption strip of " + title, {r.left, r.bottom + 2, r.right, r.bottom + 19}});
    }
    if (!p.xy.absent()) {
        painted.push_back({"the blend pad", grown(p.xy, 3.5f)});
        painted.push_back({"the blend readout", {520.0f, p.xy.bottom + 25, 996.0f, p.xy.bottom + 43}});
    }
    if (page == 18)  // up to four lines at x 268 +- 160 at full spread
        painted.push_back({"the unison marks", {107.0f, 308.5f, 429.0f, 324.5f}});
    if (page == 21) {
        painted.push_back({"the MIDI page's header strip", ov25::midiHeaderStrip});
        painted.push_back({"the MIDI assignment list", ov25::midiList});
        painted.push_back({"the MIDI list's scroll hint", ov25::midiListHint});
    }
    if (page > 0) {
        float y0 = 150.0f;
        for (int i : rows(page))
            if (widget(i).rect.top > 150.0f && widget(i).rect.bottom < 856.0f)
                y0 = std::max(y0, widget(i).rect.bottom);
        y0 += 12.0f;
        if (y0 < 827.0f)
            painted.push_back({"the ambient waves", {19.0f, y0, 1005.0f, y0 + std::min(850.0f - y0, 70.0f)}});
    }
    painted.push_back({"the status line", p.status});
    painted.push_back({"the engine badge", p.badge});
    return painted;
}

// The oscillator (1..4) whose controls a group holds, else 0.
int oscillatorOf(const ov25::artwork::Group& g)
{
    for (int i : g.widgets)
        if (const ov25::ControlSpec* spec = ov25::controlAt(widget(i).control);
            spec && spec->owner >= 1 && spec->owner <= 4)
            return spec->owner;
    return 0;
}

class ArtworkPlan : public testing::TestWithParam<int>
{
protected:
    const PagePlan plan = ov25::artwork::planPage(GetParam());
};

TEST_P(ArtworkPlan, EveryControlInTheWorkAreaIsInOneGroupWithACaptionNearIt)
{
    const int page = GetParam();
    const ov25::UiPage& p = ov25::uiPages[static_cast<std::size_t>(page)];
    for (int i : rows(page)) {
        if (!needsCaption(widget(i)))
            continue;
        int found = 0;
        for (const ov25::artwork::Group& g : plan.groups)
            found += static_cast<int>(std::count(g.widgets.begin(), g.widgets.end(), i));
        EXPECT_EQ(found, 1) << "page " << page << ": \"" << widget(i).label << "\" (row " << i << ") is in " << found
                            << " groups";
    }
    for (const ov25::artwork::Group& g : plan.groups) {
        ASSERT_GE(g.caption, 0) << "page " << page << ": a group of " << g.widgets.size() << " controls at "
                                << describe(g.bounds) << " has no caption";
        ASSERT_LT(g.caption, static_cast<int>(plan.texts.size()));
        const Text& caption = plan.texts[static_cast<std::size_t>(g.caption)];
        EXPECT_FALSE(caption.text.empty()) << "page " << page << ": the group at " << describe(g.bounds);
        // Over or beside the group, or on the title line of the display just
        // above it (the display's own title, or a line of its own there).
        bool near = distance(caption.ink, g.bounds) <= 24.0f;
        for (int d = p.displayFirst; d < p.displayFirst + p.displayCount && !near; ++d) {
            const UiRect& display = ov25::uiWaves[static_cast<std::size_t>(d)].rect;
            near = g.bounds.top >= display.bottom && g.bounds.top - display.bottom <= 40.0f
                   && std::min(g.bounds.right, display.right) - std::max(g.bounds.left, display.left) > 0.0f
                   && caption.ink.bottom <= display.top && distance(caption.ink, display) <= 24.0f;
        }
        EXPECT_TRUE(near) << "page " << page << ": \"" << caption.text << "\" at " << describe(caption.ink)
                          << " is far from its group at " << describe(g.bounds);
    }
    // Two groups never read the same (the ensemble and the dimension both
    // have Rate, Depth, Width and Mix knobs), unless they are the same
    // controls of two oscillators.
    for (std::size_t a = 0; a < plan.groups.size(); ++a)
        for (std::size_t b = a + 1; b < plan.groups.size(); ++b) {
            if (oscillatorOf(plan.groups[a]) != oscillatorOf(plan.groups[b]))
                continue;
            EXPECT_NE(plan.texts[static_cast<std::size_t>(plan.groups[a].caption)].text,
                      plan.texts[static_cast<std::size_t>(plan.groups[b].caption)].text)
                << "page " << page << ": the groups at " << describe(plan.groups[a].bounds) << " and "
                << describe(plan.groups[b].bounds);
        }
}

TEST_P(ArtworkPlan, CaptionsKeepClearOfWidgetsOtherCaptionsAndWhatThePanelPaints)
{
    const int page = GetParam();
    const std::vector<Painted> painted = paintedOver(page);
    const UiRect canvas = {0.0f, 0.0f, static_cast<float>(ov25::artwork::canvasWidth),
                           static_cast<float>(ov25::artwork::canvasHeight)};
    for (std::size_t t = 0; t < plan.texts.size(); ++t) {
        const Text& text = plan.texts[t];
        const std::string where = "page " + std::to_string(page) + ": \"" + text.text + "\" at " + describe(text.ink);
        EXPECT_GT(text.ink.width(), 0.0f) << where;
        EXPECT_TRUE(inside(text.ink, canvas)) << where << " leaves the canvas";
        EXPECT_TRUE(inside(text.ink, plan.frame)) << where << " leaves the work area";
        for (int i : rows(page))
            EXPECT_FALSE(overlaps(text.ink, drawnArea(widget(i))))
                << where << " overlaps \"" << widget(i).label << "\" at " << describe(drawnArea(widget(i)));
        for (const UiRect& s : plan.sections)
            EXPECT_FALSE(overlaps(text.ink, grown(s, 3.5f))) << where << " overlaps the knob frame " << describe(s);
        for (std::size_t u = t + 1; u < plan.texts.size(); ++u)
            EXPECT_FALSE(overlaps(text.ink, plan.texts[u].ink))
                << where << " overlaps \"" << plan.texts[u].text << "\" at " << describe(plan.texts[u].ink);
        for (const Painted& area : painted)
            EXPECT_FALSE(overlaps(text.ink, area.rect)) << where << " lies under " << area.what;
    }
}

// In the mod-wheel view the texture covers the page below the MIDI header: a
// caption there must vanish with its group, never show half or stay alone.
TEST(ArtworkPlanMidiPage, ACaptionUnderTheWheelTextureGoesWithItsWholeGroup)
{
    const PagePlan plan = ov25::artwork::planPage(21);
    ASSERT_FALSE(plan.groups.empty());
    for (const ov25::artwork::Group& g : plan.groups) {
        const Text& caption = plan.texts[static_cast<std::size_t>(g.caption)];
        if (!overlaps(caption.ink, ov25::wheelArea))
            continue;
        EXPECT_TRUE(inside(caption.ink, ov25::wheelArea)) << "\"" << caption.text << "\" shows half in the wheel view";
        for (int i : g.widgets)
            EXPECT_TRUE(inside(widget(i).rect, ov25::wheelArea))
                << "\"" << caption.text << "\" is hidden while \"" << widget(i).label << "\" shows";
    }
}

// Fixed widgets at the work area's left and right ends (MOTION ON, the FX
// RACK tab, the MIDI page's tabs and header strip) stay inside its outline.
TEST_P(ArtworkPlan, TheWorkAreaFrameLeavesRoomForTheFixedWidgets)
{
    const int page = GetParam();
    std::vector<std::pair<std::string, UiRect>> fixed;
    for (int i : rows(page))
        if (widget(i).rect.top > plan.frame.top - 8.0f && widget(i).rect.bottom < 856.0f)
            fixed.push_back({widget(i).label, widget(i).rect});
    if (page == 21) {
        fixed.push_back({"MIDI LEARN", ov25::midiLearnTab});
        fixed.push_back({"MOD WHEEL", ov25::modWheelTab});
        fixed.push_back({"the header strip", ov25::midiHeaderStrip});
        fixed.push_back({"the wheel view", ov25::wheelArea});
    }
    ASSERT_FALSE(fixed.empty());
    for (const auto& [label, r] : fixed) {
        EXPECT_GE(r.left - plan.frame.left, 3.0f) << "page " << page << ": \"" << label << "\" touches the frame";
        EXPECT_GE(plan.frame.right - r.right, 3.0f) << "page " << page << ": \"" << label << "\" touches the frame";
    }
    EXPECT_TRUE(inside(plan.frame, {0.5f, 100.5f, 1023.5f, 857.5f}))
        << "page " << page << ": the frame leaves the page";
}

INSTANTIATE_TEST_SUITE_P(EveryPage, ArtworkPlan, testing::Range(0, ov25::uiPageCount));

TEST(ArtworkPlanPages, APageOutsideTheLayoutIsRefused)
{
    EXPECT_THROW(ov25::artwork::planPage(-1), std::runtime_error);
    EXPECT_THROW(ov25::artwork::planPage(ov25::uiPageCount), std::runtime_error);
}
}  // namespace
