/*
 * Looks up rows of the constant control table and converts between a control's value and its 0..1
 * position. Lookups by id or key scan the table and return the first match; controlAt
 * bounds-checks the index, so an unfound -1 becomes nullptr. denormalizeControl quantizes through
 * quantizeControl, and not-a-number inputs fall back to the row's default.
 */
#include "presets/ControlTable.h"

#include <algorithm>
#include <cmath>

namespace ov25 {

const ControlSpec* controlAt(int index) noexcept
{
    if (index < 0 || index >= controlCount)
        return nullptr;
    return &controls[static_cast<std::size_t>(index)];
}

int controlIndexById(int id) noexcept
{
    // 433 rows: a scan costs less than anyone who calls it notices.
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].id == id)
            return static_cast<int>(i);
    return -1;
}

int controlIndexByKey(std::uint32_t key) noexcept
{
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i].key == key)
            return static_cast<int>(i);
    return -1;
}

const ControlSpec* controlById(int id) noexcept { return controlAt(controlIndexById(id)); }

const ControlSpec* controlByKey(std::uint32_t key) noexcept { return controlAt(controlIndexByKey(key)); }

double normalizeControl(const ControlSpec& spec, double value) noexcept
{
    const double minimum = spec.minimum;
    const double span = static_cast<double>(spec.maximum) - minimum;
    // A control whose bounds are equal has a single value, reported as position 0.
    if (span == 0.0)
        return 0.0;
    if (std::isnan(value))
        value = spec.defaultValue;
    // Downward rows work too: minimum 10 and maximum -10 give a span of -20, so 10 maps to 0 and
    // -10 to 1.
    return std::clamp((value - minimum) / span, 0.0, 1.0);
}

double quantizeControl(const ControlSpec& spec, double position) noexcept
{
    if (std::isnan(position))
        return normalizeControl(spec, spec.defaultValue);
    position = std::clamp(position, 0.0, 1.0);
    if (spec.steps < 2)
        return position;
    // Example with 5 steps: last is 4, so 0.6 becomes round(2.4) / 4 = 0.5.
    const double last = spec.steps - 1;
    return std::round(position * last) / last;
}

double denormalizeControl(const ControlSpec& spec, double position) noexcept
{
    const double minimum = spec.minimum;
    // Example: minimum 0, maximum 100, 5 steps; position 0.6 quantizes to 0.5, giving 50.
    return minimum + quantizeControl(spec, position) * (static_cast<double>(spec.maximum) - minimum);
}

double clampControl(const ControlSpec& spec, double value) noexcept
{
    if (std::isnan(value))
        return spec.defaultValue;
    // Ordering the bounds lets the downward pan-depth rows clamp too, since std::clamp needs low
    // not above high.
    const double low = std::min(spec.minimum, spec.maximum);
    const double high = std::max(spec.minimum, spec.maximum);
    return std::clamp(value, low, high);
}

}  // namespace ov25
