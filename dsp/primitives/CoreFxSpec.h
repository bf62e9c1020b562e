#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "dsp/primitives/ExpandedFxCatalogue.h"

namespace orvane {

// What the sixteen normalized controls of an engine-path algorithm (types 34..55)
// mean: the physical controls of the type and mode, with names, ranges, defaults and
// response curves. The slot maps its normalized values through this record.
//
// The controls reuse FxControlSpec, but here its fourth number (`step`) is the curve
// code, read through curveOf(): -1 exponential (when the minimum is above 0), 0
// linear, c > 0 a curve skewed by expm1(c x) / expm1(c).
struct CoreFxSpec
{
    static constexpr int kMaxControls = 32;

    std::string_view title{};
    std::array<FxControlSpec, kMaxControls> controls = blankControls();
    std::int32_t count = 0;  // valid entries of `controls`
    std::int32_t secondaryIndex = 0;
    bool flag = false;

    [[nodiscard]] static constexpr float curveOf(const FxControlSpec& c) noexcept { return c.step; }

private:
    static constexpr std::array<FxControlSpec, kMaxControls> blankControls() noexcept
    {
        std::array<FxControlSpec, kMaxControls> a{};
        for (auto& c : a)
            c.step = 0.0f;
        return a;
    }
};

// The spec of an engine-path type and mode. The slot passes types 34..55 with modes
// within the type's catalogue mode count; any other type gives the type 35 controls
// of the mode clamped to 0..8, with secondary index 0 and the flag off.
CoreFxSpec coreFxSpec(int type, int mode);

// Physical value of a control for a normalized value x: x non-finite counts as 0 and
// is clamped to 0..1, then the control's curve applies (in double precision).
double mapCoreControl(const FxControlSpec& control, double x) noexcept;

// The inverse of mapCoreControl for a physical value clamped to the control's range.
double unmapCoreControl(const FxControlSpec& control, double value) noexcept;

}  // namespace orvane
