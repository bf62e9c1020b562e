// orvane2-drivecurves: writes the table of drive circuits 5..7 and draws every
// characteristic drive circuit, so that a person can look at the curves the drive
// and fuzz algorithms play.
//
//   orvane2-drivecurves --table modules/fx/expanded/CharacteristicDriveCurvesData.inc
//   orvane2-drivecurves --png out/drive-curves.png
//
// --table rewrites the generated table (standard output without a file). --png draws
// the seven circuits, each at 0, 6, ..., 48 dB of drive from blue to red, over inputs
// -4..4 as the library plays them (circuits 5..7 from the table built into it).

#include "platform/media/OutputFile.h"
#include "tools/PngFile.h"
#include "tools/TableGeneratorMain.h"
#include "tools/orvane2-drivecurves/DriveCurveTable.h"

#include "modules/fx/expanded/CharacteristicDrive.h"

#include <cairo.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

// Shared by the table writer and by the fallback at the end of main, so both print the same two
// forms.
constexpr const char* kUsage = "usage: orvane2-drivecurves --table [FILE]\n"
                               "       orvane2-drivecurves --png FILE\n";

// Lays the seven circuits out in a 4 by 2 grid of cells and uses the eighth cell as a colour
// legend; writePngAndDestroy takes the surface after the context is destroyed.
void drawCurves(const std::string& path)
{
    // The image is 1440 x 720, and each plot is a 288-pixel square inset 36 pixels in its cell.
    constexpr int kColumns = 4, kRows = 2, kCell = 360, kMargin = 36;
    constexpr double kRange = 4.0;
    const int width = kColumns * kCell, height = kRows * kCell;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // Circuit c goes to column (c - 1) % 4 and row (c - 1) / 4; circuit 5, for example, lands at
    // column 0, row 1, so left = 36 and top = 396.
    for (int circuit = 1; circuit <= 7; ++circuit) {
        const double left = ((circuit - 1) % kColumns) * kCell + kMargin;
        const double top = ((circuit - 1) / kColumns) * kCell + kMargin;
        const double size = kCell - 2 * kMargin;
        // Maps inputs -4..4 across the square, so x = 0 lands at left + 144.
        const auto xOf = [&](double x) { return left + (x + kRange) / (2 * kRange) * size; };
        // Flips the axis so larger outputs sit higher: y = 4 gives top, and y = -4 gives top +
        // 288.
        const auto yOf = [&](double y) { return top + (kRange - y) / (2 * kRange) * size; };

        cairo_set_line_width(cr, 1.0);
        // One grid line per integer from -4 to 4, with the zero axes drawn darker.
        for (int v = -4; v <= 4; ++v) {
            const double shade = v == 0 ? 0.55 : 0.88;
            cairo_set_source_rgb(cr, shade, shade, shade);
            cairo_move_to(cr, xOf(v), top);
            cairo_line_to(cr, xOf(v), top + size);
            cairo_move_to(cr, left, yOf(v));
            cairo_line_to(cr, left + size, yOf(v));
            cairo_stroke(cr);
        }
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_set_font_size(cr, 11);
        for (int v : {-4, 4}) {
            const std::string label = std::to_string(v);
            cairo_move_to(cr, xOf(v) - 6, top + size + 14);
            cairo_show_text(cr, label.c_str());
            cairo_move_to(cr, left - 20, yOf(v) + 4);
            cairo_show_text(cr, label.c_str());
        }
        cairo_set_font_size(cr, 14);
        cairo_move_to(cr, left, top - 10);
        cairo_show_text(cr, ("circuit " + std::to_string(circuit)).c_str());

        // The clip keeps curves whose outputs pass +-4 inside their own cell; the restore lifts it
        // before the next circuit.
        cairo_save(cr);
        cairo_rectangle(cr, left, top, size, size);
        cairo_clip(cr);
        cairo_set_line_width(cr, 1.4);
        for (int level = 0; level < orvane::kDriveCurveLevels; ++level) {
            const double t = level / 8.0;
            // Runs from blue at level 0 (0.1, 0.2, 0.9) to red at level 8 (0.9, 0.2, 0.1); the
            // legend below repeats this formula, so the two must change together.
            cairo_set_source_rgb(cr, 0.1 + 0.8 * t, 0.2, 0.9 - 0.8 * t);
            constexpr int kSteps = 1200;
            // 1201 samples 8/1200 apart, so the polyline follows sharp bends in the curves.
            for (int i = 0; i <= kSteps; ++i) {
                const double x = -kRange + 2 * kRange * i / kSteps;
                // The level becomes a drive in dB, so level 3 asks the library for 18 dB.
                const double y = orvane::characteristicDriveTransfer(static_cast<float>(x), 6.0f * level, circuit);
                if (i == 0)
                    cairo_move_to(cr, xOf(x), yOf(y));
                else
                    cairo_line_to(cr, xOf(x), yOf(y));
            }
            cairo_stroke(cr);
        }
        cairo_restore(cr);
    }
    // The eighth cell names the colours.
    const double left = 3 * kCell + kMargin, top = kCell + kMargin;
    // Legend rows sit 24 pixels apart from (1116, 396), each a swatch beside its dB label.
    cairo_set_font_size(cr, 13);
    for (int level = 0; level < orvane::kDriveCurveLevels; ++level) {
        const double t = level / 8.0;
        cairo_set_source_rgb(cr, 0.1 + 0.8 * t, 0.2, 0.9 - 0.8 * t);
        cairo_rectangle(cr, left, top + 24 * level, 28, 4);
        cairo_fill(cr);
        cairo_move_to(cr, left + 40, top + 24 * level + 7);
        cairo_show_text(cr, ("drive " + std::to_string(6 * level) + " dB").c_str());
    }
    cairo_destroy(cr);
    ov25::tools::writePngAndDestroy(surface, path);
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    gmpi_host::stopCleanlyOnSignals("orvane2-drivecurves");
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        // Passes the arguments from "--table" onward, which allows at most one file name after it.
        if (mode == "--table" && argc <= 3)
            return ov25::tools::writeGeneratedTable(argc - 1, argv + 1, "the drive curve table",
                                                    &ov25::drivecurves::driveCurveTableSource, kUsage);
        if (mode == "--png" && argc == 3) {
            // The name is checked before any drawing, and the path is printed only after the file
            // is written.
            gmpi_host::checkOutputName(argv[2], "picture");
            drawCurves(argv[2]);
            std::printf("%s\n", argv[2]);
            return 0;
        }
        // Help goes to standard output with status 0; any other argument list is an error with
        // status 1.
        std::fputs(kUsage, mode == "--help" || mode == "-h" ? stdout : stderr);
        return mode == "--help" || mode == "-h" ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "orvane2-drivecurves: " << e.what() << '\n';
        return 1;
    }
}
