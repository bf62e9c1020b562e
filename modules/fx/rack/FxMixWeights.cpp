/*
 * Computes dry and wet gains for a mix law, and chooses the law, or a fully wet blend, that a rack
 * slot uses from its effect type, mode and settings.
 */
#include "modules/fx/rack/FxMixWeights.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

std::pair<float, float> fxMixWeights(float mix, int law) noexcept
{
    const double x = std::isfinite(mix) ? std::clamp(static_cast<double>(mix), 0.0, 1.0) : 0.0;
    constexpr double halfPi = std::numbers::pi / 2.0;
    // Law 5 skips the endpoint shortcut, so its curve alone decides the weights at 0 and 1.
    if (law != 5) {
        if (x <= 0.0)
            return {1.0f, 0.0f};
        if (x >= 1.0)
            return {0.0f, 1.0f};
    }
    double dry = 1.0 - x;
    double wet = x;
    switch (law) {
    case 1:
        dry = std::cos(x * halfPi);
        wet = std::sin(x * halfPi);
        break;
    case 2: {
        // t reaches pi/4 from either side at x = 0.5, so both weights are about 0.707 there.
        const double t = x <= 0.5 ? (std::numbers::pi / 4.0) * std::expm1(6.0 * x) / std::expm1(3.0)
                                  : halfPi - (std::numbers::pi / 4.0) * std::expm1(6.0 * (1.0 - x)) / std::expm1(3.0);
        dry = std::cos(t);
        wet = std::sin(t);
        break;
    }
    case 3:
        dry = x <= 0.5 ? 1.0 : std::expm1(4.0 * (1.0 - x)) / std::expm1(2.0);
        // For example, x = 0.25 gives dry 1 and wet expm1(1) / expm1(2) ≈ 0.269.
        wet = x <= 0.5 ? std::expm1(4.0 * x) / std::expm1(2.0) : 1.0;
        break;
    case 4:
    case 5: {
        const double angle = law == 4 ? x * halfPi : x * std::numbers::pi / 4.0;
        const double s = std::sin(angle) * std::sin(angle);
        // At x = 0.5, law 4 gives s = 0.5, so dry is 0.75 and wet is 0.5.
        dry = 1.0 - s * s;
        wet = s;
        break;
    }
    case 6:
        dry = std::min(2.0 * (1.0 - x), 1.0);
        wet = std::min(2.0 * x, 1.0);
        break;
    default: break;
    }
    return {static_cast<float>(dry), static_cast<float>(wet)};
}

FxMixChoice fxMixChoice(int type, int mode, bool upDownVariant, int kind, int mixLaw, int altMixLaw,
                        bool equalPowerMix) noexcept
{
    if ((type == 35 && mode == 3) || (type == 27 && kind == 0 && upDownVariant))
        return {0, true};
    if (mixLaw >= 0)
        return {mixLaw, false};
    // The checks run in order: types 45..55 all take law 4 before any later test is reached.
    if (type >= 34 && type <= 55) {
        if (type == 34 || type >= 45)
            return {4, false};
        if (type == 39)
            return {5, false};
        if (type == 44)
            return {6, false};
        if (type == 35 && mode == 2)
            return {2, false};
        if ((type == 35 && mode == 8) || type == 37)
            return {1, false};
        return {0, false};
    }
    if (altMixLaw > 0)
        return {altMixLaw, false};
    return {equalPowerMix ? 4 : 0, false};
}

}  // namespace orvane
