// orvane2-artwork: draws the editor's artwork from its layout tables and
// writes it where the panel looks for it, the "Resources" folder beside the
// module bundle:
//
//   orvane2-artwork OUTPUT-FOLDER
//
// ov25-native-page-0.png .. ov25-native-page-23.png (1024 x 925, one per page:
// what the panel leaves to its artwork, that is the knob, lamp and slider
// captions, the display titles, a caption for every group of controls, the
// section frames, the page title and the level meter dials; ArtworkPlan says
// where frames and captions go), ov25-native-knob.png (a 40 x 2000 film strip
// of 50 frames, the pointer sweeping 270 degrees) and
// ov25-native-performance-texture.png (the mod-wheel view's backdrop, with a
// well under each destination card's depth knob).
//
// Everything is drawn here with Cairo; the output depends only on the tables
// and the installed fonts, so the same build draws the same files.

#include "platform/media/OutputFile.h"
#include "panel/PanelLayout.h"
#include "panel/PanelPalette.h"
#include "tools/PngFile.h"
#include "tools/orvane2-artwork/ArtworkPlan.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace palette = ov25::palette;
using ov25::artwork::Align;
constexpr int kWidth = ov25::artwork::canvasWidth;
constexpr int kHeight = ov25::artwork::canvasHeight;
constexpr double kPi = std::numbers::pi;

void setColour(cairo_t* cr, palette::Rgb c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

palette::Rgb mix(palette::Rgb a, palette::Rgb b, double t)
{
    auto channel = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

void roundedRect(cairo_t* cr, double l, double t, double r, double b, double radius)
{
    radius = std::min({radius, (r - l) / 2, (b - t) / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, r - radius, t + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, r - radius, b - radius, radius, 0, kPi / 2);
    cairo_arc(cr, l + radius, b - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, l + radius, t + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void draw(cairo_t* cr, const ov25::artwork::Text& t, palette::Rgb c)
{
    if (t.text.empty())
        return;
    cairo_select_font_face(cr, ov25::artwork::fontFamily, CAIRO_FONT_SLANT_NORMAL,
                           t.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, t.size);
    setColour(cr, c);
    cairo_move_to(cr, t.x, t.baseline);
    cairo_show_text(cr, t.text.c_str());
}

// One line of text vertically centred in {l, t, r, b}.
void text(cairo_t* cr, const std::string& s, double l, double t, double r, double b, double size, palette::Rgb c,
          Align align = Align::Centre, bool bold = false)
{
    const ov25::UiRect box = {static_cast<float>(l), static_cast<float>(t), static_cast<float>(r),
                              static_cast<float>(b)};
    draw(cr, ov25::artwork::measuredText(s, box, size, bold, align), c);
}

// ---------------------------------------------------------------------------
// Pages

std::string pageTitle(int p)
{
    const ov25::UiPage& page = ov25::uiPages[static_cast<std::size_t>(p)];
    std::string title = page.title;
    if (p >= 1 && p <= 16) {
        std::string target = page.subtitle;
        std::transform(target.begin(), target.end(), target.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
        title += " \u00B7 " + target;
    } else if (p == 19 || p == 22)
        title += " \u00B7 RACK";
    else if (p == 20 || p == 23)
        title += " \u00B7 CHARACTER";
    if (p >= 22)
        title += " \u00B7 LEGACY";
    return title;
}

void meterDial(cairo_t* cr, double x0, const char* name)
{
    constexpr double y0 = 89.0;
    // The needle sweeps -150 .. -30 degrees for -48 .. +6 dB; 0 dB sits at 48/54 of the way.
    auto angle = [](double t) { return (t * 120.0 - 150.0) * kPi / 180.0; };
    setColour(cr, mix(palette::screen, palette::backdrop, 0.4));
    cairo_arc(cr, x0, y0, 40.0, angle(0.0) - 0.12, angle(1.0) + 0.12);
    cairo_line_to(cr, x0, y0);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, palette::edge);
    cairo_arc(cr, x0, y0, 34.0, angle(0.0), angle(1.0));
    cairo_stroke(cr);
    setColour(cr, palette::lampOn, 0.85);
    cairo_set_line_width(cr, 2.0);
    cairo_arc(cr, x0, y0, 34.0, angle(48.0 / 54.0), angle(1.0));
    cairo_stroke(cr);
    for (int db = -48; db <= 6; db += 6) {
        const double a = angle((db + 48.0) / 54.0);
        const double inner = db % 12 == 0 ? 30.0 : 32.0;
        setColour(cr, db > 0 ? palette::lampOn : palette::dimText, 0.8);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, x0 + inner * std::cos(a), y0 + inner * std::sin(a));
        cairo_line_to(cr, x0 + 37.0 * std::cos(a), y0 + 37.0 * std::sin(a));
        cairo_stroke(cr);
    }
    setColour(cr, palette::edge);
    cairo_arc(cr, x0, y0, 2.5, 0, 2 * kPi);
    cairo_fill(cr);
    text(cr, name, x0 - 20, 92, x0 + 20, 104, 8.5, palette::dimText);
}

// The soft shadow a knob face casts on the page, under its face rectangle.
void knobShadow(cairo_t* cr, const ov25::UiRect& face)
{
    const double cx = (face.left + face.right) / 2;
    const double cy = (face.top + face.bottom) / 2;
    const double radius = (face.right - face.left) / 2;
    cairo_pattern_t* shadow = cairo_pattern_create_radial(cx, cy + 1.5, radius * 0.6, cx, cy + 1.5, radius + 4);
    cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, 0.45);
    cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
    cairo_set_source(cr, shadow);
    cairo_arc(cr, cx, cy + 1.5, radius + 4, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(shadow);
}

void drawPage(int p, const std::filesystem::path& file)
{
    const ov25::UiPage& page = ov25::uiPages[static_cast<std::size_t>(p)];
    const ov25::artwork::PagePlan plan = ov25::artwork::planPage(p);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);

    // Ground: a quiet vertical fall of the backdrop colour, darker head and foot bands.
    cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, 0, kHeight);
    const palette::Rgb top = mix(palette::backdrop, palette::light, 0.03);
    const palette::Rgb bottom = mix(palette::backdrop, palette::activeText, 0.35);
    cairo_pattern_add_color_stop_rgb(ground, 0, top.r / 255.0, top.g / 255.0, top.b / 255.0);
    cairo_pattern_add_color_stop_rgb(ground, 1, bottom.r / 255.0, bottom.g / 255.0, bottom.b / 255.0);
    cairo_set_source(cr, ground);
    cairo_paint(cr);
    cairo_pattern_destroy(ground);
    setColour(cr, palette::buttonFace, 0.55);
    cairo_rectangle(cr, 0, 0, kWidth, 100);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 858, kWidth, kHeight - 858);
    cairo_fill(cr);
    setColour(cr, palette::edge, 0.6);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, 0, 99.5);
    cairo_line_to(cr, kWidth, 99.5);
    cairo_move_to(cr, 0, 858.5);
    cairo_line_to(cr, kWidth, 858.5);
    cairo_stroke(cr);

    // Work area of the page.
    roundedRect(cr, plan.frame.left, plan.frame.top, plan.frame.right, plan.frame.bottom, 6);
    setColour(cr, mix(palette::backdrop, palette::light, 0.05));
    cairo_fill_preserve(cr);
    setColour(cr, palette::edge, 0.7);
    cairo_stroke(cr);

    // Brand, group titles of the routing lamps, the two level meters.
    text(cr, "ORVANE2+", 826, 8, 1007, 34, 21, palette::light, Align::Right, true);
    text(cr, "POLYPHONIC VIRTUAL ANALOG", 826, 32, 1007, 45, 8, palette::dimText, Align::Right);
    text(cr, "AFTERTOUCH ROUTING", 25, 18, 404, 34, 9.5, palette::dimText, Align::Left, true);
    text(cr, "VELOCITY ROUTING", 430, 18, 809, 34, 9.5, palette::dimText, Align::Left, true);
    meterDial(cr, 871.0, "L");
    meterDial(cr, 963.0, "R");
    text(cr, pageTitle(p), 580, 105, 838, 145, 14, palette::dimText, Align::Right, true);

    // Section frames around runs of knobs, display frames, then every caption
    // of the plan: display titles, group captions, slider captions.
    for (const ov25::UiRect& s : plan.sections) {
        roundedRect(cr, s.left - 3.5, s.top - 3.5, s.right + 3.5, s.bottom + 3.5, 5);
        setColour(cr, mix(palette::backdrop, palette::light, 0.09));
        cairo_fill_preserve(cr);
        setColour(cr, palette::edge, 0.75);
        cairo_stroke(cr);
    }
    for (int d = page.displayFirst; d < page.displayFirst + page.displayCount; ++d) {
        const ov25::UiWave& wave = ov25::uiWaves[static_cast<std::size_t>(d)];
        const ov25::UiRect& r = wave.rect;
        roundedRect(cr, r.left - 3.5, r.top - 3.5, r.right + 3.5, r.bottom + 3.5, 4);
        setColour(cr, palette::edge, 0.9);
        cairo_stroke(cr);
    }
    if (!page.xy.absent()) {
        const ov25::UiRect& r = page.xy;
        roundedRect(cr, r.left - 3.5, r.top - 3.5, r.right + 3.5, r.bottom + 3.5, 4);
        setColour(cr, palette::edge, 0.9);
        cairo_stroke(cr);
    }
    for (const ov25::artwork::Text& t : plan.texts)
        draw(cr, t, palette::dimText);

    // Knob shadows and the knob and lamp captions the panel leaves to the artwork.
    for (int i = page.widgetFirst; i < page.widgetFirst + page.widgetCount; ++i) {
        const ov25::UiWidget& w = ov25::uiWidgets[static_cast<std::size_t>(i)];
        const ov25::UiRect& r = w.rect;
        if (w.kind == ov25::uiKnob) {
            knobShadow(cr, w.inner);
            text(cr, w.label, r.left, w.inner.bottom + 1, r.right, r.bottom - 1, 10.5, palette::dimText);
        } else if (w.kind == ov25::uiLamp) {
            roundedRect(cr, r.left + 1.5, r.top + 1.5, r.right - 1.5, r.bottom - 1.5, 3);
            setColour(cr, palette::buttonFace, 0.7);
            cairo_fill(cr);
            text(cr, w.label, r.left, r.top + 4, r.right, w.inner.top - 2, 9.5, palette::dimText);
        }
    }

    cairo_destroy(cr);
    ov25::tools::writePngAndDestroy(surface, file.string());
}

// ---------------------------------------------------------------------------
// Knob strip: frame k of 50 is 40 x 40 at rows 40k .. 40k + 40; the pointer
// runs from 135 degrees (lower left) clockwise over 270 degrees.

void drawKnob(const std::filesystem::path& file)
{
    constexpr int frames = 50;
    constexpr double size = 40.0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40 * frames);
    cairo_t* cr = cairo_create(surface);
    for (int k = 0; k < frames; ++k) {
        const double cx = size / 2, cy = size * k + size / 2;
        const double start = 135.0 * kPi / 180.0;
        const double angle = start + 270.0 * kPi / 180.0 * k / (frames - 1);

        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 2.5);
        setColour(cr, palette::edge);
        cairo_arc(cr, cx, cy, 17.0, start, start + 1.5 * kPi);
        cairo_stroke(cr);
        if (k > 0) {
            setColour(cr, palette::light);
            cairo_arc(cr, cx, cy, 17.0, start, angle);
            cairo_stroke(cr);
        }

        cairo_pattern_t* body = cairo_pattern_create_radial(cx - 4, cy - 5, 1.0, cx, cy, 13.5);
        const palette::Rgb lit = mix(palette::edge, palette::light, 0.12);
        const palette::Rgb shade = mix(palette::buttonFace, palette::backdrop, 0.5);
        cairo_pattern_add_color_stop_rgb(body, 0, lit.r / 255.0, lit.g / 255.0, lit.b / 255.0);
        cairo_pattern_add_color_stop_rgb(body, 1, shade.r / 255.0, shade.g / 255.0, shade.b / 255.0);
        cairo_set_source(cr, body);
        cairo_arc(cr, cx, cy, 13.0, 0, 2 * kPi);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(body);
        cairo_set_line_width(cr, 1.0);
        setColour(cr, palette::activeText);
        cairo_stroke(cr);

        cairo_set_line_width(cr, 2.2);
        setColour(cr, palette::text);
        cairo_move_to(cr, cx + 4.0 * std::cos(angle), cy + 4.0 * std::sin(angle));
        cairo_line_to(cr, cx + 11.0 * std::cos(angle), cy + 11.0 * std::sin(angle));
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    ov25::tools::writePngAndDestroy(surface, file.string());
}

// ---------------------------------------------------------------------------
// Performance texture: warm, brushed dark metal with a soft vignette, at the
// canvas's size (the panel shows its region {18, 186, 1006, 855}).

void drawTexture(const std::filesystem::path& file)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    const palette::Rgb base = mix(palette::noTexture, palette::light, 0.06);
    setColour(cr, base);
    cairo_paint(cr);

    // A fixed linear congruential sequence, so the file is the same on every build.
    std::uint32_t state = 0x2545F491u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    cairo_set_line_width(cr, 1.0);
    for (int i = 0; i < 2400; ++i) {
        const double y = next() * kHeight;
        const double x = next() * kWidth - 200.0;
        const double length = 80.0 + next() * 420.0;
        const bool bright = next() < 0.5;
        setColour(cr, bright ? palette::light : palette::activeText, 0.025 + next() * 0.035);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + length, y + length * 0.06);
        cairo_stroke(cr);
    }
    cairo_pattern_t* vignette =
        cairo_pattern_create_radial(kWidth / 2.0, kHeight / 2.0, 120, kWidth / 2.0, kHeight / 2.0, 720);
    cairo_pattern_add_color_stop_rgba(vignette, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(vignette, 1, 0, 0, 0, 0.35);
    cairo_set_source(cr, vignette);
    cairo_paint(cr);
    cairo_pattern_destroy(vignette);

    // Each destination card's depth knob sits on a lighter well with the
    // shadow knobs have on the pages, so that its dark lower body reads
    // against the metal.
    for (int k = 0; k < 6; ++k) {
        const ov25::UiRect card = ov25::wheelCard(k);
        const ov25::UiRect face = {card.left + 395, card.top + 53, card.left + 441, card.top + 99};
        const double cx = (face.left + face.right) / 2;
        const double cy = (face.top + face.bottom) / 2;
        const double radius = (face.right - face.left) / 2 + 5;
        cairo_arc(cr, cx, cy, radius, 0, 2 * kPi);
        setColour(cr, mix(palette::backdrop, palette::light, 0.09), 0.85);
        cairo_fill_preserve(cr);
        setColour(cr, palette::edge, 0.75);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        knobShadow(cr, face);
    }
    cairo_destroy(cr);
    ov25::tools::writePngAndDestroy(surface, file.string());
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    try {
        if (argc != 2 || std::string(argv[1]).rfind("-", 0) == 0) {
            const bool help = argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
            std::fputs("usage: orvane2-artwork OUTPUT-FOLDER\n", help ? stdout : stderr);
            return help ? 0 : 2;
        }
        gmpi_host::stopCleanlyOnSignals("orvane2-artwork");
        const std::filesystem::path folder = argv[1];
        gmpi_host::makeOutputFolder(folder.string());
        const auto pageFile = [&](int page) { return folder / ("ov25-native-page-" + std::to_string(page) + ".png"); };
        const std::filesystem::path knob = folder / "ov25-native-knob.png";
        const std::filesystem::path texture = folder / "ov25-native-performance-texture.png";
        // Every name is checked before the first picture is drawn.
        for (int p = 0; p < ov25::uiPageCount; ++p)
            gmpi_host::checkOutputName(pageFile(p).string(), "picture");
        gmpi_host::checkOutputName(knob.string(), "picture");
        gmpi_host::checkOutputName(texture.string(), "picture");
        for (int p = 0; p < ov25::uiPageCount; ++p)
            drawPage(p, pageFile(p));
        drawKnob(knob);
        drawTexture(texture);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane2-artwork: %s\n", e.what());
        return 1;
    }
}
