// Where the panel finds its artwork: a copy of the module bundle in a scratch
// bundle layout (Contents/MacOS) finds the images in Contents/Resources; without
// them the panel falls back to the host's artwork parameters, looks again after
// those change, and never blocks or decodes without bound on what a project
// names.

#include "tests/panel/PanelRig.h"
#include "tests/panel/RecordingContext.h"

#include "panel/PanelLayout.h"
#include "platform/host/ModuleHost.h"

#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {
using namespace panel_test;
namespace fs = std::filesystem;

// A scratch bundle: the module file in Contents/MacOS, nothing else yet.
struct ScratchBundle
{
    fs::path root;
    fs::path resources;
    std::unique_ptr<gmpi_host::Bundle> bundle;
    gmpi_host::GuiHost host{pinRule()};

    explicit ScratchBundle(const std::string& name)
    {
        root = fs::temp_directory_path() / ("panel-artwork-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root);
        fs::create_directories(root / "Contents" / "MacOS");
        resources = root / "Contents" / "Resources";
        const fs::path module = root / "Contents" / "MacOS" / "Orvane2Daxel.so";
        fs::copy_file(ORVANE2_BUNDLE_PATH, module);
        bundle = std::make_unique<gmpi_host::Bundle>(module.string());
    }
    ~ScratchBundle()
    {
        host.destroy();
        bundle.reset();
        fs::remove_all(root);
    }
    void open()
    {
        host.create(*bundle, ov25::kPanelModuleId);
        host.measure(1024, 925);
    }
    // The red component of a canvas pixel.
    int redAt(int x, int y)
    {
        const GmpiDrawing::Bitmap frame = host.render();
        const GmpiDrawing::BitmapPixels pixels = frame.lockPixels();
        return pixels.getAddress()[y * pixels.getBytesPerRow() + x * 4 + 2];
    }
};

std::string writeSolid(const fs::path& file, int width, int height, double red)
{
    fs::create_directories(file.parent_path());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, red, 0.0, 0.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    return file.string();
}

// The margin left of the page, where only the backdrop or the page image shows.
constexpr int kMarginX = 5;
constexpr int kMarginY = 500;
constexpr int kBackdropRed = 35;

TEST(PanelArtwork, TheBundlesOwnResourcesFolderIsFoundFirst)
{
    ScratchBundle scratch("resources");
    writeSolid(scratch.resources / "ov25-native-page-0.png", 1024, 925, 200 / 255.0);
    writeSolid(scratch.resources / "ov25-native-knob.png", 40, 2000, 120 / 255.0);
    // A host image for the same page is not asked for while the bundle has one.
    scratch.host.setText(ov25::artworkParameter(0),
                         writeSolid(scratch.root / "elsewhere" / "page.png", 1024, 925, 90 / 255.0));
    scratch.open();
    EXPECT_EQ(scratch.redAt(kMarginX, kMarginY), 200);
    const ov25::UiRect& face = ov25::uiWidgets[0].inner;
    EXPECT_EQ(
        scratch.redAt(static_cast<int>((face.left + face.right) / 2), static_cast<int>((face.top + face.bottom) / 2)),
        120);
}

TEST(PanelArtwork, WithoutImagesTheBackdropAndValueTextsShow)
{
    ScratchBundle scratch("none");
    scratch.open();
    EXPECT_EQ(scratch.redAt(kMarginX, kMarginY), kBackdropRed);
    RecordingContext context;
    scratch.host.graphics()->OnRender(&context);
    const ov25::UiRect& value = ov25::uiWidgets[0].value;
    EXPECT_EQ(context.textsIn(value.left, value.top, value.right, value.bottom).size(), 1u);
}

TEST(PanelArtwork, TheHostsImagesStandInAndAreLookedUpAgainAfterAChange)
{
    ScratchBundle scratch("host");
    const fs::path later = scratch.root / "later" / "page.png";
    scratch.host.setText(ov25::artworkParameter(0), later.string());
    scratch.open();
    EXPECT_EQ(scratch.redAt(kMarginX, kMarginY), kBackdropRed);  // not there yet

    // Each image is tried once: one that appears later shows only after the
    // artwork parameters change.
    writeSolid(later, 1024, 925, 150 / 255.0);
    EXPECT_EQ(scratch.redAt(kMarginX, kMarginY), kBackdropRed);
    scratch.host.setText(ov25::artworkParameter(0), later.string());
    EXPECT_EQ(scratch.redAt(kMarginX, kMarginY), 150);

    // A name the host resolves as an "Image" resource.
    scratch.host.resources[{"ocean-page", "Image"}] =
        "file://" + writeSolid(scratch.root / "resolved" / "page.png", 1024, 925, 60 / 255.0);
    scratch.host.setText(ov25::artworkParameter(0), "ocean-page");
    EXPECT_EQ(scratch.redAt(kMarginX, kMarginY), 60);
}

TEST(PanelArtwork, AProjectNamingAFifoAHugeFileOrABombGetsNoArtAtOnce)
{
    ScratchBundle scratch("hostile");
    const fs::path fifo = scratch.root / "artwork.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = scratch.root / "huge.png";
    {
        std::ofstream out(huge, std::ios::binary);
        out << "\x89PNG\r\n\x1a\n";
        out.seekp((17 << 20) - 1);
        out.put('\0');
    }
    // A header promising 16384 x 16384 pixels (a gigabyte once decoded).
    const fs::path bomb = scratch.root / "bomb.png";
    {
        const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0,
                                        13,   'I', 'H', 'D', 'R',  0,    0,    0x40, 0, 0, 0,
                                        0x40, 0,   8,   6,   0,    0,    0,    0,    0, 0, 0};
        std::ofstream(bomb, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
    }
    scratch.host.setText(ov25::artworkParameter(0), fifo.string());
    scratch.host.setText(ov25::kParamKnobArtwork, huge.string());
    scratch.open();
    EXPECT_EQ(scratch.redAt(kMarginX, kMarginY), kBackdropRed);
    scratch.host.setText(ov25::artworkParameter(0), bomb.string());
    EXPECT_EQ(scratch.redAt(kMarginX, kMarginY), kBackdropRed);
    scratch.host.setText(ov25::artworkParameter(0), "/dev/zero");
    EXPECT_EQ(scratch.redAt(kMarginX, kMarginY), kBackdropRed);
}

}  // namespace
