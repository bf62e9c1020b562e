// The page artwork's frames and captions: which controls form a group, what
// the group is called and where its caption goes.

#include "tools/orvane2-artwork/ArtworkPlan.h"

#include "presets/ControlTable.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>

namespace ov25::artwork {
namespace {
// ---------------------------------------------------------------------------
// Readable names. The control table's names are terse ("A1 AMP", "ECHODELAY");
// a group is called by the first of these rules that matches one of its
// controls' names (or, for rules marked so, its table group); controls that
// match none go by their table group. "{target}" stands for the modulation
// target of an oscillator page. All the names the captions use are here.

struct Naming
{
    bool byGroup;
    const char* pattern;
    const char* name;
};

constexpr Naming kNamings[] = {
    {false, "^ON$", "OSCILLATOR"},
    {false, "^[ADSR][1-4] AMP$", "AMP ENVELOPE"},
    {false, "^[ADSR]FIL [1-4]$", "FILTER ENVELOPE"},
    {false, "^[ADSR]LFO [1-4] ", "LFO ENVELOPE"},
    {false, "^OSC [1-4] .* LFO (PHASE|KEY FOLLOW)$", "LFO PHASE & KEY FOLLOW"},
    {false, "^[ADSR]GLOBAL LFO PITCH$", "PITCH LFO ENVELOPE"},
    {false, "^[ADSR]GLOBAL LFO CUTOFF$", "FILTER LFO ENVELOPE"},
    {false, "GLOBAL (LFO PITCH|PITCH LFO)", "PITCH LFO"},
    {false, "GLOBAL (LFO CUTOFF|CUT LFO|FIL TER RES LFO)", "FILTER LFO"},
    {false, "^VELO ", "VELOCITY MODULATION"},
    {false, "^AFT ", "AFTERTOUCH MODULATION"},
    {false, "^MIDI CHANNEL$", "RECEIVE CHANNEL"},
    {false, "^(VOICE POOL|GLIDE |OUTPUT TRIM$)", "VOICES \u00B7 GLIDE \u00B7 OUTPUT"},
    {false, "^(POLY COMP|COMP HOLD)$", "LEVEL COMPENSATION"},
    {false, "^FILTER MODEL$", "FILTER MODEL"},
    {false, "^MOTION ENABLE$", "MASTER SWITCH"},
    {false, "^STACK VOICES$", "UNISON VOICES"},
    {false, "^PLAY MODE$", "PLAY MODE"},
    {false, "^(GAIN COMPENSATION|STACK KEEP LOW)$", "UNISON OPTIONS"},
    {false, "^(STACK |VINTAGE$)", "UNISON"},
    {false, "^BLEND ", "OSCILLATOR BLEND"},
    {false, "^SLOW LFO ", "SLOW LFO"},
    {false, "^(RANDOM |MOTION VOICE OFFSET$)", "SMOOTH RANDOM"},
    {false, "^MOTION (FREE RUN|TEMPO SYNC)$", "LFO & RANDOM CLOCK"},
    {false, "^MOTION [1-4] ", "MOTION ROUTES \u00B7 SOURCE \u2192 DESTINATION"},
    {false, "^MOTION ", "MOTION OUTPUT"},
    {false, "^WARMIZER ", "WARMIZER"},
    {false, "^ENSEMBLE ", "ENSEMBLE"},
    {false, "^DELAY ", "ECHO"},
    {false, "^REVERB ", "REVERB"},
    {false, "^CHORUS ", "CHORUS"},
    {false, "^DIMENSION ", "DIMENSION"},
    {false, "^SUB[12]", "SUB OSCILLATORS"},
    {false, "^NOISE ", "NOISE"},
    {false, "^(MIXER|FEEDBACK) DRIVE$", "DRIVE"},
    {false, "^(OSC DRIFT|WARMTH)$", "ANALOG FEEL"},
    {false, "^(KEEP LOW|HIGH QUALITY)$", "DRIVE OPTIONS"},
    {false, "^FM ", "FM \u00B7 MODULATOR \u2192 CARRIER"},
    {false, "^RING ", "RING MOD \u00B7 OSCILLATOR PAIR"},
    {false, "^(DIST|METALIZER)$", "DISTORTION"},
    {false, "^MASTER (LEVEL|PAN)$", "LEVEL & PAN"},
    {false, "^PITCH (DOWN|UP)$", "PITCH BEND"},
    {true, "^DELAY$", "ECHO"},
    {true, "^REVERB$", "REVERB"},
    {false, "LFO", "{target} LFO"},
};

const std::vector<std::regex>& namingPatterns()
{
    static const std::vector<std::regex> patterns = [] {
        std::vector<std::regex> list;
        for (const Naming& n : kNamings)
            list.emplace_back(n.pattern);
        return list;
    }();
    return patterns;
}

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// What a grouped widget is part of, in a musician's words.
std::string sectionName(int page, const UiWidget& w)
{
    if (w.control < 0) {
        if (w.action == uiGoToPage)
            return std::string(uiPages[static_cast<std::size_t>(w.argument)].title) + " PAGE";
        if (w.action == uiModTarget)
            return "MODULATION TARGET";
        if (w.action == uiLearn || w.action == uiUnlearn)
            return "MIDI LEARN";
        return w.label;
    }
    const ControlSpec& spec = controls[static_cast<std::size_t>(w.control)];
    std::string name = spec.group;
    for (std::size_t i = 0; i < std::size(kNamings); ++i)
        if (std::regex_search(kNamings[i].byGroup ? spec.group : spec.name, namingPatterns()[i])) {
            name = kNamings[i].name;
            break;
        }
    const std::string target = "{target}";
    if (const std::size_t at = name.find(target); at != std::string::npos)
        name.replace(at, target.size(), upper(uiPages[static_cast<std::size_t>(page)].subtitle));
    return name;
}

// ---------------------------------------------------------------------------
// Geometry

UiRect inflated(const UiRect& r, float by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

UiRect united(const UiRect& a, const UiRect& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

bool overlaps(const UiRect& a, const UiRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool inside(const UiRect& inner, const UiRect& outer)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top
           && inner.bottom <= outer.bottom;
}

float horizontalOverlap(const UiRect& a, const UiRect& b)
{
    return std::min(a.right, b.right) - std::max(a.left, b.left);
}

float gapBetween(const UiRect& a, const UiRect& b)
{
    const float dx = std::max({0.0f, a.left - b.right, b.left - a.right});
    const float dy = std::max({0.0f, a.top - b.bottom, b.top - a.bottom});
    return std::max(dx, dy);
}

const UiWidget& widget(int row) { return uiWidgets[static_cast<std::size_t>(row)]; }

// How far a knob's outline lies outside its rectangle, plus the line.
constexpr float kFramePad = 4.0f;
// Free space kept around a caption's letters.
constexpr float kClearance = 2.0f;
// Controls of one section that lie at most this far apart form one group.
constexpr float kGroupGap = 24.0f;
// A caption box is as high as a display title's.
constexpr float kCaptionHeight = 15.0f;
// The work area's outline: wide enough that the widgets the layout puts at
// x 19..20 (MOTION ON, the FX RACK tab, the MIDI page's tabs) and the MIDI
// page's header strip and wheel view (x 18..1006) sit inside it.
constexpr UiRect kWorkArea = {12.5f, 150.5f, 1011.5f, 855.5f};

UiRect outline(const UiWidget& w) { return w.kind == uiKnob ? inflated(w.rect, kFramePad) : w.rect; }

// The rectangle below a display that belongs to it: the display itself and,
// under an oscillator's wave, the strip the panel writes the shape into.
UiRect displayArea(const UiWave& wave)
{
    const std::string title = wave.title;
    const bool oscillator = title.rfind("OSC ", 0) == 0;
    const bool wave_ = std::string(wave.kind) == "wave" && title != "GLOBAL FILTER";
    UiRect r = wave.rect;
    if (oscillator && wave_ && title.find("MODULATION") == std::string::npos)
        r.bottom += 19.0f;
    return r;
}

// What the panel draws over the page image at run time, where no caption may go.
std::vector<UiRect> runTimeAreas(int page)
{
    const UiPage& p = uiPages[static_cast<std::size_t>(page)];
    std::vector<UiRect> areas;
    for (int d = p.displayFirst; d < p.displayFirst + p.displayCount; ++d)
        areas.push_back(inflated(displayArea(uiWaves[static_cast<std::size_t>(d)]), kFramePad));
    if (!p.xy.absent()) {
        areas.push_back(inflated(p.xy, kFramePad));
        areas.push_back({520.0f, p.xy.bottom + 25.0f, 996.0f, p.xy.bottom + 43.0f});  // blend readout
    }
    if (page == 18)
        areas.push_back({107.0f, 308.0f, 429.0f, 325.0f});  // unison marks, at the widest spread
    if (page == 21) {
        areas.push_back(midiHeaderStrip);
        areas.push_back(midiList);
        areas.push_back(midiListHint);
    }
    if (page > 0) {
        float y0 = 150.0f;
        for (int i = p.widgetFirst; i < p.widgetFirst + p.widgetCount; ++i)
            if (widget(i).rect.top > 150.0f && widget(i).rect.bottom < 856.0f)
                y0 = std::max(y0, widget(i).rect.bottom);
        y0 += 12.0f;
        if (y0 < 827.0f)
            areas.push_back({19.0f, y0, 1005.0f, y0 + std::min(850.0f - y0, 70.0f)});  // ambient waves
    }
    return areas;
}

// Knobs whose rectangles touch or nearly touch form one section.
std::vector<UiRect> knobSections(const UiPage& page)
{
    std::vector<UiRect> sections;
    for (int i = page.widgetFirst; i < page.widgetFirst + page.widgetCount; ++i)
        if (widget(i).kind == uiKnob)
            sections.push_back(widget(i).rect);
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t a = 0; a < sections.size() && !merged; ++a)
            for (std::size_t b = a + 1; b < sections.size() && !merged; ++b) {
                const UiRect& x = sections[a];
                const UiRect& y = sections[b];
                if (x.left - 8.0f <= y.right && y.left - 8.0f <= x.right && x.top - 8.0f <= y.bottom
                    && y.top - 8.0f <= x.bottom) {
                    sections[a] = united(sections[a], sections[b]);
                    sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(b));
                    merged = true;
                }
            }
    }
    return sections;
}

struct Measurer
{
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1), &cairo_surface_destroy};
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr{cairo_create(surface.get()), &cairo_destroy};
};

// ---------------------------------------------------------------------------
// Placement of one page's captions.

class Placer
{
public:
    explicit Placer(int page) : page_(page), frame_(kWorkArea), areas_(runTimeAreas(page)) {}

    const UiRect& frame() const { return frame_; }

    void block(const UiRect& r) { obstacles_.push_back(r); }

    // Whether a caption's letters may go at `ink` for a group with `bounds`.
    bool free(const UiRect& ink, const UiRect& bounds, const std::vector<Text>& texts) const
    {
        if (!inside(ink, inflated(frame_, -kFramePad)))
            return false;
        const UiRect around = inflated(ink, kClearance);
        for (const UiRect& r : obstacles_)
            if (overlaps(around, r))
                return false;
        for (const UiRect& r : areas_)
            if (overlaps(around, r))
                return false;
        for (const Text& t : texts)
            if (overlaps(inflated(ink, 4.0f), t.ink))
                return false;
        // In the mod-wheel view the texture covers the page: a caption goes
        // with its group, wholly under it or wholly outside it.
        if (page_ == 21 && inside(bounds, wheelArea) != inside(ink, wheelArea))
            return false;
        if (page_ == 21 && !inside(ink, wheelArea) && overlaps(ink, wheelArea))
            return false;
        return true;
    }

private:
    int page_;
    UiRect frame_;
    std::vector<UiRect> areas_;
    std::vector<UiRect> obstacles_;
};

struct Unit
{
    std::vector<int> widgets;
    UiRect bounds;
    UiRect outer;
};

// The widgets of a page that belong to groups: every control in the work area
// and the links and tabs there that are not page navigation.
bool groupedWidget(const UiWidget& w)
{
    if (!(w.rect.top > 150.0f && w.rect.bottom < 856.0f))
        return false;
    if (w.kind == uiHeaderMark || w.kind == uiLamp)
        return false;
    if (w.kind == uiTab && w.action == uiGoToPage)
        return false;
    return true;
}
}  // namespace

Text measuredText(const std::string& text, const UiRect& box, double size, bool bold, Align align)
{
    static thread_local Measurer measurer;
    cairo_t* cr = measurer.cr.get();
    cairo_select_font_face(cr, fontFamily, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_font_extents_t f;
    cairo_font_extents(cr, &f);
    double x = box.left;
    if (align == Align::Centre)
        x = (box.left + box.right - e.x_advance) / 2;
    else if (align == Align::Right)
        x = box.right - e.x_advance;
    const double baseline = (box.top + box.bottom) / 2 + (f.ascent - f.descent) / 2;
    const UiRect ink = {static_cast<float>(x), static_cast<float>(baseline - f.ascent),
                        static_cast<float>(x + e.x_advance), static_cast<float>(baseline + f.descent)};
    return {text, box, size, bold, align, ink, x, baseline};
}

PagePlan planPage(int page)
{
    if (page < 0 || page >= uiPageCount)
        throw std::runtime_error("There is no page " + std::to_string(page) + " to draw.");
    const UiPage& p = uiPages[static_cast<std::size_t>(page)];
    PagePlan plan;
    Placer placer(page);
    plan.frame = placer.frame();
    plan.sections = knobSections(p);

    // Titles the page already has: displays, the blend pad, the sliders.
    std::vector<int> displayTitle;
    for (int d = p.displayFirst; d < p.displayFirst + p.displayCount; ++d) {
        const UiWave& wave = uiWaves[static_cast<std::size_t>(d)];
        const UiRect& r = wave.rect;
        displayTitle.push_back(static_cast<int>(plan.texts.size()));
        plan.texts.push_back(
            measuredText(wave.title, {r.left, r.top - 20, r.right, r.top - 5}, captionSize, true, Align::Left));
    }
    if (!p.xy.absent()) {
        const UiRect& r = p.xy;
        plan.texts.push_back(
            measuredText("BLEND", {r.left, r.top - 20, r.right, r.top - 5}, captionSize, true, Align::Left));
    }
    for (int i = p.widgetFirst; i < p.widgetFirst + p.widgetCount; ++i) {
        const UiWidget& w = widget(i);
        placer.block(outline(w));
        if (w.kind == uiAmountSlider)
            plan.texts.push_back(measuredText(
                w.label, {w.rect.left + 37, w.rect.top - 14, w.rect.right, w.rect.top - 1}, 9.0, false, Align::Left));
    }
    for (const UiRect& s : plan.sections)
        placer.block(inflated(s, kFramePad));

    // Units: a run of framed knobs, or one other widget.
    std::vector<Unit> units;
    for (const UiRect& s : plan.sections) {
        Unit u{{}, s, inflated(s, kFramePad)};
        for (int i = p.widgetFirst; i < p.widgetFirst + p.widgetCount; ++i)
            if (widget(i).kind == uiKnob && groupedWidget(widget(i)) && inside(widget(i).rect, s))
                u.widgets.push_back(i);
        if (!u.widgets.empty())
            units.push_back(u);
    }
    for (int i = p.widgetFirst; i < p.widgetFirst + p.widgetCount; ++i)
        if (widget(i).kind != uiKnob && groupedWidget(widget(i)))
            units.push_back({{i}, widget(i).rect, widget(i).rect});

    // A unit just below a display belongs to it.
    struct Pending
    {
        Unit unit;
        int display;  // slice position, or -1
        std::string name;
    };
    std::vector<Pending> pending;
    std::vector<bool> taken(units.size(), false);
    for (int d = 0; d < p.displayCount; ++d) {
        const UiRect area = displayArea(uiWaves[static_cast<std::size_t>(p.displayFirst + d)]);
        std::optional<Unit> joined;
        for (std::size_t u = 0; u < units.size(); ++u) {
            const UiRect& b = units[u].bounds;
            const float below = b.top - area.bottom;
            const float width = std::min(b.width(), area.width());
            if (taken[u] || below < 0.0f || below > 18.0f || horizontalOverlap(b, area) < 0.8f * width)
                continue;
            taken[u] = true;
            if (!joined)
                joined = units[u];
            else {
                joined->widgets.insert(joined->widgets.end(), units[u].widgets.begin(), units[u].widgets.end());
                joined->bounds = united(joined->bounds, units[u].bounds);
                joined->outer = united(joined->outer, units[u].outer);
            }
        }
        if (joined)
            pending.push_back({*joined, d, sectionName(page, widget(joined->widgets.front()))});
    }

    // The rest: controls of one section near one another. A run of knobs no
    // display titles may hold several sections (distortion and sub
    // oscillators in one row), so its knobs group one by one.
    std::vector<Unit> loose;
    for (std::size_t u = 0; u < units.size(); ++u)
        if (!taken[u]) {
            if (widget(units[u].widgets.front()).kind != uiKnob)
                loose.push_back(units[u]);
            else
                for (int i : units[u].widgets)
                    loose.push_back({{i}, widget(i).rect, outline(widget(i))});
        }
    units = std::move(loose);
    taken.assign(units.size(), false);
    std::vector<std::string> names(units.size());
    for (std::size_t u = 0; u < units.size(); ++u) {
        const UiWidget& w = widget(units[u].widgets.front());
        // The four oscillators' own controls never group across oscillators.
        const int owner = w.control >= 0 ? controls[static_cast<std::size_t>(w.control)].owner : 0;
        names[u] = sectionName(page, w) + "\n" + std::to_string(owner >= 1 && owner <= 4 ? owner : 0);
    }
    for (std::size_t u = 0; u < units.size(); ++u) {
        if (taken[u])
            continue;
        taken[u] = true;
        Unit group = units[u];
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t v = 0; v < units.size(); ++v)
                if (!taken[v] && names[v] == names[u] && gapBetween(group.bounds, units[v].bounds) <= kGroupGap) {
                    taken[v] = true;
                    group.widgets.insert(group.widgets.end(), units[v].widgets.begin(), units[v].widgets.end());
                    group.bounds = united(group.bounds, units[v].bounds);
                    group.outer = united(group.outer, units[v].outer);
                    grew = true;
                }
        }
        pending.push_back({group, -1, names[u].substr(0, names[u].find('\n'))});
    }

    // Captions: a display's own title when no other display has it; else a
    // line over the group, on the display's title line, beside it or below.
    for (const Pending& g : pending) {
        Group group{g.unit.widgets, g.unit.bounds, -1};
        std::sort(group.widgets.begin(), group.widgets.end());
        if (g.display >= 0) {
            const std::string title = uiWaves[static_cast<std::size_t>(p.displayFirst + g.display)].title;
            int sharing = 0;
            for (int d = p.displayFirst; d < p.displayFirst + p.displayCount; ++d)
                sharing += title == uiWaves[static_cast<std::size_t>(d)].title ? 1 : 0;
            if (sharing == 1)
                group.caption = displayTitle[static_cast<std::size_t>(g.display)];
        }
        if (group.caption < 0) {
            const UiRect& b = g.unit.bounds;
            const UiRect& o = g.unit.outer;
            float rowBottom = b.top;
            for (int i : group.widgets)
                if (widget(i).rect.top < b.top + 8.0f)
                    rowBottom = std::max(rowBottom, widget(i).rect.bottom);
            const float rowCentre = (b.top + rowBottom) / 2;
            const float width = measuredText(g.name, {}, captionSize, true, Align::Left).ink.width();
            std::vector<std::pair<UiRect, Align>> candidates;
            if (g.display >= 0) {
                const UiRect& r = uiWaves[static_cast<std::size_t>(p.displayFirst + g.display)].rect;
                candidates.push_back({{r.left, r.top - 20, r.right, r.top - 5}, Align::Right});
            }
            if (width <= b.width() + 16.0f)
                candidates.push_back(
                    {{b.left, o.top - 1.5f - kCaptionHeight, b.left + width, o.top - 1.5f}, Align::Left});
            candidates.push_back(
                {{o.left - 8.0f - width, rowCentre - kCaptionHeight / 2, o.left - 8.0f, rowCentre + kCaptionHeight / 2},
                 Align::Right});
            candidates.push_back({{o.right + 8.0f, rowCentre - kCaptionHeight / 2, o.right + 8.0f + width,
                                   rowCentre + kCaptionHeight / 2},
                                  Align::Left});
            candidates.push_back(
                {{b.left, o.bottom + 1.5f, b.left + width, o.bottom + 1.5f + kCaptionHeight}, Align::Left});
            for (const auto& [box, align] : candidates) {
                Text t = measuredText(g.name, box, captionSize, true, align);
                if (placer.free(t.ink, b, plan.texts)) {
                    group.caption = static_cast<int>(plan.texts.size());
                    plan.texts.push_back(std::move(t));
                    break;
                }
            }
            if (group.caption < 0)
                throw std::runtime_error("The caption \"" + g.name + "\" finds no free place on page "
                                         + std::to_string(page) + ".");
        }
        plan.groups.push_back(std::move(group));
    }
    return plan;
}
}  // namespace ov25::artwork
