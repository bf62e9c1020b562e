#pragma once

#include <cstdint>
#include <vector>

namespace ov25 {

// One rendered picture of the game screen, handed from the panel to the game
// window. The window fills in the size it wants; the panel's painter answers
// with the pixels it drew.
struct BlockfallFrame
{
    static constexpr int maxSide = 8192;

    int width = 588;        // pixel width of `pixels`
    int height = 656;       // pixel height of `pixels`
    int targetWidth = 588;  // the size the window wants, in device pixels
    int targetHeight = 656;
    // Rows top to bottom without gaps, 4 bytes a pixel: blue, green, red, alpha
    // (a 32-bit 0xAARRGGBB word in little-endian memory).
    std::vector<std::uint8_t> pixels;

    // Both sides in 1..8192 and exactly width x height x 4 bytes.
    bool complete() const
    {
        return width >= 1 && width <= maxSide && height >= 1 && height <= maxSide
               && pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u;
    }
};

}  // namespace ov25
