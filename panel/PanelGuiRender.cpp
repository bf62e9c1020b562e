// The panel's drawing: the layers of every render, each widget kind in its
// states, the signal displays, the blend pad, the level needles, the MIDI
// page's assignment list and mod-wheel view, and the artwork search.

#include "panel/PanelGui.h"

#include "game/BlockfallPlatform.h"
#include "game/BlockfallRenderSurface.h"
#include "modules/shared/DaxelBlock.h"
#include "panel/PanelPalette.h"
#include "panel/PanelProtocol.h"
#include "panel/PanelText.h"
#include "presets/ControlTable.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>

namespace {
using GmpiDrawing::Color;
using GmpiDrawing::Graphics;
using GmpiDrawing::Point;
using GmpiDrawing::Rect;
namespace palette = ov25::palette;

// OnRender is the single entry point: it counts the call, tries to create the game's render
// surface, loads the current page's artwork and the knob strip, and starts the timer on the first
// call. It then paints in a fixed order: backdrop colour, page art, signal displays, widgets, the
// MIDI list and wheel view on page 21, and finally a dimmed overlay. effectivePage() chooses which
// page record and artwork are used, so page layout and art follow the active engine. Some scroll
// offsets are clamped and written back while painting, and the wheel texture is loaded the first
// time it is drawn. Images are found by walking up from the loaded module's own folder, then
// loaded through the host's drawing factory.
constexpr double kPi = std::numbers::pi;
// Full-canvas rectangle, shared by the backdrop fill, the page-art destination and the overlay
// dimming.
const Rect kCanvas{0.0f, 0.0f, Orvane2Panel::kCanvasWidth, Orvane2Panel::kCanvasHeight};

// Channels are bytes, but alpha is a fraction from 0 to 1; the ambient waves pass (8 + 2k) / 255
// for very faint strokes.
Color colour(palette::Rgb c, float alpha = 1.0f) { return Color::FromBytes(c.r, c.g, c.b, alpha); }

Rect rectOf(const ov25::UiRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// A new solid brush is created for each call; loops that draw many segments build one brush and
// reuse it instead.
void fill(Graphics& g, const Rect& r, const Color& c) { g.FillRectangle(r, g.CreateSolidColorBrush(c)); }

void outline(Graphics& g, const Rect& r, const Color& c, float width = 1.0f)
{
    g.DrawRectangle(r, g.CreateSolidColorBrush(c), width);
}

void line(Graphics& g, double x0, double y0, double x1, double y1, const GmpiDrawing::Brush& brush, float width)
{
    g.DrawLine(Point(static_cast<float>(x0), static_cast<float>(y0)),
               Point(static_cast<float>(x1), static_cast<float>(y1)), brush, width);
}

int controlOfId(int id) { return ov25::controlIndexById(id); }

// The oscillator a display belongs to, from the fifth character of its
// title ("OSC 3 / ..."), or 0 for none.
int displayOscillator(const char* title)
{
    // Titles that do not begin with "OSC " are global displays and give 0, which callers use to
    // pick the global control ids.
    if (std::strncmp(title, "OSC ", 4) != 0)
        return 0;
    const char digit = title[4];
    // Clamps the digit so the result is always 1..4, keeping the later n - 1 within 0..3; "OSC 7"
    // gives 4 and "OSC 0" gives 1.
    if (digit > '4')
        return 4;
    if (digit <= '0')
        return 1;
    return digit - '0';
}

// Seconds of an envelope time control: 10^(0.4 v - 3).
double envelopeSeconds(float v) { return std::pow(10.0, 0.4 * static_cast<double>(v) - 3.0); }

// Halves away from zero, clamped to lo..hi, for a value already finite.
int frameOf(float position, int frames)
{
    // For 50 frames, a position of 0.5 gives round(24.5) = 25; positions outside 0..1 stick at
    // frame 0 or 49.
    const double frame = std::round(static_cast<double>(position) * (frames - 1));
    return static_cast<int>(std::clamp(frame, 0.0, static_cast<double>(frames - 1)));
}

// The knob strip is one column of square frames stacked vertically, and frame i starts i *
// kKnobFrameSize pixels down.
constexpr int kKnobFrames = 50;
// Margin added before truncating a stepped shape value, so a stored 3.3333333 becomes index 1 and
// not 0.
constexpr double kShapeTolerance = 1e-6;
constexpr float kKnobFrameSize = 40.0f;

using ov25::printed;

// Any function of the panel's own code: the dynamic loader names the file it came from.
void panelCodeAnchor() {}

}  // namespace

// Maps the raw page to the index used for uiPages and pageArt. Negative pages become 0. Pages
// 0..18 and 21 map to themselves. 19 and 22 are one page and 20 and 23 are another: the enhanced
// engine shows 19 or 20, the legacy engine shows 22 or 23. Every other value also falls into the
// 20/23 pair, so with the legacy engine page 22 maps to itself and page 19 maps to 22.
int Orvane2Panel::effectivePage() const
{
    const int p = page();
    if (p < 0)
        return 0;
    if (p <= 18 || p == 21)
        return p;
    if (p == 19 || p == 22)
        return enhanced() ? 19 : 22;
    return enhanced() ? 20 : 23;
}

// Paints a full frame in layers, each drawn over the previous one, and always returns MP_OK. The
// render surface, artwork and timer are set up lazily here, so nothing needs to run before the
// first render. Overlay 1 is the preset library, 2 the parameter list and 3 the game. The game is
// painted into the panel only while its own window is not open.
std::int32_t Orvane2Panel::OnRender(GmpiDrawing_API::IMpDeviceContext* drawingContext)
{
    // Counted first, so every render call is counted even when later steps fail.
    ov25::panelRegistry().renderCount.fetch_add(1);
    if (!renderSurface) {
        // Without it the game window cannot open; the next render tries again.
        try {
            renderSurface = std::make_unique<BlockfallRenderSurface>(drawingContext);
        } catch (const std::exception&) {
        }
    }
    ensureArtwork();
    // The flag ensures the timer starts once. lastTick is set just before it, so the first tick
    // measures time from this render.
    if (!timerStarted) {
        timerStarted = true;
        lastTick = std::chrono::steady_clock::now();
        StartTimer(kTimerMilliseconds);
    }
    Graphics g(drawingContext);
    // The backdrop shows wherever the page art is missing or transparent.
    fill(g, kCanvas, colour(palette::backdrop));
    // The art is indexed by effectivePage(), the same index ensureArtwork just loaded.
    const GmpiDrawing::Bitmap& art = pageArt[static_cast<std::size_t>(effectivePage())];
    if (!art.isNull()) {
        const GmpiDrawing::Size size = art.GetSize();
        // The source rectangle is the whole bitmap, so art of any pixel size is stretched to the
        // full canvas.
        g.DrawBitmap(art, kCanvas, Rect(0.0f, 0.0f, size.width, size.height), 1.0f,
                     GmpiDrawing::MP1_BITMAP_INTERPOLATION_MODE::LINEAR);
    }
    // Displays are drawn under the widgets so controls stay on top. The MIDI list and wheel view
    // return at once unless the raw page is 21.
    paintSignals(g);
    paintWidgets(g);
    paintMidiMappings(g);
    paintWheel(g);
    if (overlay != 0) {
        // Black at 64% alpha dims the whole page before the overlay's panel is drawn over it.
        fill(g, kCanvas, Color(0.0f, 0.0f, 0.0f, 0.64f));
        if (overlay == 1)
            paintLibrary(g);
        else if (overlay == 2)
            paintParameters(g);
        else if (overlay == 3 && !(gameWindow && gameWindow->isOpen()))
            paintGame(g);
    }
    return gmpi::MP_OK;
}

// The frame both list overlays share: panel, title, close button and search field.
void Orvane2Panel::paintOverlayFrame(GmpiDrawing::Graphics& g, const char* title, float titleRight,
                                     const char* searchHint)
{
    // The panel is filled and then outlined with the same rectangle, so the frame sits on the
    // fill's edge.
    fill(g, rectOf(ov25::overlayPanel), colour(palette::overlayPanel));
    outline(g, rectOf(ov25::overlayPanel), colour(palette::overlayFrame));
    label(g, title, Rect(152.0f, 186.0f, titleRight, 216.0f), colour(palette::text), true, 13.0f);
    panelButton(g, rectOf(ov25::overlayClose), "\u00D7", false, true, 11.0f);
    // Shows the hint while nothing has been typed; otherwise it shows the search text itself.
    panelButton(g, rectOf(ov25::overlaySearch), searchText.empty() ? std::string(searchHint) : searchText, false, true,
                11.0f);
}

void Orvane2Panel::paintLibrary(GmpiDrawing::Graphics& g)
{
    paintOverlayFrame(g, "PRESET LIBRARY", 600.0f, "Search sounds\u2026");
    // A category button is lit when its name equals the current category string, so at most one of
    // them is lit when the names differ.
    for (int i = 0; i < static_cast<int>(ov25::presetCategories.size()); ++i)
        panelButton(g, rectOf(ov25::categoryButton(i)), ov25::presetCategories[static_cast<std::size_t>(i)],
                    category == ov25::presetCategories[static_cast<std::size_t>(i)], true, 11.0f);

    const int count = static_cast<int>(shownEntries.size());
    // Draws up to libraryRows entries starting at libraryOffset and stops early at the end of
    // shownEntries.
    for (int r = 0; r < ov25::libraryRows && libraryOffset + r < count; ++r) {
        const ov25::LibraryEntry& entry = shownEntries[static_cast<std::size_t>(libraryOffset + r)];
        // Each row's band is a fixed 25 pixels tall. Rows are overlayRowHeight apart, so any
        // larger spacing leaves a gap between bands.
        const float top = ov25::libraryRowArea.top + ov25::overlayRowHeight * static_cast<float>(r);
        const float bottom = top + 25.0f;
        // The row of the preset whose id matches presetId gets a highlight band behind its text.
        if (entry.id == presetId)
            fill(g, Rect(152.0f, top, 872.0f, bottom), colour(palette::currentRow));
        label(g, entry.name, Rect(160.0f, top, 690.0f, bottom), colour(palette::text), true, 11.0f);
        label(g, entry.category, Rect(686.0f, top, 844.0f, bottom), colour(palette::dimText), false, 11.0f);
        // A filled star marks an id held in favourites, and an outline star marks one that is not.
        label(g, favourites.count(entry.id) != 0 ? "\u2605" : "\u2606", Rect(846.0f, top, 869.0f, bottom),
              colour(palette::light), false, 11.0f);
    }
    panelButton(g, rectOf(ov25::librarySave), "SAVE", false, true, 11.0f);
    panelButton(g, rectOf(ov25::libraryImport), "IMPORT", false, true, 11.0f);
    panelButton(g, rectOf(ov25::libraryExport), "EXPORT", false, true, 11.0f);
    panelButton(g, rectOf(ov25::overlayPageUp), "\u2191", false, true, 11.0f);
    panelButton(g, rectOf(ov25::overlayPageDown), "\u2193", false, true, 11.0f);
    // The count is the size of shownEntries, not just the rows visible in this view.
    label(g, std::to_string(count) + " sounds", Rect(462.0f, 750.0f, 720.0f, 780.0f), colour(palette::dimText), false,
          11.0f);
}

void Orvane2Panel::paintParameters(GmpiDrawing::Graphics& g)
{
    paintOverlayFrame(g, "PARAMETERS", 720.0f, "Search parameters\u2026");
    // The matches are recomputed on every paint, so the list follows the search text with no
    // cached state.
    const std::vector<int> rows = parameterMatches();
    const int count = static_cast<int>(rows.size());
    // Clamps and stores the scroll offset. With 30 matches and 20 rows the offset stays in 0..10,
    // and with fewer matches than rows it becomes 0.
    parameterOffset = std::clamp(parameterOffset, 0, std::max(count - ov25::parameterRows, 0));
    label(g, "PARAMETER", Rect(160.0f, 273.0f, 660.0f, 302.0f), colour(palette::dimText), true, 11.0f);
    label(g, "VALUE / RANGE", Rect(666.0f, 273.0f, 864.0f, 302.0f), colour(palette::dimText), false, 11.0f);
    const GmpiDrawing::SolidColorBrush rule = g.CreateSolidColorBrush(colour(palette::overlayRule));
    for (int r = 0; r < ov25::parameterRows && parameterOffset + r < count; ++r) {
        // rows holds control indices, so each one indexes ov25::controls directly.
        const int c = rows[static_cast<std::size_t>(parameterOffset + r)];
        const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(c)];
        const float top = ov25::parameterRowArea.top + ov25::overlayRowHeight * static_cast<float>(r);
        const float bottom = top + 25.0f;
        line(g, 152.0, bottom, 872.0, bottom, rule, 1.0f);
        // Disabled controls are still listed, in the disabled colour.
        label(g, spec.name, Rect(160.0f, top, 650.0f, bottom),
              colour(enabled(c) ? palette::text : palette::disabledText), true, 11.0f);
        // The current value is printed with up to five significant digits and the range limits
        // with four.
        label(g,
              printed("%.5g   [%.4g \u2026 %.4g]", static_cast<double>(rangeValue(c)),
                      static_cast<double>(spec.minimum), static_cast<double>(spec.maximum)),
              Rect(650.0f, top, 864.0f, bottom), colour(palette::dimText), false, 11.0f);
    }
    // learnMode 0 means clicking a row edits its value; any other mode means a click picks the
    // MIDI learn target.
    label(g, learnMode == 0 ? "Select a value to edit" : "Select a parameter for MIDI assignment",
          Rect(152.0f, 750.0f, 700.0f, 780.0f), colour(palette::dimText), true, 11.0f);
    panelButton(g, rectOf(ov25::overlayPageUp), "\u2191", false, true, 11.0f);
    panelButton(g, rectOf(ov25::overlayPageDown), "\u2193", false, true, 11.0f);
}

// Builds a new Arial text format at weight 400 on every call. The text is left-aligned or centred
// across the rectangle, always centred vertically, and never wrapped, so long text runs past the
// rectangle instead of breaking.
void Orvane2Panel::label(GmpiDrawing::Graphics& g, const std::string& text, const GmpiDrawing::Rect& rect,
                         const GmpiDrawing::Color& c, bool leftAligned, float size)
{
    GmpiDrawing::TextFormat format = g.GetFactory().CreateTextFormat(size, "Arial", 400);
    format.SetTextAlignment(leftAligned ? GmpiDrawing::MP1_TEXT_ALIGNMENT::LEADING
                                        : GmpiDrawing::MP1_TEXT_ALIGNMENT::CENTER);
    format.SetParagraphAlignment(GmpiDrawing::MP1_PARAGRAPH_ALIGNMENT::CENTER);
    format.SetWordWrapping(GmpiDrawing::MP1_WORD_WRAPPING::NO_WRAP);
    g.DrawTextU(text, format, rect, g.CreateSolidColorBrush(c));
}

// Draws a filled, outlined button and fits its text to the width less an 8-pixel margin. The font
// never grows beyond size. For a size of 11, text measuring 120 wide and a button 100 wide, the
// text is drawn at 11 * 92 / 120, about 8.4. A disabled button uses the disabled ink even when it
// is active.
void Orvane2Panel::panelButton(GmpiDrawing::Graphics& g, const GmpiDrawing::Rect& rect, const std::string& text,
                               bool active, bool isEnabled, float size)
{
    fill(g, rect, colour(active ? palette::light : palette::buttonFace));
    // The half-pixel inset places a 1-pixel outline on whole pixels just inside the rectangle.
    outline(g, Rect(rect.left + 0.5f, rect.top + 0.5f, rect.right - 0.5f, rect.bottom - 0.5f), colour(palette::edge));
    const GmpiDrawing::TextFormat measure = g.GetFactory().CreateTextFormat(size, "Arial", 400);
    const float textWidth = measure.GetTextExtentU(text).width;
    // The max calls keep the ratio finite for empty text or a button narrower than its margin.
    const float drawn = std::min(size, size * std::max(rect.getWidth() - 8.0f, 1.0f) / std::max(textWidth, 1.0f));
    const palette::Rgb ink = !isEnabled ? palette::disabledText : active ? palette::activeText : palette::text;
    label(g, text, rect, colour(ink), false, drawn);
}

// Paints the widgets of the effective page in table order. Each widget's look comes from its kind
// and action, reading the control it is bound to. A learn-mode frame goes on top of each widget,
// and the status line, engine badge, blend pad and output needles follow.
void Orvane2Panel::paintWidgets(GmpiDrawing::Graphics& g)
{
    const int p = effectivePage();
    const ov25::UiPage& pageRecord = ov25::uiPages[static_cast<std::size_t>(p)];
    const bool enhancedEngine = enhanced();

    for (int i = pageRecord.widgetFirst; i < pageRecord.widgetFirst + pageRecord.widgetCount; ++i) {
        const ov25::UiWidget& w = ov25::uiWidgets[static_cast<std::size_t>(i)];
        // c may be negative for widgets without a control, which is why the later steps test c >=
        // 0.
        const int c = parameter(w);
        const bool on = enabled(c);
        const float v = normalized(c);
        const Rect rect = rectOf(w.rect);
        // Every kind but header marks gets a learn frame by default; the delay-time and hold
        // selectors turn it off below.
        bool learnFrame = w.kind != ov25::uiHeaderMark;

        switch (w.kind) {
        case ov25::uiKnob:
            if (!knobArt.isNull()) {
                // The frame is taken from the normalised value: 0.5 gives frame 25, which starts
                // 1000 pixels down the strip. Disabled knobs draw at 40% opacity.
                const float top = kKnobFrameSize * static_cast<float>(frameOf(v, kKnobFrames));
                g.DrawBitmap(knobArt, rectOf(w.inner), Rect(0.0f, top, kKnobFrameSize, top + kKnobFrameSize),
                             on ? 1.0f : 0.4f, GmpiDrawing::MP1_BITMAP_INTERPOLATION_MODE::LINEAR);
            }
            label(g, format(c, w.label), rectOf(w.value), colour(on ? palette::text : palette::disabledText), false,
                  11.0f);
            break;
        case ov25::uiAmountSlider: {
            // The track starts 37 pixels in, leaving room for the Amount text on the left, and the
            // thumb sits at fraction v along it.
            const float cy = (w.rect.top + w.rect.bottom) * 0.5f;
            const float x0 = w.rect.left + 37.0f;
            const float x1 = w.rect.right - 5.0f;
            line(g, x0, cy, x1, cy, g.CreateSolidColorBrush(colour(palette::edge)), 4.0f);
            g.FillEllipse(Point(x0 + v * (x1 - x0), cy), 6.0f, 6.0f, g.CreateSolidColorBrush(colour(palette::light)));
            label(g, format(c, "Amount"), Rect(w.rect.left, w.rect.top, w.rect.left + 33.0f, w.rect.bottom),
                  colour(palette::text), false, 11.0f);
            break;
        }
        case ov25::uiSelector: {
            // With no bound control the id is 0, which matches none of the special cases, so the
            // option path is taken.
            const int id = c >= 0 ? ov25::controls[static_cast<std::size_t>(c)].id : 0;
            // The two delay times show their formatted value as a plain button, with no drop-down
            // mark and no learn frame.
            if (id == ov25::delayLeftMsControlId || id == ov25::delayRightMsControlId) {
                panelButton(g, rect, format(c, "Time"), false, on, 11.0f);
                learnFrame = false;
                break;
            }
            if (id == ov25::compHoldControlId) {
                panelButton(g, rect, "HOLD " + format(c, "Hold"), false, on, 10.0f);
                learnFrame = false;
                break;
            }
            // Shows the label of the option nearest the current value; a negative result gives a
            // blank button.
            const int option = ov25::nearestOption(w, rangeValue(c));
            panelButton(g, rect, option >= 0 ? ov25::uiOptions[static_cast<std::size_t>(option)].label : "", false, on,
                        11.0f);
            // The drop-down mark sits in the last 17 pixels of the selector.
            label(g, "\u2304", Rect(w.rect.right - 17.0f, w.rect.top, w.rect.right - 2.0f, w.rect.bottom),
                  colour(palette::dimText), false, 11.0f);
            break;
        }
        case ov25::uiLamp:
            // A lamp is lit once its normalised value exceeds 0.005, the same threshold toggles
            // use.
            fill(g, rectOf(w.inner), colour(v > 0.005f ? palette::lampOn : palette::lampOff));
            outline(g, rectOf(w.inner), colour(palette::edge));
            break;
        case ov25::uiHeaderMark: break;
        default: {
            bool active = false;
            std::string text = w.label;
            switch (w.action) {
            case ov25::uiToggle: active = v > 0.005f; break;
            // The engine switch is lit while the legacy engine is active.
            case ov25::uiEngineSwitch: active = !enhancedEngine; break;
            case ov25::uiSetValue:
                // With the enhanced engine, the button whose argument is within 0.1 of the
                // control's value is lit. With the legacy engine, only the button with argument 0
                // is lit.
                active =
                    enhancedEngine ? std::fabs(rangeValue(c) - static_cast<float>(w.argument)) < 0.1f : w.argument == 0;
                break;
            case ov25::uiGoToPage:
                // Tabs compare against the effective page. A tab with argument 1..13 covers four
                // pages, so a tab with argument 5 is lit on pages 5 to 8. Tabs 19 and 20 are lit
                // on either engine's version of their page.
                if (w.kind == ov25::uiTab) {
                    const int a = w.argument;
                    if (a == 0)
                        active = p == 0;
                    else if (a >= 1 && a <= 13)
                        active = a <= p && p < a + 4;
                    else if (a == 19)
                        active = p == 19 || p == 22;
                    else if (a == 20)
                        active = p == 20 || p == 23;
                    else
                        active = p == a;
                }
                break;
            // Uses the raw page: pages 1..16 come in groups of four, and (page - 1) % 4 picks the
            // lit target, so page 6 lights target 1.
            case ov25::uiModTarget: active = page() >= 1 && page() <= 16 && w.argument == (page() - 1) % 4; break;
            case ov25::uiFavourite:
                active = favouritePin.getValue();
                text = active ? "\u2605" : "\u2606";
                break;
            case ov25::uiLearn: active = learnMode == 1; break;
            case ov25::uiUnlearn: active = learnMode == 2; break;
            case ov25::uiPresetName:
                // An empty preset name shows as INIT, and an edited preset gets " *" appended.
                text = presetNamePin.getValue().empty() ? "INIT" : presetNamePin.getValue();
                if (editedPin.getValue())
                    text += " *";
                break;
            default: break;
            }
            // Power switches replace their label with ON or OFF, following the state worked out
            // above.
            if (w.kind == ov25::uiPowerSwitch)
                text = active ? "ON" : "OFF";
            // Page tabs are drawn flat with a 2-pixel underline when active, not as buttons, so
            // they never show the disabled ink.
            if (w.kind == ov25::uiTab && w.action == ov25::uiGoToPage) {
                fill(g, rect, colour(palette::buttonFace));
                label(g, text, rect, colour(active ? palette::text : palette::dimText), false, 11.0f);
                if (active)
                    line(g, w.rect.left, w.rect.bottom - 1.0f, w.rect.right, w.rect.bottom - 1.0f,
                         g.CreateSolidColorBrush(colour(palette::light)), 2.0f);
            } else
                panelButton(g, rect, text, active, on, 11.0f);
            break;
        }
        }

        // Frames appear only in learn mode, on enabled widgets that have a control. The current
        // target gets a 2-pixel light outline; other widgets get a 1-pixel outline coloured by
        // whether a MIDI assignment exists.
        if (learnFrame && learnMode != 0 && c >= 0 && on) {
            Rect frame = rect;
            // Knob and lamp frames hug the inner graphic, grown 6 pixels sideways and 3 pixels
            // (knobs) or 4 pixels (lamps) vertically, rather than the full widget rectangle.
            if ((w.kind == ov25::uiLamp || w.kind == ov25::uiKnob) && w.inner.right > w.inner.left) {
                const float grow = w.kind == ov25::uiLamp ? 4.0f : 3.0f;
                frame = Rect(w.inner.left - 6.0f, w.inner.top - grow, w.inner.right + 6.0f, w.inner.bottom + grow);
            }
            if (c == learnTarget)
                outline(g, frame, colour(palette::light), 2.0f);
            else
                outline(g, frame, colour(assigned(c) ? palette::assigned : palette::unassigned), 1.0f);
        }
    }

    // Status line and engine badge.
    if (guardPin.getValue() != 0)
        label(g, "Signal recovering \u00B7 lower resonance", rectOf(pageRecord.status), colour(palette::guardText),
              true, 11.0f);
    else
        label(g, !statusText.empty() ? statusText : std::string("Orvane2+ \u00B7 ") + pageRecord.title,
              rectOf(pageRecord.status), colour(palette::dimText), true, 11.0f);
    // The badge text depends only on the engine, not on the page.
    label(g, enhancedEngine ? "2.5 / ANALOG" : "2.5 / LEGACY", rectOf(pageRecord.badge), colour(palette::dimText),
          false, 11.0f);

    // Blend pad.
    const ov25::UiRect& pad = pageRecord.xy;
    // A page has a blend pad only when its xy rectangle has positive width.
    if (pad.right > pad.left) {
        fill(g, rectOf(pad), colour(palette::screen));
        // The pad's square area is inset 14 pixels sideways and 22 vertically to leave room for
        // the corner labels. The circle's radius is 0.42 of its shorter side.
        const Rect q(pad.left + 14.0f, pad.top + 22.0f, pad.right - 14.0f, pad.bottom - 22.0f);
        const float s = std::min(q.getWidth(), q.getHeight());
        const float cx = (q.left + q.right) * 0.5f;
        const float cy = (q.top + q.bottom) * 0.5f;
        const GmpiDrawing::SolidColorBrush frame = g.CreateSolidColorBrush(colour(palette::padFrame));
        g.DrawRectangle(q, frame, 1.0f);
        line(g, cx, q.top, cx, q.bottom, frame, 1.0f);
        line(g, q.left, cy, q.right, cy, frame, 1.0f);
        g.DrawEllipse(Point(cx, cy), 0.42f * s, 0.42f * s, frame, 1.0f);
        const Color dim = colour(palette::dimText);
        label(g, "OSC 1", Rect(q.left, pad.top, q.left + 60.0f, q.top - 2.0f), dim, true, 10.0f);
        label(g, "OSC 2", Rect(q.right - 60.0f, pad.top, q.right, q.top - 2.0f), dim, false, 10.0f);
        label(g, "OSC 3", Rect(q.left, q.bottom + 2.0f, q.left + 60.0f, pad.bottom), dim, true, 10.0f);
        label(g, "OSC 4", Rect(q.right - 60.0f, q.bottom + 2.0f, q.right, pad.bottom), dim, false, 10.0f);

        // Blend X and Y are percentages turned into fractions. The dot is clamped into
        // vectorTravel, which lies 5 pixels inside the drawn square.
        const double x = rangeValue(controlOfId(ov25::blendXControlId)) / 100.0;
        const double y = rangeValue(controlOfId(ov25::blendYControlId)) / 100.0;
        const Rect travel = vectorTravel();
        g.FillEllipse(Point(static_cast<float>(travel.left + std::clamp(x, 0.0, 1.0) * travel.getWidth()),
                            static_cast<float>(travel.top + std::clamp(y, 0.0, 1.0) * travel.getHeight())),
                      4.0f, 4.0f, g.CreateSolidColorBrush(colour(palette::light)));
        // Bilinear corner weights. X 0.25 and Y 0.5 give OSC 1 37.5%, OSC 2 12.5%, OSC 3 37.5% and
        // OSC 4 12.5%, which sum to one.
        const double weights[4] = {(1.0 - x) * (1.0 - y), x * (1.0 - y), (1.0 - x) * y, x * y};
        for (int i = 0; i < 4; ++i) {
            const float left = 520.0f + 119.0f * static_cast<float>(i);
            // Adding 0.0 turns a negative zero from std::round into positive zero, so the label
            // can never read -0%.
            label(g, printed("OSC %d \u00B7 %.0f%%", i + 1, std::round(100.0 * weights[i]) + 0.0),
                  Rect(left, pad.bottom + 25.0f, left + 119.0f, pad.bottom + 43.0f), dim, false, 11.0f);
        }
    }

    // Output level needles: -48 dB .. +6 dB over 120 degrees.
    const GmpiDrawing::SolidColorBrush needle = g.CreateSolidColorBrush(colour(palette::needle));
    // A level is floored at 0.0001 (-80 dB) so the logarithm stays finite. The range -48..+6 dB
    // maps to t 0..1 and then to angles -150..-30 degrees. With y growing downward, -90 points
    // straight up. A level of 1.0 (0 dB) gives t 0.889, about -43 degrees.
    const float levels[2] = {levelLeftPin.getValue(), levelRightPin.getValue()};
    const double pivots[2] = {871.0, 963.0};
    for (int k = 0; k < 2; ++k) {
        const double level = levels[k] > 0.0001f ? static_cast<double>(levels[k]) : 0.0001;
        const double t = (20.0 * std::log10(level) + 48.0) / 54.0;
        const double degrees = t < 0.0 ? -150.0 : std::min(t, 1.0) * 120.0 - 150.0;
        const double radians = degrees * kPi / 180.0;
        // Each needle is 30 pixels long from its pivot at y 89: the left channel pivots at x 871
        // and the right at 963.
        line(g, pivots[k], 89.0, pivots[k] + 30.0 * std::cos(radians), 89.0 + 30.0 * std::sin(radians), needle, 1.0f);
    }
}

// Draws each display of the effective page on a dark screen with a quarter grid. Its title and
// kind pick an envelope, a filter response or a periodic shape, each read from its controls. After
// the displays come the unison marks on the raw page 18 and the drifting ambient waves under the
// lowest widget.
void Orvane2Panel::paintSignals(GmpiDrawing::Graphics& g)
{
    const int p = effectivePage();
    const ov25::UiPage& pageRecord = ov25::uiPages[static_cast<std::size_t>(p)];
    const GmpiDrawing::SolidColorBrush lightBrush = g.CreateSolidColorBrush(colour(palette::light));
    const GmpiDrawing::SolidColorBrush gridBrush = g.CreateSolidColorBrush(colour(palette::grid));

    for (int k = 0; k < pageRecord.displayCount; ++k) {
        const ov25::UiWave& display = ov25::uiWaves[static_cast<std::size_t>(pageRecord.displayFirst + k)];
        const double l = display.rect.left, t = display.rect.top, r = display.rect.right, b = display.rect.bottom;
        const double w = r - l, h = b - t;
        fill(g, rectOf(display.rect), colour(palette::screen));
        // Three vertical lines mark the quarters and one horizontal line marks the centre.
        for (int j = 1; j <= 3; ++j)
            line(g, l + w * j / 4.0, t, l + w * j / 4.0, b, gridBrush, 0.5f);
        line(g, l, (t + b) * 0.5, r, (t + b) * 0.5, gridBrush, 0.5f);

        const int n = displayOscillator(display.title);
        // The oscillator index is 0..3 and is read only when n > 0; global displays use their own
        // control ids.
        const std::size_t osc = static_cast<std::size_t>(n > 0 ? n - 1 : 0);
        const bool envelope = std::strcmp(display.kind, "envelope") == 0;
        const bool response =
            std::strcmp(display.title, "GLOBAL FILTER") == 0 || std::strcmp(display.kind, "filter-response") == 0;
        if (envelope) {
            ov25::EnvelopeControlIds ids{};
            if (n > 0) {
                // Position 2 is the amplitude envelope and 3 the filter's; beyond
                // those, odd positions show the amplitude and even the filter.
                const bool ampEnvelope = k == 2 || (k != 3 && k % 2 == 1);
                ids = (ampEnvelope ? ov25::ampEnvelopeControlIds : ov25::filterEnvelopeControlIds)[osc];
            } else if (std::strcmp(display.title, "GLOBAL PITCH ENVELOPE") == 0)
                ids = ov25::globalPitchEnvelopeControlIds;
            else if (std::strcmp(display.title, "GLOBAL FILTER ENVELOPE") == 0)
                ids = ov25::globalFilterEnvelopeControlIds;
            else
                ids = ov25::globalAmpEnvelopeControlIds;
            // Times come from envelopeSeconds, so a value of 5 is 0.1 s. Sustain is stored as
            // 0..10 and drawn as 0..1 of the height.
            const double attack = envelopeSeconds(rangeValue(controlOfId(ids[0])));
            const double decay = envelopeSeconds(rangeValue(controlOfId(ids[1])));
            const double sustain = std::clamp(rangeValue(controlOfId(ids[2])) * 0.1, 0.0, 1.0);
            const double release = envelopeSeconds(rangeValue(controlOfId(ids[3])));
            // The fixed 0.3 s keeps a visible sustain plateau. With attack, decay and release all
            // 0.1 s the total is 0.6, so the attack ends at 1/6 of the width, the decay at 1/3 and
            // the release starts at 5/6.
            const double total = attack + decay + release + 0.3;
            const double x0 = l + 10.0, width = w - 20.0, yb = b - 6.0, height = h - 12.0;
            const double xA = x0 + width * attack / total;
            const double xD = x0 + width * (attack + decay) / total;
            // The release is laid out back from the right edge, so the plateau is the space left
            // between decay and release.
            const double xR = (r - 10.0) - width * release / total;
            const double yS = yb - sustain * height;
            line(g, x0, yb, xA, t + 6.0, lightBrush, 1.25f);
            line(g, xA, t + 6.0, xD, yS, lightBrush, 1.25f);
            line(g, xD, yS, xR, yS, lightBrush, 1.25f);
            line(g, xR, yS, r - 10.0, yb, lightBrush, 1.25f);
        } else if (response) {
            const double cutoff =
                rangeValue(controlOfId(n > 0 ? ov25::filterCutoffControlIds[osc] : ov25::globalFilterCutoffControlId));
            const double resonance = rangeValue(controlOfId(n > 0 ? ov25::filterResonanceControlIds[osc]
                                                                  : ov25::globalFilterResonanceControlId))
                                     / (n > 0 ? 10.0 : 20.0);
            // The cutoff control counts octaves with 5 at 440 Hz: a cutoff of 6 gives 880 Hz. The
            // result is never below 15 Hz.
            const double fc = std::max(440.0 * std::pow(2.0, cutoff - 5.0), 15.0);
            // Oscillator resonance is read over 10 and global resonance over 20, both clamped to
            // 0..1, so the resonant peak is at most 11.
            const double peak = 11.0 * std::clamp(resonance, 0.0, 1.0);
            double px = 0.0, py = 0.0;
            for (int i = 0; i <= 180; ++i) {
                const double u = i / 180.0;
                // 181 points sweep 20 Hz to 20 kHz logarithmically; q is each frequency's ratio to
                // the cutoff.
                const double q = 20.0 * std::pow(1000.0, u) / fc;
                const double bump = std::log2(q) / 0.38;
                // The curve is an 8-unit base, minus a Gaussian resonance dip centred on the
                // cutoff, plus a steep rise above it. It is scaled by 1/60 and clamped, and a
                // larger level is drawn lower. At the cutoff, with peak 11, the level is about (8
                // - 11 + 3)/60, roughly 0: the top of the screen.
                const double level = std::clamp(
                    (8.0 - peak * std::exp(-bump * bump) + 10.0 * std::log10(std::pow(q, 8.0) + 1.0)) / 60.0, 0.0, 1.0);
                const double x = l + 8.0 + (w - 16.0) * u;
                const double y = t + 10.0 + (h - 15.0) * level;
                if (i > 0)
                    line(g, px, py, x, y, lightBrush, 1.25f);
                px = x;
                py = y;
            }
        } else {
            // Global displays show the pitch LFO shape when titled GLOBAL PITCH LFO and the global
            // cutoff LFO shape otherwise. Oscillator displays show the oscillator shape.
            // Modulation displays pick their LFO by the page subtitle, and any subtitle other than
            // the three named falls to pan.
            int shapeId = ov25::globalLfoCutoffControlId;
            const bool modulation = std::strstr(display.title, "MODULATION") != nullptr;
            if (n == 0)
                shapeId = std::strcmp(display.title, "GLOBAL PITCH LFO") == 0 ? ov25::globalLfoPitchShapeControlId
                                                                              : ov25::globalLfoCutoffControlId;
            else if (!modulation)
                shapeId = ov25::shapeOscControlIds[osc];
            else {
                const char* target = pageRecord.subtitle;
                if (std::strcmp(target, "Pitch") == 0)
                    shapeId = ov25::lfoPitchShapeControlIds[osc];
                else if (std::strcmp(target, "Cutoff") == 0)
                    shapeId = ov25::lfoCutoffShapeControlIds[osc];
                else if (std::strcmp(target, "Resonance") == 0)
                    shapeId = ov25::lfoResonanceShapeControlIds[osc];
                else
                    shapeId = ov25::lfoPanShapeControlIds[osc];
            }
            // value x 0.3, truncated; the stepped shape values (3.3333333 and
            // 6.6666665 as stored) land a hair below their whole number, so
            // a millionth is allowed before truncating.
            const int shape = static_cast<int>(
                std::clamp(std::trunc(rangeValue(controlOfId(shapeId)) * 0.3 + kShapeTolerance), 0.0, 3.0));
            double px = 0.0, py = 0.0;
            // 211 points draw 3.5 cycles across the width. Index 0 is sine, 1 saw, 2 pulse and 3
            // triangle. The peak swing is 0.34 of the height either side of centre, with positive
            // samples drawn higher.
            for (int i = 0; i <= 210; ++i) {
                const double x = l + w * i / 210.0;
                const double cycles = 3.5 * i / 210.0;
                const double phase = cycles - std::floor(cycles);
                double sample = 0.0;
                switch (shape) {
                case 0: sample = std::sin(2.0 * kPi * phase); break;
                case 1: sample = 2.0 * phase - 1.0; break;
                case 2: sample = phase < 0.5 ? 1.0 : -1.0; break;
                default: sample = 1.0 - 4.0 * std::fabs(phase - 0.5); break;
                }
                const double y = t + (0.5 - 0.34 * sample) * h;
                if (i > 0)
                    line(g, px, py, x, y, lightBrush, 1.25f);
                px = x;
                py = y;
            }
            // Oscillator shape displays get a caption strip 2 to 19 pixels below them, naming the
            // shape and its number out of four.
            if (n > 0 && !modulation) {
                static constexpr const char* shapeNames[4] = {"SINE", "SAW", "PULSE", "TRIANGLE"};
                const Rect strip(static_cast<float>(l), static_cast<float>(b + 2.0), static_cast<float>(r),
                                 static_cast<float>(b + 19.0));
                fill(g, strip, colour(palette::captionStrip));
                label(g, shapeNames[shape], Rect(strip.left, strip.top, strip.left + 90.0f, strip.bottom),
                      colour(palette::dimText), true, 10.5f);
                label(g, printed("SHAPE %d/4", shape + 1),
                      Rect(strip.right - 100.0f, strip.top, strip.right, strip.bottom), colour(palette::dimText), false,
                      10.5f);
            }
        }
    }

    // Unison marks of the MOTION page.
    if (page() == 18) {
        // Uses the raw page. Voices are truncated and clamped to 1..4, and spread is a percentage.
        // Three voices with 50 spread give marks at x 188, 268 and 348, around the centre at 268.
        const int voices =
            static_cast<int>(std::clamp(std::trunc(rangeValue(controlOfId(ov25::stackVoicesControlId))), 1.0f, 4.0f));
        const double spread = rangeValue(controlOfId(ov25::stackSpreadControlId)) / 100.0;
        for (int j = 0; j < voices; ++j) {
            const double x = voices == 1 ? 268.0 : 268.0 + spread * (2.0 * j / (voices - 1) - 1.0) * 160.0;
            line(g, x, 309.0, x, 324.0, lightBrush, 1.4f);
        }
    }

    // Ambient waves under the lowest widget of the page.
    if (page() > 0) {
        // y0 becomes the lowest bottom edge of any widget lying wholly between 150 and 856, or 150
        // if there is none, plus a 12-pixel gap.
        float y0 = 150.0f;
        for (int i = pageRecord.widgetFirst; i < pageRecord.widgetFirst + pageRecord.widgetCount; ++i) {
            const ov25::UiRect& r = ov25::uiWidgets[static_cast<std::size_t>(i)].rect;
            if (r.top > 150.0f && r.bottom < 856.0f)
                y0 = std::max(y0, r.bottom);
        }
        y0 += 12.0f;
        // Waves are skipped when the gap below the widgets is too small. Their height is up to 70
        // pixels but never past 850.
        if (y0 < 827.0f) {
            // The phase advances with clock only when client-area animation is allowed; otherwise
            // the waves are static.
            const double phase = ov25::nativeClientAreaAnimationsAllowed() ? 0.12 * clock : 0.0;
            const double height = std::min(850.0 - y0, 70.0);
            const double cy = y0 + height / 2.0;
            // Seven strokes, with alpha rising from 8/255 to 20/255 and each offset slightly in
            // phase. The sin(pi i / 160) envelope pins both ends to the centre line.
            for (int k = 0; k < 7; ++k) {
                const GmpiDrawing::SolidColorBrush brush =
                    g.CreateSolidColorBrush(colour(palette::ambient, static_cast<float>(8 + 2 * k) / 255.0f));
                double px = 0.0, py = 0.0;
                for (int i = 0; i <= 160; ++i) {
                    const double x = 19.0 + 986.0 * i / 160.0;
                    const double y = cy
                                     + std::sin(kPi * i / 160.0) * std::sin(phase + 2.0 * kPi * i / 160.0 + 0.12 * k)
                                           * 0.24 * height;
                    if (i > 0)
                        line(g, px, py, x, y, brush, 0.7f);
                    px = x;
                    py = y;
                }
            }
        }
    }
}

// Returns the index of each control that has a MIDI assignment, in ascending order, built fresh on
// every call.
std::vector<int> Orvane2Panel::midiMappings() const
{
    std::vector<int> rows;
    for (int c = 0; c < kControls; ++c)
        if (assigned(c))
            rows.push_back(c);
    return rows;
}

// Four controls get fixed display names, and every other control uses its table name. An index
// that controlAt rejects gives an empty string.
std::string Orvane2Panel::midiName(int c) const
{
    const ov25::ControlSpec* spec = ov25::controlAt(c);
    if (spec == nullptr)
        return {};
    switch (spec->id) {
    case ov25::globalFilterCutoffControlId: return "Global filter cutoff";
    case ov25::masterLevelControlId: return "Main level";
    case ov25::globalFilterResonanceControlId: return "Global filter resonance";
    case ov25::outputTrimControlId: return "Output trim";
    default: return spec->name;
    }
}

// Draws the MIDI assignment rows on raw page 21, or a hint when there are none. The scroll offset
// is clamped and stored first.
void Orvane2Panel::paintMidiMappings(GmpiDrawing::Graphics& g)
{
    if (page() != 21)
        return;
    const std::vector<int> rows = midiMappings();
    const int count = static_cast<int>(rows.size());
    // The offset stays in 0..count - 3, and is 0 when there are at most three assignments: with 10
    // assignments the largest offset is 7.
    midiListOffset = midiListOffset < 0 ? 0 : std::min(midiListOffset, std::max(count, 3) - 3);
    fill(g, rectOf(ov25::midiList), colour(palette::list));
    if (count == 0) {
        label(g, "No MIDI assignments \u00B7 choose LEARN, select a control, then move your MIDI controller",
              Rect(34.0f, 210.0f, 988.0f, 307.0f), colour(palette::dimText), true, 11.0f);
        return;
    }
    const GmpiDrawing::SolidColorBrush rule = g.CreateSolidColorBrush(colour(palette::listRule));
    for (int i = 0; i < ov25::midiListRows && midiListOffset + i < count; ++i) {
        const int row = rows[static_cast<std::size_t>(midiListOffset + i)];
        // The stored code packs the channel and the controller number: a code of 300 is channel
        // 300 / 128 + 1 = 3 and CC 300 % 128 = 44.
        const int code = midiPins[static_cast<std::size_t>(row)].getValue();
        const float y0 = ov25::midiList.top + ov25::midiListRowHeight * static_cast<float>(i);
        const float y1 = y0 + 38.0f;
        label(g, midiName(row), Rect(34.0f, y0, 690.0f, y1), colour(palette::text), true, 11.0f);
        label(g, printed("Channel %d \u00B7 CC %d", code / 128 + 1, code % 128), Rect(750.0f, y0, 986.0f, y1),
              colour(palette::dimText), false, 11.0f);
        line(g, 20.0, y1, 1004.0, y1, rule, 1.0f);
    }
}

// On raw page 21 this draws the two tabs. On the learn tab it also draws the scroll hint. On the
// wheel tab it draws the textured view with the wheel position, six destination cards, the
// performance LFO and the response settings. Its controls are drawn as disabled while the legacy
// engine is active.
void Orvane2Panel::paintWheel(GmpiDrawing::Graphics& g)
{
    if (page() != 21)
        return;
    fill(g, rectOf(ov25::midiHeaderStrip), colour(palette::strip));
    panelButton(g, rectOf(ov25::midiLearnTab), "MIDI LEARN", !wheelTabShown, true, 11.0f);
    panelButton(g, rectOf(ov25::modWheelTab), "MOD WHEEL", wheelTabShown, true, 11.0f);
    if (!wheelTabShown) {
        // The list's scroll hint sits in the header strip, right of the tabs.
        const int count = static_cast<int>(midiMappings().size());
        // Shown only when there are more assignments than listed rows: an offset of 4 with 10
        // assignments reads "5–7 / 10".
        if (count > ov25::midiListRows)
            label(g,
                  printed("%d\u2013%d / %d \u00B7 scroll", midiListOffset + 1, std::min(midiListOffset + 3, count),
                          count),
                  rectOf(ov25::midiListHint), colour(palette::dimText), false, 11.0f);
        return;
    }

    const Rect area = rectOf(ov25::wheelArea);
    // Loaded on the first paint of the wheel tab. Since no flag is set, the load is tried again on
    // each paint while it stays null.
    if (wheelArt.isNull())
        wheelArt = nativeImage("performance-texture.png");
    if (!wheelArt.isNull()) {
        const GmpiDrawing::Size size = wheelArt.GetSize();
        // The texture is treated as covering the whole canvas, so the source rectangle is the
        // wheel area scaled by the texture-to-canvas ratio; a texture twice the canvas size gives
        // a source twice the area's coordinates.
        const float sx = size.width / kCanvasWidth;
        const float sy = size.height / kCanvasHeight;
        g.DrawBitmap(wheelArt, area, Rect(area.left * sx, area.top * sy, area.right * sx, area.bottom * sy), 1.0f,
                     GmpiDrawing::MP1_BITMAP_INTERPOLATION_MODE::LINEAR);
    } else
        fill(g, area, colour(palette::noTexture));
    // The sheen runs diagonally across the wheel area, from a faint warm tint to clear and then to
    // a faint dark tint.
    const GmpiDrawing::LinearGradientBrush sheen =
        g.CreateLinearGradientBrush({GmpiDrawing::GradientStop(0.0f, Color::FromBytes(230, 211, 170, 22.0f / 255.0f)),
                                     GmpiDrawing::GradientStop(0.38f, Color(1.0f, 1.0f, 1.0f, 8.0f / 255.0f)),
                                     GmpiDrawing::GradientStop(0.64f, Color(1.0f, 1.0f, 1.0f, 0.0f)),
                                     GmpiDrawing::GradientStop(1.0f, Color(0.0f, 0.0f, 0.0f, 8.0f / 255.0f))},
                                    Point(area.left, area.top), Point(area.right, area.bottom));
    g.FillRectangle(area, sheen);

    const bool enhancedEngine = enhanced();
    const Color frameColour = colour(palette::cardFrame);
    fill(g, Rect(20.0f, 194.0f, 1004.0f, 240.0f), colour(palette::strip));
    outline(g, Rect(20.5f, 194.5f, 1003.5f, 239.5f), frameColour);
    label(g, "MOD WHEEL / CC 1", Rect(32.0f, 201.0f, 214.0f, 231.0f), colour(palette::text), true, 11.0f);
    label(g, std::to_string(modWheel) + " / 127", Rect(692.0f, 201.0f, 798.0f, 231.0f), colour(palette::light), false,
          11.0f);
    line(g, 232.0, 217.0, 666.0, 217.0, g.CreateSolidColorBrush(frameColour), 3.0f);
    // The wheel value 0..127 maps onto the 434-pixel track starting at x 232, so 64 puts the dot
    // at about x 450.7.
    g.FillEllipse(Point(232.0f + static_cast<float>(modWheel * 434) / 127.0f, 217.0f), 5.0f, 5.0f,
                  g.CreateSolidColorBrush(colour(palette::light)));
    // The lock is lit above 0.5, and drawn as disabled while the legacy engine is active.
    panelButton(g, rectOf(ov25::wheelGlobalLock), "GLOBAL LOCK", valueOfId(ov25::wheelGlobalLockControlId) > 0.5f,
                enhancedEngine, 11.0f);

    for (int k = 0; k < 6; ++k) {
        const Rect card = rectOf(ov25::wheelCard(k));
        const float x = card.left, y = card.top;
        fill(g, card, Color(0.0f, 0.0f, 0.0f, 0.06f));
        outline(g, card, frameColour);
        // Each card's on flag and depth control ids are kDaxelControlIdBase plus the card's entry
        // in the panel tables.
        const bool on = valueOfId(ov25::kDaxelControlIdBase + ov25::panelWheelOns[static_cast<std::size_t>(k)]) > 0.5f;
        panelButton(g, rectOf(ov25::wheelCardButton(k)), ov25::wheelDestinationNames[static_cast<std::size_t>(k)], on,
                    enhancedEngine, 11.0f);
        label(g, ov25::wheelRouteTexts[static_cast<std::size_t>(k)], Rect(x + 14.0f, y + 62.0f, x + 366.0f, y + 90.0f),
              colour(palette::dimText), true, 10.0f);
        const int depth = controlOfId(ov25::kDaxelControlIdBase + ov25::panelWheelDepths[static_cast<std::size_t>(k)]);
        if (!knobArt.isNull()) {
            // Depth knobs use the same frame mapping as page knobs, dimmed to 45% unless the card
            // is on and the enhanced engine is active.
            const float top = kKnobFrameSize * static_cast<float>(frameOf(normalized(depth), kKnobFrames));
            g.DrawBitmap(knobArt, Rect(x + 395.0f, y + 53.0f, x + 441.0f, y + 99.0f),
                         Rect(0.0f, top, kKnobFrameSize, top + kKnobFrameSize), on && enhancedEngine ? 1.0f : 0.45f,
                         GmpiDrawing::MP1_BITMAP_INTERPOLATION_MODE::LINEAR);
        }
        // The sign is always printed. The first card reads in cents and the others in percent.
        label(g, printed("%+.0f %s", static_cast<double>(rangeValue(depth)), k == 0 ? "ct" : "%"),
              Rect(x + 365.0f, y + 16.0f, x + 471.0f, y + 43.0f), colour(palette::text), false, 11.0f);
    }

    outline(g, Rect(20.0f, 732.0f, 506.0f, 804.0f), frameColour);
    outline(g, Rect(518.0f, 732.0f, 1004.0f, 804.0f), frameColour);
    panelButton(g, rectOf(ov25::wheelLfoRate),
                printed("LFO RATE   %.1f Hz", static_cast<double>(valueOfId(ov25::performanceLfoRateControlId))), false,
                enhancedEngine, 11.0f);
    panelButton(g, rectOf(ov25::wheelLfoShape),
                valueOfId(ov25::performanceLfoShapeControlId) > 0.5f ? "SHAPE: TRIANGLE" : "SHAPE: SINE", false,
                enhancedEngine, 11.0f);
    // The response is truncated and clamped to 0..2 before it indexes wheelResponseNames.
    const int response =
        static_cast<int>(std::clamp(std::trunc(rangeValue(controlOfId(ov25::wheelResponseControlId))), 0.0f, 2.0f));
    panelButton(g, rectOf(ov25::wheelResponse),
                std::string("WHEEL RESPONSE: ") + ov25::wheelResponseNames[static_cast<std::size_t>(response)], false,
                enhancedEngine, 11.0f);
    // The footer shows which of the two states the global lock is in.
    label(g, valueOfId(ov25::wheelGlobalLockControlId) > 0.5f ? "GLOBAL ROUTING LOCKED" : "SAVED WITH PRESET",
          Rect(20.0f, 813.0f, 1004.0f, 844.0f), colour(palette::light), false, 11.0f);
}

// Area the blend dot moves within: the effective page's pad inset 19 pixels sideways and 27
// vertically.
GmpiDrawing::Rect Orvane2Panel::vectorTravel() const
{
    const ov25::UiRect& pad = ov25::uiPages[static_cast<std::size_t>(effectivePage())].xy;
    return {pad.left + 19.0f, pad.top + 27.0f, pad.right - 19.0f, pad.bottom - 27.0f};
}

// Loads the effective page's art and the knob strip at most once each. The loaded flags are set
// before the attempt, so a failed load is not retried. A bundled native image is tried first, and
// the pin's path only when that fails and the pin is not empty.
void Orvane2Panel::ensureArtwork()
{
    const std::size_t p = static_cast<std::size_t>(effectivePage());
    if (!pageArtLoaded[p]) {
        pageArtLoaded[p] = true;
        pageArt[p] = nativeImage("page-" + std::to_string(p) + ".png");
        if (pageArt[p].isNull() && !pageArtPins[p].getValue().empty())
            pageArt[p] = load(pageArtPins[p].getValue());
    }
    if (!knobArtLoaded) {
        knobArtLoaded = true;
        knobArt = nativeImage("knob.png");
        if (knobArt.isNull() && !knobArtPin.getValue().empty())
            knobArt = load(knobArtPin.getValue());
    }
}

// Finds ov25-native-<name> in a Resources folder next to or above the loaded module. dladdr on a
// function of this code gives the module's file. From its folder up to seven levels are tried, and
// the walk stops at an empty path. An empty bitmap is returned when the module path is unknown or
// no file is found.
GmpiDrawing::Bitmap Orvane2Panel::nativeImage(const std::string& name)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&panelCodeAnchor), &info) == 0 || info.dli_fname == nullptr
        || *info.dli_fname == '\0')
        return {};
    std::filesystem::path folder = std::filesystem::path(info.dli_fname).parent_path();
    // With the usual bundle layout (code in Contents/MacOS) the second folder
    // tried is Contents, whose Resources folder holds the images.
    for (int tries = 0; tries < 7 && !folder.empty(); ++tries) {
        const std::filesystem::path file = folder / "Resources" / ("ov25-native-" + name);
        std::error_code error;
        // The error_code overload reports an unreadable path as false rather than throwing.
        if (std::filesystem::is_regular_file(file, error))
            return load(file.string());
        folder = folder.parent_path();
    }
    return {};
}

// Loads through the drawing factory the host supplies, and gives an empty bitmap if there is none.
// It first registers the path with the host as an Image resource and loads the URI it returns. If
// that fails or gives an empty image, it loads the plain path.
GmpiDrawing::Bitmap Orvane2Panel::load(const std::string& name)
{
    GmpiDrawing::Factory factory;
    if (guiHost_ != nullptr) {
        GmpiDrawing::Resource<GmpiDrawing_API::IMpFactory> native;
        if (guiHost_->queryDrawingFactory(native.put()) == gmpi::MP_OK)
            factory = GmpiDrawing::Factory(std::move(native));
    }
    if (factory.isNull())
        return {};
    if (uiHost_ != nullptr) {
        gmpi_gui::ReturnString uri;
        if (uiHost_->RegisterResourceUri(name.c_str(), "Image", &uri) == gmpi::MP_OK) {
            GmpiDrawing::Bitmap image = factory.LoadImageU(uri.value);
            if (!image.isNull())
                return image;
        }
    }
    return factory.LoadImageU(name);
}
