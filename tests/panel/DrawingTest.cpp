// The host's drawing layer, drawn into offscreen targets and read back pixel
// by pixel: colours are linear on the way in and sRGB in the pixels, gradients
// reach their end colours, text is measured and lands where it is aligned,
// bitmaps keep their opacity, the transform stack and clips nest, and a bad
// transform or value never leaves a target unusable.

#include "platform/drawing/CairoDrawing.h"
#include "platform/drawing/Drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using namespace GmpiDrawing;

struct Pixel
{
    int r, g, b, a;
};

class Canvas
{
public:
    Canvas(int width, int height)
        : factory_(gmpi_drawing::createFactory()), target_(Resource<GmpiDrawing_API::IMpBitmapRenderTarget>(
                                                       gmpi_drawing::createRenderTarget(factory_.get(), width, height)))
    {}
    BitmapRenderTarget& g() { return target_; }
    Factory factory() const { return Factory(Resource<GmpiDrawing_API::IMpFactory>::share(factory_.get())); }

    Pixel at(int x, int y)
    {
        const Bitmap bitmap = target_.GetBitmap();
        const BitmapPixels pixels = bitmap.lockPixels();
        EXPECT_EQ(pixels.getPixelFormat(), GmpiDrawing_API::MP1_PIXEL_FORMAT_BGRA_PREMULTIPLIED);
        const std::uint8_t* p = pixels.getAddress() + y * pixels.getBytesPerRow() + x * 4;
        return {p[2], p[1], p[0], p[3]};
    }

private:
    Resource<GmpiDrawing_API::IMpFactory> factory_;
    BitmapRenderTarget target_;
};

// Cairo turns a double component into 8 bits with its own rounding: one step either way.
constexpr int kByteTolerance = 1;

TEST(Drawing, LinearColourComesOutAsItsSrgbBytes)
{
    struct Case
    {
        std::uint8_t r, g, b;
    };
    const Case cases[] = {{200, 100, 50}, {35, 35, 35}, {209, 199, 182}, {0, 255, 1}, {255, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        Canvas canvas(8, 8);
        canvas.g().BeginDraw();
        canvas.g().FillRectangle(Rect(0, 0, 8, 8), canvas.g().CreateSolidColorBrush(Color::FromBytes(c.r, c.g, c.b)));
        ASSERT_EQ(canvas.g().EndDraw(), gmpi::MP_OK);
        const Pixel p = canvas.at(4, 4);
        EXPECT_NEAR(p.r, c.r, kByteTolerance);
        EXPECT_NEAR(p.g, c.g, kByteTolerance);
        EXPECT_NEAR(p.b, c.b, kByteTolerance);
        EXPECT_EQ(p.a, 255);
    }
    // Linear 0.5 is sRGB 0.7354 (188), not 128: the conversion really happens.
    Canvas canvas(4, 4);
    canvas.g().FillRectangle(Rect(0, 0, 4, 4), canvas.g().CreateSolidColorBrush(Color(0.5f, 0.5f, 0.5f)));
    canvas.g().EndDraw();
    EXPECT_NEAR(canvas.at(1, 1).r, 188, kByteTolerance);
}

TEST(Drawing, SrgbConversionRoundTripsEveryByteAndNeverGivesNaN)
{
    // The two transfer functions are inverses: every 8-bit component comes back
    // to itself (float carries far more than the 1/510 a byte can move).
    for (int byte = 0; byte < 256; ++byte) {
        const float linear = srgbToLinear(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(std::lround(linearToSrgb(linear) * 255.0f), byte) << byte;
    }
    EXPECT_EQ(srgbToLinear(255), 1.0f);
    EXPECT_NEAR(linearToSrgb(0.5f), 0.735357f, 1e-6f);   // 1.055 x 0.5^(1/2.4) - 0.055
    EXPECT_NEAR(linearToSrgb(0.002f), 0.02584f, 1e-6f);  // the linear segment: 12.92 x 0.002
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(linearToSrgb(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(linearToSrgb(inf), 1.0f);
    EXPECT_EQ(linearToSrgb(-inf), 0.0f);
    EXPECT_EQ(linearToSrgb(-0.25f), 0.0f);
}

TEST(Drawing, AlphaIsLinearAndPremultipliedInThePixels)
{
    Canvas canvas(4, 4);
    canvas.g().FillRectangle(Rect(0, 0, 4, 4), canvas.g().CreateSolidColorBrush(Color(1.0f, 1.0f, 1.0f, 0.64f)));
    canvas.g().EndDraw();
    const Pixel p = canvas.at(2, 2);
    EXPECT_NEAR(p.a, 163, kByteTolerance);  // 0.64 x 255
    EXPECT_NEAR(p.r, 163, kByteTolerance);  // white, premultiplied
}

TEST(Drawing, GradientReachesBothEndColours)
{
    // 256 pixels wide from x 0 to x 256: pixel i samples the gradient at (i + 0.5) / 256.
    Canvas canvas(256, 2);
    const LinearGradientBrush brush = canvas.g().CreateLinearGradientBrush(
        {GradientStop(0.0f, Color::FromBytes(0, 0, 0)), GradientStop(1.0f, Color::FromBytes(255, 255, 255))},
        Point(0, 0), Point(256, 0));
    ASSERT_FALSE(brush.isNull());
    canvas.g().FillRectangle(Rect(0, 0, 256, 2), brush);
    canvas.g().EndDraw();
    EXPECT_LE(canvas.at(0, 0).g, 1);
    EXPECT_GE(canvas.at(255, 0).g, 254);
    // Stops are interpolated between their sRGB encodings: the middle is mid-grey in bytes.
    EXPECT_NEAR(canvas.at(128, 0).g, 128, 2);
    // Monotonic from end to end.
    int last = -1;
    for (int x = 0; x < 256; x += 15) {
        const int v = canvas.at(x, 1).g;
        EXPECT_GE(v, last) << "x " << x;
        last = v;
    }
}

TEST(Drawing, TextIsMeasuredAndDrawnWhereItIsAligned)
{
    Canvas canvas(200, 40);
    TextFormat format = canvas.factory().CreateTextFormat(16.0f, "Arial");
    ASSERT_FALSE(format.isNull());
    format.SetTextAlignment(MP1_TEXT_ALIGNMENT::CENTER);
    format.SetParagraphAlignment(MP1_PARAGRAPH_ALIGNMENT::CENTER);
    format.SetWordWrapping(MP1_WORD_WRAPPING::NO_WRAP);

    const Size size = format.GetTextExtentU("ORVANE");
    EXPECT_GT(size.width, 30.0f);
    EXPECT_LT(size.width, 120.0f);
    EXPECT_GT(size.height, 12.0f);
    EXPECT_LT(size.height, 30.0f);
    EXPECT_EQ(format.GetTextExtentU("").width, 0.0f);
    EXPECT_GT(format.GetTextExtentU("ORVANE ORVANE").width, 1.9f * size.width);

    canvas.g().FillRectangle(Rect(0, 0, 200, 40), canvas.g().CreateSolidColorBrush(Color(0, 0, 0)));
    canvas.g().DrawTextU("ORVANE", format, Rect(0, 0, 200, 40), canvas.g().CreateSolidColorBrush(Color(1, 1, 1)));
    canvas.g().EndDraw();
    int left = 200, right = -1, top = 40, bottom = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (canvas.at(x, y).r > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no text drawn";
    // Centred: the ink's middle is the rectangle's middle within a few pixels
    // (side bearings and the cap height above the baseline are not symmetric).
    EXPECT_NEAR((left + right + 1) / 2.0, 100.0, 3.0);
    EXPECT_NEAR((top + bottom + 1) / 2.0, 20.0, 4.0);
    EXPECT_NEAR(right + 1 - left, size.width, 4.0);
}

TEST(Drawing, BitmapsDrawWithTheirOpacityAndSourceRegion)
{
    Canvas canvas(16, 8);
    // An offscreen strip of two frames: left half red, right half blue.
    BitmapRenderTarget strip = canvas.g().CreateCompatibleRenderTarget(Size(8, 4));
    ASSERT_FALSE(strip.isNull());
    strip.BeginDraw();
    strip.FillRectangle(Rect(0, 0, 4, 4), strip.CreateSolidColorBrush(Color(1, 0, 0)));
    strip.FillRectangle(Rect(4, 0, 8, 4), strip.CreateSolidColorBrush(Color(0, 0, 1)));
    ASSERT_EQ(strip.EndDraw(), gmpi::MP_OK);
    const Bitmap bitmap = strip.GetBitmap();
    EXPECT_EQ(bitmap.GetSize().width, 8.0f);

    canvas.g().FillRectangle(Rect(0, 0, 16, 8), canvas.g().CreateSolidColorBrush(Color(0, 0, 0)));
    canvas.g().DrawBitmap(bitmap, Rect(0, 0, 8, 8), Rect(4, 0, 8, 4), 1.0f,
                          MP1_BITMAP_INTERPOLATION_MODE::NEAREST_NEIGHBOR);
    canvas.g().DrawBitmap(bitmap, Rect(8, 0, 16, 8), Rect(0, 0, 4, 4), 0.4f,
                          MP1_BITMAP_INTERPOLATION_MODE::NEAREST_NEIGHBOR);
    canvas.g().EndDraw();
    const Pixel frame1 = canvas.at(4, 4);
    EXPECT_EQ(frame1.r, 0);
    EXPECT_EQ(frame1.b, 255);
    const Pixel faded = canvas.at(12, 4);
    EXPECT_NEAR(faded.r, 102, kByteTolerance);  // 0.4 x 255 over black
    EXPECT_EQ(faded.b, 0);
}

TEST(Drawing, TransformStackAndClipsNest)
{
    Canvas canvas(32, 8);
    Graphics& g = canvas.g();
    const SolidColorBrush white = g.CreateSolidColorBrush(Color(1, 1, 1));
    g.PushTransform(Matrix3x2::Translation(10, 0));
    g.PushTransform(Matrix3x2::Scale(2, 2));
    g.FillRectangle(Rect(0, 0, 2, 2), white);  // lands at 10..14 x 0..4
    g.PopTransform();
    g.PushAxisAlignedClip(Rect(10, 6, 12, 8));  // in translated space: 20..22
    g.FillRectangle(Rect(0, 0, 32, 8), white);
    g.PopAxisAlignedClip();
    g.PopTransform();
    g.FillRectangle(Rect(0, 7, 1, 8), white);
    g.EndDraw();

    EXPECT_EQ(canvas.at(10, 0).a, 255);
    EXPECT_EQ(canvas.at(13, 3).a, 255);
    EXPECT_EQ(canvas.at(14, 0).a, 0);
    EXPECT_EQ(canvas.at(9, 0).a, 0);
    EXPECT_EQ(canvas.at(20, 6).a, 255);
    EXPECT_EQ(canvas.at(19, 6).a, 0);
    EXPECT_EQ(canvas.at(22, 7).a, 0);
    EXPECT_EQ(canvas.at(0, 7).a, 255);
    EXPECT_EQ(canvas.at(0, 0).a, 0);
}

TEST(Drawing, LinesAndEllipsesCoverTheirPixels)
{
    Canvas canvas(32, 32);
    Graphics& g = canvas.g();
    const SolidColorBrush white = g.CreateSolidColorBrush(Color(1, 1, 1));
    g.DrawLine(Point(0, 2.5f), Point(32, 2.5f), white, 1.0f);
    g.FillEllipse(Point(16, 16), 6, 6, white);
    g.DrawRectangle(Rect(0.5f, 0.5f, 31.5f, 31.5f), white, 1.0f);
    g.EndDraw();
    EXPECT_EQ(canvas.at(8, 2).a, 255);
    EXPECT_EQ(canvas.at(8, 3).a, 0);
    EXPECT_EQ(canvas.at(16, 16).a, 255);
    EXPECT_EQ(canvas.at(10, 10).a, 0);  // outside the circle, inside its box
    EXPECT_EQ(canvas.at(0, 20).a, 255);
    EXPECT_EQ(canvas.at(31, 20).a, 255);
    EXPECT_EQ(canvas.at(1, 20).a, 0);
}

TEST(Drawing, BadValuesNeverLeaveTheTargetUnusable)
{
    Canvas canvas(8, 8);
    Graphics& g = canvas.g();
    const SolidColorBrush white = g.CreateSolidColorBrush(Color(1, 1, 1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    g.SetTransform(Matrix3x2::Scale(0, 0));
    g.FillRectangle(Rect(0, 0, 8, 8), white);
    g.SetTransform(Matrix3x2::Scale(nan, 1));
    g.FillRectangle(Rect(0, 0, 8, 8), white);
    g.SetTransform(Matrix3x2::Identity());
    g.FillRectangle(Rect(nan, 0, 8, 8), white);
    g.DrawLine(Point(0, 0), Point(nan, 4), white, 1);
    g.FillEllipse(Point(4, 4), 0, 3, white);
    g.DrawTextU("x", canvas.factory().CreateTextFormat(nan), Rect(0, 0, 8, 8), white);
    EXPECT_EQ(canvas.at(4, 4).a, 0);
    g.FillRectangle(Rect(0, 0, 8, 8), g.CreateSolidColorBrush(Color(nan, 0, 0)));
    EXPECT_EQ(g.EndDraw(), gmpi::MP_OK);
    EXPECT_EQ(canvas.at(4, 4).a, 255);
    EXPECT_TRUE(g.CreateCompatibleRenderTarget(Size(0, 4)).isNull());
    EXPECT_TRUE(g.CreateCompatibleRenderTarget(Size(nan, 4)).isNull());
}

TEST(Drawing, ARefusedOutlineLeavesNothingBehindForTheNextClip)
{
    // An ellipse refused for its stroke width must not widen the clip of the
    // text drawn next: a run of full blocks clipped to the top-left corner
    // colours that corner only.
    Canvas canvas(32, 16);
    Graphics& g = canvas.g();
    const SolidColorBrush white = g.CreateSolidColorBrush(Color(1, 1, 1));
    g.DrawEllipse(Point(20, 8), 6, 6, white, std::numeric_limits<float>::quiet_NaN());
    const TextFormat format = canvas.factory().CreateTextFormat(40.0f, "DejaVu Sans");
    g.DrawTextU("\u2588\u2588\u2588\u2588", format, Rect(0, 0, 8, 8), white,
                GmpiDrawing_API::MP1_DRAW_TEXT_OPTIONS_CLIP);
    EXPECT_EQ(g.EndDraw(), gmpi::MP_OK);
    EXPECT_EQ(canvas.at(4, 4).a, 255);
    EXPECT_EQ(canvas.at(20, 8).a, 0);
}

TEST(Drawing, ExtremeFiniteValuesNeverLeaveTheTargetUnusable)
{
    // The width of a box from -3e38 to 3e38 does not fit a float; a scale made
    // from it would break the Cairo context for good.
    Canvas canvas(8, 8);
    Graphics& g = canvas.g();
    const Bitmap image = canvas.factory().CreateImage(4, 4);
    g.DrawBitmap(image, Rect(-3e38f, -3e38f, 3e38f, 3e38f), Rect(0, 0, 4, 4));
    const TextFormat format = canvas.factory().CreateTextFormat(10.0f);
    g.DrawTextU("wide box", format, Rect(-3e38f, 0, 3e38f, 8), g.CreateSolidColorBrush(Color(0, 0, 0, 0)));
    g.FillRectangle(Rect(0, 0, 8, 8), g.CreateSolidColorBrush(Color(1, 1, 1)));
    EXPECT_EQ(g.EndDraw(), gmpi::MP_OK);
    EXPECT_EQ(canvas.at(4, 4).a, 255);

    // A size Pango cannot hold is refused like a size that is not finite.
    EXPECT_TRUE(canvas.factory().CreateTextFormat(1e30f).isNull());
    EXPECT_TRUE(canvas.factory().CreateTextFormat(3e6f).isNull());
    EXPECT_FALSE(canvas.factory().CreateTextFormat(2e6f).isNull());
}

TEST(Drawing, PngFilesRoundTrip)
{
    Canvas canvas(5, 3);
    canvas.g().FillRectangle(Rect(0, 0, 5, 3), canvas.g().CreateSolidColorBrush(Color::FromBytes(10, 120, 240)));
    canvas.g().FillRectangle(Rect(2, 1, 3, 2), canvas.g().CreateSolidColorBrush(Color(0, 0, 0, 0.5f)));
    canvas.g().EndDraw();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("panel-drawing-" + std::to_string(::getpid()) + ".png");
    gmpi_drawing::writePng(canvas.g().GetBitmap().get(), path.string());
    const Bitmap loaded = canvas.factory().LoadImageU("file://" + path.string());
    std::filesystem::remove(path);
    ASSERT_FALSE(loaded.isNull());
    ASSERT_EQ(loaded.GetSize().width, 5.0f);
    ASSERT_EQ(loaded.GetSize().height, 3.0f);
    const BitmapPixels pixels = loaded.lockPixels();
    const BitmapPixels original = canvas.g().GetBitmap().lockPixels();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5 * 4; ++x)
            EXPECT_EQ(pixels.getAddress()[y * pixels.getBytesPerRow() + x],
                      original.getAddress()[y * original.getBytesPerRow() + x])
                << "byte " << x << " of row " << y;

    EXPECT_TRUE(canvas.factory().LoadImageU(path.string()).isNull());  // removed
    EXPECT_THROW(gmpi_drawing::writePng(canvas.g().GetBitmap().get(), "/nonexistent-folder/x.png"), std::runtime_error);
}

// Image names may come from a shared project: only a regular file of at most
// 16 MiB is read, without blocking, and only a PNG whose header promises at
// most 16384 pixels a side and 2^26 pixels in all is decoded.
TEST(Drawing, ImageFilesAreReadOnlyWhenRegularSmallAndOfBoundedSize)
{
    Canvas canvas(1, 1);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("panel-drawing-images-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto header = [](std::uint32_t width, std::uint32_t height) {
        std::string bytes = "\x89PNG\r\n\x1a\n";
        bytes += std::string("\0\0\0\x0dIHDR", 8);
        for (std::uint32_t v : {width, height})
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += static_cast<char>((v >> shift) & 0xFF);
        bytes += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
        return bytes;
    };
    auto write = [&folder](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return (folder / name).string();
    };
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string big = header(4, 4);
    big.resize((16u << 20) + 1);
    for (const std::string& refused :
         {fifo, folder.string(), std::string("/dev/zero"), write("wide.png", header(16385, 1)),
          write("many.png", header(8193, 8193)), write("big.png", big), write("text.png", "not an image")}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(canvas.factory().LoadImageU(refused).isNull());
        EXPECT_TRUE(canvas.factory().LoadImageU("file://" + refused).isNull());
    }

    // Within the limits an image loads, its size as its header says.
    canvas.g().FillRectangle(Rect(0, 0, 1, 1), canvas.g().CreateSolidColorBrush(Color::FromBytes(1, 2, 3)));
    canvas.g().EndDraw();
    gmpi_drawing::writePng(canvas.g().GetBitmap().get(), (folder / "one.png").string());
    EXPECT_FALSE(canvas.factory().LoadImageU((folder / "one.png").string()).isNull());
    std::filesystem::remove_all(folder);
}

}  // namespace
