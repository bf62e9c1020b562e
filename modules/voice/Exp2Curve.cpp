#include "modules/voice/Exp2Curve.h"

#include <numbers>

namespace ov25 {

const std::array<Exp2CurveSegment, Exp2Curve::kSegments>& Exp2Curve::segments() noexcept
{
    // Hermite interpolant of 2^u between u = i / 256 and (i + 1) / 256, with the
    // exact slopes y ln 2 / 256 at both ends (per unit of the local t).
    static const std::array<Exp2CurveSegment, kSegments> table = [] {
        std::array<Exp2CurveSegment, kSegments> t{};
        constexpr double ln2 = std::numbers::ln2;
        for (int i = 0; i < kSegments; ++i) {
            const double y0 = std::exp2(static_cast<double>(i) / 256.0);
            const double y1 = std::exp2(static_cast<double>(i + 1) / 256.0);
            const double d0 = y0 * ln2 / 256.0;
            const double d1 = y1 * ln2 / 256.0;
            t[static_cast<std::size_t>(i)] = {y0, d0, 3.0 * (y1 - y0) - 2.0 * d0 - d1, 2.0 * (y0 - y1) + d0 + d1};
        }
        return t;
    }();
    return table;
}

}  // namespace ov25
