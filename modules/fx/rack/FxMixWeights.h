#pragma once

#include <cstdint>
#include <utility>

namespace orvane {

// Dry and wet weights of mix `x` (0..1, non-finite counts as 0) under one of seven
// laws: 0 (and any value not listed) linear, 1 sine and cosine, 2 sine and cosine on
// an exponential curve, 3 exponential rise with both sides at 1 in the middle, 4 and
// 5 squared-sine power laws, 6 both sides at 1 in the middle. Every law but 5 gives
// (1, 0) at 0 and (0, 1) at 1; law 5 reaches only (0.75, 0.5) at 1.
[[nodiscard]] std::pair<float, float> fxMixWeights(float x, int law) noexcept;

// How a rack slot blends its effect with its dry signal.
struct FxMixChoice
{
    int law = 0;
    bool fullyWet = false;  // dry 0, wet 1 whatever the mix
};

// The blend a slot uses: its own law when `mixLaw` is 0 or more, otherwise the
// default of its effect (the engine types 34..55 by type and mode, then `altMixLaw`
// when above 0, equal power when asked, else linear). Type 35 in mode 3 and the
// up/down variant of type 27 always run fully wet.
[[nodiscard]] FxMixChoice fxMixChoice(int type, int mode, bool upDownVariant, int kind, int mixLaw, int altMixLaw,
                                      bool equalPowerMix) noexcept;

}  // namespace orvane
