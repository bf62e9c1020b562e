#pragma once

#include <array>
#include <cstdint>

namespace ov25 {

// Parameters k of the Daxel block that travel in the filter settings, in the
// order of ParallelFilterSettings::values: "MIXER DRIVE", "FEEDBACK DRIVE",
// "FILTER MODEL", "KEEP LOW", "HIGH QUALITY", "FILTER ENV AMOUNT".
inline constexpr std::array<std::int32_t, 6> filterParameterIds = {0, 1, 3, 4, 5, 84};
inline constexpr std::array<float, 6> filterParameterDefaults = {15.0f, 0.0f, 1.0f, 1.0f, 1.0f, 100.0f};

// Position of parameter k in ParallelFilterSettings::values, -1 when the
// filter does not carry it.
constexpr int filterSettingIndex(int k) noexcept
{
    for (int i = 0; i < static_cast<int>(filterParameterIds.size()); ++i)
        if (filterParameterIds[static_cast<std::size_t>(i)] == k)
            return i;
    return -1;
}

// What the Analog Filter kernel runs with; travels with the samples as events.
struct ParallelFilterSettings
{
    std::array<float, 6> values = filterParameterDefaults;
    float processOn = 0.0f;    // filter processing on when at least 0.5
    float moduleOn = 0.0f;     // module on when above 0
    std::int32_t svfMode = 0;  // response of the state-variable model

    friend bool operator==(const ParallelFilterSettings&, const ParallelFilterSettings&) = default;
};

}  // namespace ov25
