// Draws the sixteen saturation curves of the effect set, each at its nine drive
// levels (blue at 0 to red at 100 %), as a 4 x 4 sheet:
//   orvane2-shapeplot [output.png]   (default: out/fx-shapes.png)
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/media/OutputFile.h"
#include "modules/fx/expanded/ReferenceFxShapes.h"
#include "tools/PngFile.h"

namespace {

constexpr int kCell = 300;
constexpr int kMargin = 24;

// Draws one 300 px cell: a white plot square, a grey grid, darker axes, the curve's nine drive
// levels read from referenceFxShapes, and a label. `curve` must be 1..16, since it indexes the
// table as curve - 1.
void drawCurve(cairo_t* cr, int curve, double left, double top)
{
    const double size = kCell - 2 * kMargin;
    // Vertical range: at least -1..1, widened to the curve's largest value.
    double range = 1.0;
    for (int level = 0; level <= 8; ++level)
        for (int i = 0; i <= 1024; ++i)
            range = std::max(range, std::fabs(static_cast<double>(orvane::referenceFxShapes[curve - 1][level][i])));
    // Rounds the range up to the next 0.5, so the grid lines land on it. For example, a peak of
    // 4.33 gives ceil(8.66) / 2 = 4.5, and a peak of 0.85 stays at 1.0.
    range = std::ceil(range * 2.0) / 2.0;
    const auto px = [&](double x) { return left + kMargin + (x + 3.0) / 6.0 * size; };
    // Screen y grows downward, so +range maps to the top of the square and -range to its bottom; y
    // = 0 lands halfway.
    const auto py = [&](double y) { return top + kMargin + (1.0 - (y + range) / (2.0 * range)) * size; };

    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_rectangle(cr, left + kMargin, top + kMargin, size, size);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    for (double x = -3.0; x <= 3.0; x += 1.0) {
        cairo_move_to(cr, px(x), py(-range));
        cairo_line_to(cr, px(x), py(range));
    }
    // Range is a multiple of 0.5, and the small tolerance keeps the top line at +range inside the
    // loop.
    for (double y = -range; y <= range + 1e-9; y += 0.5) {
        cairo_move_to(cr, px(-3.0), py(y));
        cairo_line_to(cr, px(3.0), py(y));
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    cairo_move_to(cr, px(0.0), py(-range));
    cairo_line_to(cr, px(0.0), py(range));
    cairo_move_to(cr, px(-3.0), py(0.0));
    cairo_line_to(cr, px(3.0), py(0.0));
    cairo_stroke(cr);

    cairo_set_line_width(cr, 1.5);
    for (int level = 0; level <= 8; ++level) {
        const double t = level / 8.0;
        // Runs from blue at level 0 to red at level 8. Later levels are drawn over earlier ones.
        cairo_set_source_rgb(cr, t, 0.15, 1.0 - t);
        for (int i = 0; i <= 1024; ++i) {
            // These are the table's sample positions: point i lies at -3 + 6 i / 1024.
            const double x = -3.0 + 6.0 * i / 1024.0;
            const double y = orvane::referenceFxShapes[curve - 1][level][i];
            if (i == 0)
                cairo_move_to(cr, px(x), py(y));
            else
                cairo_line_to(cr, px(x), py(y));
        }
        // Each level is stroked on its own, so each keeps its own colour.
        cairo_stroke(cr);
    }

    char label[64];
    std::snprintf(label, sizeof label, "curve %d   (y %+.1f .. %+.1f, x -3 .. 3)", curve, -range, range);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12.0);
    // The label's baseline sits 7 px above the plot square, inside the 24 px margin.
    cairo_move_to(cr, left + kMargin, top + kMargin - 7.0);
    cairo_show_text(cr, label);
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    const std::string first = argc > 1 ? argv[1] : "";
    // rfind("-", 0) == 0 tests whether the argument starts with "-". No arguments leaves `first`
    // empty and passes.
    if (first == "--help" || first == "-h" || argc > 2 || first.rfind("-", 0) == 0) {
        // Help counts only as the sole argument. "-h extra" prints the usage to stderr and exits
        // 2.
        const bool help = argc == 2 && (first == "--help" || first == "-h");
        std::fputs("usage: orvane2-shapeplot [output.png]   (default: out/fx-shapes.png)\n", help ? stdout : stderr);
        return help ? 0 : 2;
    }
    gmpi_host::stopCleanlyOnSignals("orvane2-shapeplot");
    const std::filesystem::path path = argc > 1 ? argv[1] : "out/fx-shapes.png";
    try {
        // The folder is created first, then the name is checked. Either failure ends the program
        // with exit code 1.
        if (path.has_parent_path())
            gmpi_host::makeOutputFolder(path.parent_path().string());
        gmpi_host::checkOutputName(path.string(), "picture");
    } catch (const std::exception& e) {
        std::cerr << "orvane2-shapeplot: " << e.what() << '\n';
        return 1;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4 * kCell, 4 * kCell);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
    cairo_paint(cr);
    for (int curve = 1; curve <= 16; ++curve)
        drawCurve(cr, curve, ((curve - 1) % 4) * kCell, ((curve - 1) / 4) * kCell);
    cairo_destroy(cr);
    try {
        ov25::tools::writePngAndDestroy(surface, path.string());
    } catch (const std::exception& e) {
        std::cerr << "orvane2-shapeplot: " << e.what() << '\n';
        return 1;
    }
    std::cout << path.string() << '\n';
    return 0;
}
