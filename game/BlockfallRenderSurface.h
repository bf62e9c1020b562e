#pragma once

#include "game/BlockfallFrame.h"
#include "platform/drawing/Drawing.h"

#include <functional>

namespace ov25 {
// Runs `paint` with the game screen's 588 x 656 area (panel 218, 164 to 806,
// 820) mapped onto `g`'s whole target: scaled by (sx, sy) after a translation
// by (-218, -164). The previous transform comes back also when `paint` throws.
// Throws when sx or sy is not a finite number above 0 or there is no target.
void drawBlockfallInNativeContext(GmpiDrawing::Graphics& g, float sx, float sy, const std::function<void()>& paint);
}  // namespace ov25

// The offscreen target the panel paints the game screen into for the game
// window. GUI thread only.
class BlockfallRenderSurface
{
public:
    static constexpr int gameWidth = 588;
    static constexpr int gameHeight = 656;

    // A 588 x 656 target compatible with the host's drawing context.
    explicit BlockfallRenderSurface(GmpiDrawing_API::IMpDeviceContext* context);

    // Makes the target w x h (each 1..8192) when it is another size.
    void ensureSize(int w, int h);
    // Paints a frame at the frame's target size with `paint` and puts its
    // pixels into `frame` in blue, green, red, alpha order.
    void render(ov25::BlockfallFrame& frame, const std::function<void(GmpiDrawing::Graphics&)>& paint);

    // Turns the locked rows of a bitmap into a tight blue, green, red, alpha
    // buffer. `format` is a locked bitmap's pixel format code (0..4).
    static std::vector<std::uint8_t> convert(const std::uint8_t* rows, int bytesPerRow, int width, int height,
                                             int format);

    int width = gameWidth;
    int height = gameHeight;

private:
    GmpiDrawing::BitmapRenderTarget target;
};
