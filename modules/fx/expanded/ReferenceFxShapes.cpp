/*
 * Reads the saturation table with bilinear interpolation. The input selects two neighbouring
 * points and the drive two neighbouring levels. blend mixes along the points on each level first,
 * then between the two levels.
 */
#include "modules/fx/expanded/ReferenceFxShapes.h"

#include <algorithm>
#include <cmath>

namespace orvane {

#include "modules/fx/expanded/ReferenceFxShapesData.inc"

namespace {

// Linear interpolation that returns exactly z at t = 1 and stays between a and z.
float blend(float a, float z, float t) noexcept
{
    if (a == 0.0f || z == 0.0f || (a < 0.0f) != (z < 0.0f))
        return t * z + (1.0f - t) * a;
    return a + t * (z - a);
}

}  // namespace

float referenceFxShape(int curve, float x, float drive) noexcept
{
    const auto row = static_cast<std::size_t>(std::clamp(curve, 1, 16) - 1);
    const float limitedX = std::isnan(x) ? 0.0f : std::clamp(x, -3.0f, 3.0f);
    const float limitedDrive = std::isnan(drive) ? 0.0f : std::clamp(drive, 0.0f, 1.0f);

    // Both positions are >= 0, so truncation is the floor.
    const float position = (limitedX + 3.0f) * 170.66667f;
    const int point = std::min(static_cast<int>(position), 1023);
    const float fraction = std::min(position - static_cast<float>(point), 1.0f);
    const float levelPosition = limitedDrive * 8.0f;
    // Drive 0.3 gives level 2 with fraction 0.4. Drive 1 gives level 7 with fraction 1, which
    // reads level 8.
    const int level = std::min(static_cast<int>(levelPosition), 7);
    const float levelFraction = levelPosition - static_cast<float>(level);

    const auto i = static_cast<std::size_t>(point);
    const float* lower = referenceFxShapes[row][static_cast<std::size_t>(level)];
    const float* upper = referenceFxShapes[row][static_cast<std::size_t>(level) + 1];
    const float atLower = blend(lower[i], lower[i + 1], fraction);
    const float atUpper = blend(upper[i], upper[i + 1], fraction);
    return blend(atLower, atUpper, levelFraction);
}

}  // namespace orvane
