// orvane2-panelshot: opens the editor panel from the module bundle through the
// module host's GUI side, shows each page with a factory preset's values and
// writes what the panel draws as PNG files:
//
//   orvane2-panelshot [--preset NAME] [--layout] [OUTPUT-FOLDER]   (default out/panel)
//
// page-00.png .. page-23.png: every page, the preset's engine except on the
// effect pages (19 and 20 enhanced, 22 and 23 legacy); BLEND X/Y at 25/70,
// the level meters at -12 dB (left) and 0 dB (right), three MIDI
// assignments. page-21-wheel.png: the MIDI page's mod-wheel view.
// learn.png: the first oscillator page in learn mode, armed from the MIDI
// assignment list. library.png: the preset library over the SYNTH page, the
// "Pads" category with its third sound loaded. parameters.png: the parameter
// list opened from a knob's menu, searched for "cutoff". game-paused.png,
// game-running.png, game-over.png and game-top10.png: the hidden game on
// NORMAL, new, after a few moves, at its result card and in its TOP 10 view
// (the rankings are read, never written). Tabs, buttons, menus
// and lists are clicked with pointer events, as a user would. The library is
// the user's own (factory sounds and any saved ones); nothing is written.
//
// --layout draws the layout tables over each picture so that a person can
// check them by eye: each widget is its rectangle, filled and outlined in its
// kind's colour with its label; knobs show their face as a circle and their
// value box; lamps their square. Header marks (never drawn by the panel) are
// dashed. Signal displays, the status line, the engine badge and the blend pad
// are grey outlines. A band under the canvas names the page and the colours.

#include "platform/media/OutputFile.h"
#include "panel/PanelLayout.h"
#include "panel/PanelProtocol.h"
#include "platform/guihost/GuiHost.h"
#include "platform/host/ModuleHost.h"
#include "presets/ControlTable.h"
#include "presets/FactoryBank.h"
#include "tools/PngFile.h"

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {
constexpr int kCanvasWidth = 1024;
constexpr int kCanvasHeight = 925;
constexpr int kLegendHeight = 44;

struct Colour
{
    double r, g, b;
};

struct KindStyle
{
    int kind;
    const char* name;
    Colour colour;
};

constexpr KindStyle kStyles[] = {
    {ov25::uiButton, "button", {0.33, 0.56, 0.86}},
    {ov25::uiLamp, "lamp", {0.86, 0.30, 0.24}},
    {ov25::uiTab, "tab", {0.36, 0.74, 0.40}},
    {ov25::uiPowerSwitch, "power", {0.93, 0.60, 0.16}},
    {ov25::uiHeaderMark, "header mark", {0.65, 0.65, 0.65}},
    {ov25::uiKnob, "knob", {0.66, 0.45, 0.90}},
    {ov25::uiSelector, "selector", {0.20, 0.75, 0.75}},
    {ov25::uiAmountSlider, "slider", {0.88, 0.82, 0.28}},
};

Colour colourOf(int kind)
{
    for (const auto& s : kStyles)
        if (s.kind == kind)
            return s.colour;
    return {1.0, 0.0, 1.0};  // an unknown kind stands out
}

void rectPath(cairo_t* cr, const ov25::UiRect& r)
{
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void outline(cairo_t* cr, const ov25::UiRect& r, Colour c, double alpha, double width)
{
    rectPath(cr, r);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

void fill(cairo_t* cr, const ov25::UiRect& r, Colour c, double alpha)
{
    rectPath(cr, r);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
    cairo_fill(cr);
}

// Text centred on (x, y), or starting at x when not centred.
void text(cairo_t* cr, const std::string& s, double x, double y, double size, Colour c, bool centred = true)
{
    if (s.empty())
        return;
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    const double left = centred ? x - (e.width / 2 + e.x_bearing) : x;
    cairo_move_to(cr, left, y - (e.height / 2 + e.y_bearing));
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_show_text(cr, s.c_str());
}

std::string controlText(const ov25::UiWidget& w)
{
    if (w.control < 0 || w.control >= ov25::controlCount)
        return {};
    return "#" + std::to_string(ov25::controls[static_cast<std::size_t>(w.control)].id);
}

void drawWidget(cairo_t* cr, const ov25::UiWidget& w)
{
    const Colour c = colourOf(w.kind);
    const Colour ink{0.93, 0.93, 0.91};
    const double cx = (w.rect.left + w.rect.right) / 2;
    const double cy = (w.rect.top + w.rect.bottom) / 2;

    if (w.kind == ov25::uiHeaderMark) {
        const double dash[] = {4.0, 3.0};
        cairo_set_dash(cr, dash, 2, 0.0);
        outline(cr, w.rect, c, 0.9, 1.0);
        cairo_set_dash(cr, nullptr, 0, 0.0);
        text(cr, w.label, cx, cy, 10, c);
        return;
    }
    fill(cr, w.rect, c, w.kind == ov25::uiKnob || w.kind == ov25::uiLamp ? 0.12 : 0.28);
    outline(cr, w.rect, c, 0.9, 1.0);

    switch (w.kind) {
    case ov25::uiKnob: {
        const auto& f = w.inner;
        cairo_arc(cr, (f.left + f.right) / 2, (f.top + f.bottom) / 2, (f.right - f.left) / 2, 0, 6.283185307179586);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, 0.55);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        outline(cr, w.inner, c, 0.6, 0.5);
        fill(cr, w.value, {0.1, 0.1, 0.1}, 0.8);
        outline(cr, w.value, ink, 0.8, 0.75);
        text(cr, controlText(w), (w.value.left + w.value.right) / 2, (w.value.top + w.value.bottom) / 2, 8.5, ink);
        text(cr, w.label, cx, (f.bottom + w.rect.bottom) / 2, 9.5, ink);
        break;
    }
    case ov25::uiLamp:
        fill(cr, w.inner, c, 0.9);
        outline(cr, w.inner, ink, 0.9, 0.75);
        text(cr, w.label, cx, (w.rect.top + w.inner.top) / 2, 9, ink);
        break;
    case ov25::uiSelector: {
        std::string shown = w.label;
        if (w.control >= 0) {
            const int row = ov25::nearestOption(w, ov25::controls[static_cast<std::size_t>(w.control)].defaultValue);
            if (row >= 0)
                shown = ov25::uiOptions[static_cast<std::size_t>(row)].label;  // what the panel shows first
        }
        text(cr, shown + "  \xE2\x8C\x84", cx, cy, 9.5, ink);
        break;
    }
    case ov25::uiAmountSlider:
        cairo_move_to(cr, w.rect.left + 37, cy);
        cairo_line_to(cr, w.rect.right - 5, cy);
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_set_line_width(cr, 3.0);
        cairo_stroke(cr);
        text(cr, w.label, w.rect.left + 2, cy, 8.5, ink, false);
        break;
    default: {
        std::string shown = w.label;
        if (w.action == ov25::uiPresetName)
            shown = "[preset name]";
        else if (w.action == ov25::uiFavourite)
            shown = "\xE2\x98\x86";  // the star the panel shows
        text(cr, shown, cx, cy, 10, ink);
        break;
    }
    }
}

// Copies what the panel renders into the top of the picture.
void paintPanel(gmpi_host::GuiHost& host, int p, cairo_surface_t* surface)
{
    GmpiDrawing::Bitmap bitmap = host.render();
    GmpiDrawing::BitmapPixels pixels = bitmap.lockPixels();
    const std::uint8_t* source = pixels.getAddress();
    if (source == nullptr)
        throw std::runtime_error("The panel's picture of page " + std::to_string(p) + " could not be read.");
    const auto size = bitmap.GetSize();
    const int width = std::min(kCanvasWidth, static_cast<int>(size.width));
    const int height = std::min(kCanvasHeight, static_cast<int>(size.height));
    // Both are 32-bit premultiplied pixels in the machine's byte order.
    cairo_surface_flush(surface);
    std::uint8_t* target = cairo_image_surface_get_data(surface);
    const int targetStride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        std::memcpy(target + static_cast<std::ptrdiff_t>(y) * targetStride,
                    source + static_cast<std::ptrdiff_t>(y) * pixels.getBytesPerRow(),
                    static_cast<std::size_t>(width) * 4);
    cairo_surface_mark_dirty(surface);
}

void drawLayout(cairo_t* cr, int p)
{
    const auto& page = ov25::uiPages[static_cast<std::size_t>(p)];
    const Colour grey{0.55, 0.55, 0.52};
    const Colour dim{0.72, 0.72, 0.68};

    for (int d = page.displayFirst; d < page.displayFirst + page.displayCount; ++d) {
        const auto& wave = ov25::uiWaves[static_cast<std::size_t>(d)];
        fill(cr, wave.rect, grey, 0.10);
        outline(cr, wave.rect, grey, 1.0, 1.0);
        text(cr, std::string(wave.title) + " (" + wave.kind + ")", (wave.rect.left + wave.rect.right) / 2,
             (wave.rect.top + wave.rect.bottom) / 2, 10, dim);
    }
    outline(cr, page.status, grey, 1.0, 1.0);
    text(cr, "status", page.status.left + 4, (page.status.top + page.status.bottom) / 2, 9, dim, false);
    outline(cr, page.badge, grey, 1.0, 1.0);
    text(cr, "badge", (page.badge.left + page.badge.right) / 2, (page.badge.top + page.badge.bottom) / 2, 9, dim);
    if (!page.xy.absent()) {
        const double dash[] = {6.0, 4.0};
        cairo_set_dash(cr, dash, 2, 0.0);
        outline(cr, page.xy, dim, 1.0, 1.0);
        cairo_set_dash(cr, nullptr, 0, 0.0);
        text(cr, "blend pad", (page.xy.left + page.xy.right) / 2, (page.xy.top + page.xy.bottom) / 2, 11, dim);
    }

    // Painting order: later rows on top, as the panel draws them.
    for (int i = page.widgetFirst; i < page.widgetFirst + page.widgetCount; ++i)
        drawWidget(cr, ov25::uiWidgets[static_cast<std::size_t>(i)]);

    // Legend band.
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_rectangle(cr, 0, kCanvasHeight, kCanvasWidth, kLegendHeight);
    cairo_fill(cr);
    char heading[160];
    std::snprintf(heading, sizeof heading, "page %d  %s / %s   widgets %d..%d   displays %d", p, page.title,
                  page.subtitle, page.widgetFirst, page.widgetFirst + page.widgetCount - 1, page.displayCount);
    text(cr, heading, 8, kCanvasHeight + 12, 11, {1, 1, 1}, false);
    double x = 8;
    for (const auto& s : kStyles) {
        fill(cr, {static_cast<float>(x), kCanvasHeight + 26.0f, static_cast<float>(x + 12), kCanvasHeight + 38.0f},
             s.colour, 1.0);
        text(cr, s.name, x + 16, kCanvasHeight + 32, 10, {0.9, 0.9, 0.9}, false);
        x += 108;
    }
    text(cr, "#id: control id", x, kCanvasHeight + 32, 10, {0.9, 0.9, 0.9}, false);
}

// Writes what the panel draws now; with the layout overlay for page p when asked.
void writePicture(gmpi_host::GuiHost& host, int p, bool layout, const std::filesystem::path& file)
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kCanvasWidth, kCanvasHeight + (layout ? kLegendHeight : 0));
    paintPanel(host, p, surface);
    if (layout) {
        cairo_t* cr = cairo_create(surface);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        drawLayout(cr, p);
        cairo_destroy(cr);
    }
    ov25::tools::writePngAndDestroy(surface, file.string());
}

void setControl(gmpi_host::GuiHost& host, int id, float value)
{
    const int index = ov25::controlIndexById(id);
    if (index >= 0)
        host.setFloat(ov25::valueParameter(index), value);
}

// A click of the first button, as a user makes it.
void click(gmpi_host::GuiHost& host, float x, float y)
{
    host.pointerDown(x, y);
    host.pointerUp(x, y);
}

// The pictures besides one for each page (pageFile), in the order they are
// written.
constexpr const char* kViews[] = {"page-21-wheel.png", "learn.png",        "library.png",   "parameters.png",
                                  "game-paused.png",   "game-running.png", "game-over.png", "game-top10.png"};

std::filesystem::path pageFile(const std::filesystem::path& folder, int p)
{
    char name[32];
    std::snprintf(name, sizeof name, "page-%02d.png", p);
    return folder / name;
}
}  // namespace

constexpr const char* kUsage = "usage: orvane2-panelshot [--preset NAME] [--layout] [OUTPUT-FOLDER]   "
                               "(default out/panel)\n";

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    gmpi_host::stopCleanlyOnSignals("orvane2-panelshot");
    try {
        std::string presetName = "Golden Poly Keys";
        std::filesystem::path folder = "out/panel";
        bool layout = false;
        bool folderGiven = false;
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "--help" || argument == "-h") {
                std::fputs(kUsage, stdout);
                return 0;
            }
            if (argument == "--layout")
                layout = true;
            else if (argument == "--preset" && i + 1 < argc)
                presetName = argv[++i];
            else if (argument.rfind("-", 0) != 0 && !folderGiven) {
                folder = argument;
                folderGiven = true;
            } else {
                std::fputs(kUsage, stderr);
                return 2;
            }
        }
        // The preset is looked up before anything is made.
        const std::vector<ov25::FactoryPreset> bank = ov25::makeFactoryBank();
        const ov25::Snapshot& preset = bank[ov25::findFactoryPreset(bank, presetName)].snapshot;
        gmpi_host::makeOutputFolder(folder.string());
        // Every name is checked before the panel is opened.
        for (int p = 0; p < ov25::uiPageCount; ++p)
            gmpi_host::checkOutputName(pageFile(folder, p).string(), "picture");
        for (const char* view : kViews)
            gmpi_host::checkOutputName((folder / view).string(), "picture");

        gmpi_host::Bundle bundle(ORVANE2_BUNDLE_PATH);
        gmpi_host::GuiHost host([](std::int32_t id) { return ov25::panelGuiPin(id); });
        for (int i = 0; i < ov25::controlCount; ++i) {
            const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(i)];
            const auto value = preset.values.find(static_cast<std::int32_t>(spec.key));
            host.setFloat(ov25::valueParameter(i), value != preset.values.end() ? value->second : spec.defaultValue);
            host.setInt(ov25::assignmentParameter(i), -1);
        }
        host.setText(ov25::kParamPresetName, preset.name);
        setControl(host, 525, 25.0f);  // BLEND X
        setControl(host, 526, 70.0f);  // BLEND Y
        host.setFloat(ov25::kParamLevelLeft, std::pow(10.0f, -12.0f / 20.0f));
        host.setFloat(ov25::kParamLevelRight, 1.0f);
        // Three MIDI assignments: cutoff on channel 1 CC 74, resonance CC 71, main level on channel 16 CC 7.
        const std::pair<int, int> assignments[] = {{32, 74}, {208, 71}, {115, 15 * 128 + 7}};
        for (const auto& [id, code] : assignments)
            host.setInt(ov25::assignmentParameter(ov25::controlIndexById(id)), code);

        host.create(bundle, ov25::kPanelModuleId);
        const auto size = host.measure(kCanvasWidth, kCanvasHeight);
        if (size.width != kCanvasWidth || size.height != kCanvasHeight)
            throw std::runtime_error("The panel asked for a size other than 1024 x 925.");

        const float engine = host.floatValue(ov25::valueParameter(ov25::controlIndexById(ov25::enhancedControlId)));
        for (int p = 0; p < ov25::uiPageCount; ++p) {
            setControl(host, ov25::enhancedControlId, p == 19 || p == 20 ? 1.0f : p >= 22 ? 0.0f : engine);
            host.setInt(ov25::kParamPage, p);
            writePicture(host, p, layout, pageFile(folder, p));
        }
        setControl(host, ov25::enhancedControlId, 1.0f);

        // The MIDI page's mod-wheel view, through its tab.
        host.setInt(ov25::kParamPage, 21);
        click(host, 200.0f, 166.0f);
        writePicture(host, 21, layout, folder / "page-21-wheel.png");
        click(host, 70.0f, 166.0f);

        // Learn mode, armed by a click on the first row of the assignment list, seen on OSC 1.
        click(host, 300.0f, 219.0f);
        host.setInt(ov25::kParamPage, 1);
        writePicture(host, 1, layout, folder / "learn.png");

        // Learn off again with LEARN, then the library from the footer's PRESETS button.
        host.setInt(ov25::kParamPage, 0);
        click(host, 40.0f, 882.0f);
        click(host, 200.0f, 882.0f);
        const ov25::UiRect pads = ov25::categoryButton(6);
        click(host, (pads.left + pads.right) / 2, (pads.top + pads.bottom) / 2);
        click(host, 400.0f, ov25::libraryRowArea.top + 2.0f * ov25::overlayRowHeight + 12.0f);
        writePicture(host, 0, false, folder / "library.png");
        click(host, 860.0f, 200.0f);  // the close button

        // The parameter list from the Cutoff knob's own menu, then searched.
        host.pointerDown(100.0f, 300.0f, gmpi_gui_api::GG_POINTER_FLAG_SECONDBUTTON);
        if (!host.chooseMenuItem(6))
            throw std::runtime_error("The panel offered no menu on the SYNTH page.");
        click(host, 500.0f, 247.0f);
        host.finishTextEdit("cutoff");
        writePicture(host, 0, false, folder / "parameters.png");

        // The hidden game from the header's menu, in the panel: without an X
        // display its own window cannot open.
        ::unsetenv("DISPLAY");
        host.keyPress(27);
        for (int i = ov25::uiPages[0].widgetFirst; i < ov25::uiPages[0].widgetFirst + ov25::uiPages[0].widgetCount;
             ++i) {
            const ov25::UiWidget& w = ov25::uiWidgets[static_cast<std::size_t>(i)];
            if (w.action != ov25::uiHeaderMenu)
                continue;
            host.contextMenu((w.rect.left + w.rect.right) / 2, (w.rect.top + w.rect.bottom) / 2);
            host.chooseContextItem(25001);
            break;
        }
        // NORMAL, so that no EASY record is written; a new game waits paused.
        click(host, 646.0f, 237.0f);
        writePicture(host, 0, false, folder / "game-paused.png");
        click(host, 579.0f, 490.0f);  // START / RESUME
        for (int i = 0; i < 6; ++i) {
            click(host, 556.0f + 183.0f * static_cast<float>(i % 2), 539.0f);  // <- and ->
            click(host, 714.0f, 587.0f);                                       // DROP
        }
        click(host, 579.0f, 587.0f);  // ROTATE
        click(host, 579.0f, 635.0f);  // HOLD
        writePicture(host, 0, false, folder / "game-running.png");
        // DROP at its right end, which the result card leaves alone once the game is over.
        for (int i = 0; i < 300; ++i)
            click(host, 760.0f, 587.0f);
        writePicture(host, 0, false, folder / "game-over.png");
        click(host, 569.0f, 191.0f);  // TOP 10
        writePicture(host, 0, false, folder / "game-top10.png");
        click(host, 777.0f, 191.0f);  // x

        host.destroy();
        std::printf("Wrote %d pages, the mod-wheel view, learn mode, the preset library, the parameter list and the "
                    "game screen to %s.\n",
                    ov25::uiPageCount, folder.string().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane2-panelshot: %s\n", e.what());
        return 1;
    }
}
