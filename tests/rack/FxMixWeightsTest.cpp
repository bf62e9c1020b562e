/*
 * Tests fxMixWeights, which turns a mix amount and a law number into dry and wet gains, and
 * fxMixChoice, which picks a law, or fully wet, from effect settings. The first test sweeps every
 * law over interior mixes against a double-precision reference. The second pins exact values and
 * end points, including out-of-range and non-numeric mixes. The third walks a table of settings
 * through fxMixChoice.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "modules/fx/rack/FxMixWeights.h"

namespace {

using orvane::fxMixChoice;
using orvane::fxMixWeights;

// The laws written out in double, independently of the implementation's grouping.
std::pair<double, double> expected(double x, int law)
{
    const double pi = std::numbers::pi;
    // Any number other than 1 to 6 falls to the linear law.
    switch (law) {
    case 1: return {std::cos(x * pi / 2), std::sin(x * pi / 2)};
    case 2: {
        // Both branches give t = pi/4 at x = 0.5, so dry and wet both equal cos(pi/4) ≈ 0.7071
        // there.
        const double t = x <= 0.5 ? pi / 4 * std::expm1(6 * x) / std::expm1(3)
                                  : pi / 2 - pi / 4 * std::expm1(6 * (1 - x)) / std::expm1(3);
        return {std::cos(t), std::sin(t)};
    }
    case 3:
        // At x = 0.5 both gains are 1. At x = 0, wet is expm1(0) = 0, and at x = 1, dry is 0.
        return {x <= 0.5 ? 1.0 : std::expm1(4 * (1 - x)) / std::expm1(2),
                x <= 0.5 ? std::expm1(4 * x) / std::expm1(2) : 1.0};
    case 4: {
        const double s = std::pow(std::sin(x * pi / 2), 2);
        return {1 - s * s, s};
    }
    case 5: {
        // At x = 1, s = sin²(pi/4) = 0.5, so dry = 1 - 0.25 = 0.75 and wet = 0.5, the values
        // checked below.
        const double s = std::pow(std::sin(x * pi / 4), 2);
        return {1 - s * s, s};
    }
    // Worked example: at x = 0.3, dry = min(1.4, 1) = 1 and wet = 0.6.
    case 6: return {std::min(2 * (1 - x), 1.0), std::min(2 * x, 1.0)};
    default: return {1 - x, x};
    }
}

TEST(FxMixWeights, EveryLawFollowsItsFormulaAcrossTheMixRange)
{
    // -3, 0, 7 and 99 all take the linear default in the reference, so fxMixWeights must agree on
    // them.
    for (int law : {-3, 0, 1, 2, 3, 4, 5, 6, 7, 99}) {
        for (double x : {0.05, 0.1, 0.25, 0.3, 0.45, 0.5, 0.55, 0.7, 0.75, 0.9, 0.99}) {
            const auto [dry, wet] = fxMixWeights(static_cast<float>(x), law);
            // The mix goes through float first, so the reference sees the same rounded input as
            // the implementation.
            const auto [wantDry, wantWet] = expected(static_cast<float>(x), law);
            EXPECT_NEAR(dry, wantDry, 2e-6) << "law " << law << " mix " << x;
            EXPECT_NEAR(wet, wantWet, 2e-6) << "law " << law << " mix " << x;
        }
    }
}

TEST(FxMixWeights, ListedValuesAndEndPoints)
{
    EXPECT_NEAR(fxMixWeights(0.5f, 1).first, 0.70710678f, 1e-6f);
    EXPECT_NEAR(fxMixWeights(0.5f, 1).second, 0.70710678f, 1e-6f);
    // Exact equality holds because both min calls clamp to exactly 1.0.
    EXPECT_EQ(fxMixWeights(0.5f, 6), std::make_pair(1.0f, 1.0f));
    EXPECT_EQ(fxMixWeights(0.5f, 3), std::make_pair(1.0f, 1.0f));
    EXPECT_NEAR(fxMixWeights(1.0f, 5).first, 0.75f, 1e-6f);
    EXPECT_NEAR(fxMixWeights(1.0f, 5).second, 0.5f, 1e-6f);
    EXPECT_EQ(fxMixWeights(0.0f, 5), std::make_pair(1.0f, 0.0f));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Law 5 is left out because at mix 1 it gives (0.75, 0.5), not (0, 1). Law 12 is outside 1 to
    // 6.
    for (int law : {0, 1, 2, 3, 4, 6, 12}) {
        // Exact end points, also for mixes beyond them and for non-numbers (which count as 0).
        for (float x : {0.0f, -1.0f, nan, inf * -1.0f})
            EXPECT_EQ(fxMixWeights(x, law), std::make_pair(1.0f, 0.0f)) << law << " " << x;
        for (float x : {1.0f, 7.0f})
            EXPECT_EQ(fxMixWeights(x, law), std::make_pair(0.0f, 1.0f)) << law << " " << x;
    }
    EXPECT_EQ(fxMixWeights(inf, 0), std::make_pair(1.0f, 0.0f));
}

TEST(FxMixWeights, DefaultLawRules)
{
    struct Case
    {
        int type, mode;
        bool upDown;
        int kind, mixLaw, altMixLaw;
        bool equalPower;
        int law;
        bool fullyWet;
    };
    // Per the table, a non-negative mixLaw wins: {45, ..., 1} gives 1 instead of type 45's 4. With
    // mixLaw -7 and altMixLaw -2 under equalPower the result is 4, but altMixLaw 2 gives 2.
    const Case cases[] = {
        {34, 0, false, 0, -1, 0, false, 4, false}, {45, 0, false, 0, -1, 0, false, 4, false},
        {55, 0, false, 0, -1, 0, false, 4, false}, {39, 0, false, 0, -1, 0, false, 5, false},
        {44, 0, false, 0, -1, 0, false, 6, false}, {35, 2, false, 0, -1, 0, false, 2, false},
        {35, 8, false, 0, -1, 0, false, 1, false}, {37, 0, false, 0, -1, 0, false, 1, false},
        {35, 0, false, 0, -1, 0, false, 0, false}, {40, 0, false, 0, -1, 3, true, 0, false},
        {35, 3, false, 0, -1, 0, false, 0, true},  {35, 3, false, 0, 2, 0, false, 0, true},
        {27, 0, true, 0, -1, 0, false, 0, true},   {27, 0, true, 5, -1, 0, false, 0, false},
        {27, 0, false, 0, -1, 0, false, 0, false}, {14, 0, false, 0, -1, 3, false, 3, false},
        {14, 0, false, 0, -1, 0, true, 4, false},  {11, 0, false, 0, -1, 0, false, 0, false},
        {0, 0, false, 5, -1, 2, true, 2, false},   {0, 0, false, 5, -7, -2, true, 4, false},
        {14, 0, false, 0, 6, 3, true, 6, false},   {45, 0, false, 0, 1, 0, false, 1, false},
    };
    for (const Case& c : cases) {
        const auto choice = fxMixChoice(c.type, c.mode, c.upDown, c.kind, c.mixLaw, c.altMixLaw, c.equalPower);
        EXPECT_EQ(choice.fullyWet, c.fullyWet) << "type " << c.type << " mode " << c.mode;
        // When the case is fully wet, the law field is not compared.
        if (!c.fullyWet) {
            EXPECT_EQ(choice.law, c.law) << "type " << c.type << " mode " << c.mode << " law " << c.mixLaw;
        }
    }
}

}  // namespace
