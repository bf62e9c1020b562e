/*
 * Paints the game screen into an offscreen bitmap target and copies its pixels into a
 * `BlockfallFrame` as tightly packed blue, green, red, alpha bytes. `render` first resizes the
 * target to the frame's requested size with `ensureSize`, then paints through
 * `drawBlockfallInNativeContext`, which maps the panel's game area onto the whole target. Once
 * drawing has ended it locks the target's bitmap and hands the rows to `convert`, which reorders
 * each pixel by the bitmap's format code. Every failure throws `std::runtime_error`.
 */
#include "game/BlockfallRenderSurface.h"

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {
// Where blue, green, red and alpha sit within a source pixel, by the locked
// bitmap's pixel format code.
struct ByteOrder
{
    // Byte offsets 0..3 inside one 4-byte source pixel.
    int blue, green, red, alpha;
};

const std::array<ByteOrder, 5>& byteOrders()
{
    // Indexed by the locked bitmap's format code; `convert` refuses any code outside 0..4 before
    // it indexes here.
    static const std::array<ByteOrder, 5> table{{
        {3, 2, 1, 0},  // 0: alpha, red, green, blue
        {2, 1, 0, 3},  // 1: red, green, blue, alpha
        {1, 2, 3, 0},  // 2: alpha, blue, green, red
        {0, 1, 2, 3},  // 3: blue, green, red, alpha
        {0, 1, 2, 3},  // 4: the same
    }};
    return table;
}

// Returns an empty render target when there is no context or it lacks the device-context
// interface; callers detect this through `GetTarget() == nullptr`.
GmpiDrawing::BitmapRenderTarget compatibleTarget(GmpiDrawing_API::IMpDeviceContext* context, int w, int h)
{
    if (context == nullptr)
        return {};
    GmpiDrawing::Resource<GmpiDrawing_API::IMpDeviceContext> deviceContext;
    if (context->queryInterface(GmpiDrawing_API::SE_IID_DEVICECONTEXT_MPGUI,
                                reinterpret_cast<void**>(deviceContext.put()))
            != gmpi::MP_OK
        || !deviceContext)
        return {};
    GmpiDrawing::Graphics g(deviceContext.get());
    return g.CreateCompatibleRenderTarget(GmpiDrawing::Size(static_cast<float>(w), static_cast<float>(h)));
}
}  // namespace

namespace ov25 {
void drawBlockfallInNativeContext(GmpiDrawing::Graphics& g, float sx, float sy, const std::function<void()>& paint)
{
    if (g.isNull() || !std::isfinite(sx) || !std::isfinite(sy) || sx <= 0.0f || sy <= 0.0f)
        throw std::runtime_error("The native Blockfall bitmap context is unavailable.");
    // The translation runs before the scale, so panel point (806, 820) becomes (588, 656), and
    // with sx = sy = 2 it lands on (1176, 1312), the far corner of a doubled target.
    g.PushTransform(GmpiDrawing::Matrix3x2::Translation(-218.0f, -164.0f) * GmpiDrawing::Matrix3x2::Scale(sx, sy));
    try {
        paint();
    } catch (...) {
        g.PopTransform();
        throw;
    }
    g.PopTransform();
}
}  // namespace ov25

BlockfallRenderSurface::BlockfallRenderSurface(GmpiDrawing_API::IMpDeviceContext* context)
    : target(compatibleTarget(context, gameWidth, gameHeight))
{
    // A surface never exists without a target, which lets `ensureSize` and `render` use `target`
    // without checking it.
    if (target.GetTarget() == nullptr)
        throw std::runtime_error("The native game drawing target is unavailable.");
}

void BlockfallRenderSurface::ensureSize(int w, int h)
{
    if (w < 1 || w > ov25::BlockfallFrame::maxSide || h < 1 || h > ov25::BlockfallFrame::maxSide)
        throw std::runtime_error("Invalid game surface dimensions.");
    if (w == width && h == height)
        return;
    // The new target is made compatible with the current one; `target`, `width` and `height`
    // change only after it exists, so a failure keeps the old surface whole.
    GmpiDrawing::BitmapRenderTarget replacement = compatibleTarget(target.GetTarget(), w, h);
    if (replacement.GetTarget() == nullptr)
        throw std::runtime_error("The game drawing target could not be created.");
    target = std::move(replacement);
    width = w;
    height = h;
}

void BlockfallRenderSurface::render(ov25::BlockfallFrame& frame,
                                    const std::function<void(GmpiDrawing::Graphics&)>& paint)
{
    // A frame size below 1 means no request and falls back to 588 x 656; any other size outside
    // 1..maxSide makes `ensureSize` throw.
    ensureSize(frame.targetWidth >= 1 ? frame.targetWidth : gameWidth,
               frame.targetHeight >= 1 ? frame.targetHeight : gameHeight);

    target.BeginDraw();
    try {
        // The scale is the target size over the game size, for example 1176 / 588 = 2.0
        // horizontally.
        ov25::drawBlockfallInNativeContext(target, static_cast<float>(width) / gameWidth,
                                           static_cast<float>(height) / gameHeight, [&] { paint(target); });
    } catch (...) {
        // `EndDraw` must pair with `BeginDraw` even when painting throws; its result is ignored
        // here because the original exception is rethrown.
        target.EndDraw();
        throw;
    }
    if (target.EndDraw() != gmpi::MP_OK)
        throw std::runtime_error("The game frame could not be drawn.");

    const GmpiDrawing::Bitmap bitmap = target.GetBitmap();
    if (bitmap.isNull())
        throw std::runtime_error("The game frame is unavailable.");
    GmpiDrawing_API::MP1_SIZE_U size{};
    bitmap.get()->GetSize(&size);
    const GmpiDrawing::BitmapPixels pixels = bitmap.lockPixels(GmpiDrawing_API::MP1_BITMAP_LOCK_READ);
    // The locked bitmap must match the surface size, and each row must hold at least `width`
    // 4-byte pixels, so that `convert` never reads past a row.
    if (static_cast<std::int64_t>(size.width) != width || static_cast<std::int64_t>(size.height) != height
        || pixels.getAddress() == nullptr || pixels.getBytesPerRow() < width * 4)
        throw std::runtime_error("The game pixel layout is invalid.");
    frame.pixels = convert(pixels.getAddress(), pixels.getBytesPerRow(), width, height, pixels.getPixelFormat());
    frame.width = width;
    frame.height = height;
}

std::vector<std::uint8_t> BlockfallRenderSurface::convert(const std::uint8_t* rows, int bytesPerRow, int width,
                                                          int height, int format)
{
    // A wrapper without a bitmap reports -1: only the five known layouts pass.
    if (format < 0 || format >= static_cast<int>(byteOrders().size()))
        throw std::runtime_error("The game pixel format is unsupported.");
    // The output has no row padding, even when the source's `bytesPerRow` is larger.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4u;
    std::vector<std::uint8_t> out(rowBytes * static_cast<std::size_t>(height), 0);
    const ByteOrder order = byteOrders()[static_cast<std::size_t>(format)];
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(bytesPerRow);
        std::uint8_t* destination = out.data() + static_cast<std::size_t>(y) * rowBytes;
        // Formats 3 and 4 already store blue, green, red, alpha, so their rows are copied whole
        // instead of pixel by pixel.
        if (format >= 3) {
            std::memcpy(destination, source, rowBytes);
            continue;
        }
        for (int x = 0; x < width; ++x, source += 4, destination += 4) {
            destination[0] = source[order.blue];
            destination[1] = source[order.green];
            destination[2] = source[order.red];
            destination[3] = source[order.alpha];
        }
    }
    return out;
}
