#include "modules/fx/expanded/FxPitchKernel.h"

#include <algorithm>
#include <numbers>

namespace orvane {

namespace {

// Level i, phase j (offset j / 64 frames), tap k: 2 b sinc(2 b (k - 7 - j / 64))
// under a Blackman window over the 16 taps, each phase then divided by its sum so
// that it passes DC at unity. Computed in double, stored in single precision.
FxPitchKernel::Table buildTable()
{
    using std::numbers::pi;
    FxPitchKernel::Table values{};
    for (int level = 0; level < FxPitchKernel::kLevels; ++level) {
        const double b = FxPitchKernel::kCutoffs[static_cast<std::size_t>(level)];
        for (int phase = 0; phase < FxPitchKernel::kPhases; ++phase) {
            std::array<double, FxPitchKernel::kTaps> taps{};
            double sum = 0.0;
            for (int k = 0; k < FxPitchKernel::kTaps; ++k) {
                const double x = 2.0 * b * (k - FxPitchKernel::kCentre - phase / 64.0);
                const double sinc = std::fabs(x) < 1e-9 ? 1.0 : std::sin(pi * x) / (pi * x);
                const double window = 0.42 - 0.5 * std::cos(2.0 * pi * k / 15.0) + 0.08 * std::cos(4.0 * pi * k / 15.0);
                taps[static_cast<std::size_t>(k)] = window * 2.0 * b * sinc;
                sum += taps[static_cast<std::size_t>(k)];
            }
            auto& out = values[static_cast<std::size_t>(level)][static_cast<std::size_t>(phase)];
            for (int k = 0; k < FxPitchKernel::kTaps; ++k)
                out[static_cast<std::size_t>(k)] = static_cast<float>(taps[static_cast<std::size_t>(k)] / sum);
        }
    }
    return values;
}

}  // namespace

const FxPitchKernel::Table& FxPitchKernel::table()
{
    static const Table values = buildTable();
    return values;
}

int FxPitchKernel::levelForRatio(double ratio) noexcept
{
    const double limit = 0.45 / std::max(ratio, 1.0);  // a NaN ratio falls through to level 8
    for (int level = 0; level < kLevels; ++level)
        if (kCutoffs[static_cast<std::size_t>(level)] <= limit)
            return level;
    return kLevels - 1;
}

}  // namespace orvane
