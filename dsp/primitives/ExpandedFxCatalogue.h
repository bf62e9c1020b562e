#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvane {

// One user control of an expanded effect algorithm. Names and units are display
// texts only; no processing code reads them. The default-constructed value is the
// blank entry that fills unused places of rows and detail pages.
struct FxControlSpec
{
    std::string_view name{};  // caption, upper case
    std::string_view unit{};  // suffix with its leading blank (" ms", " Hz"); empty when unitless
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float step = 0.001f;  // 1 for whole-number controls and switches
};

inline constexpr int kExpandedFxMaxModes = 16;
inline constexpr int kExpandedFxMaxControls = 16;
inline constexpr int kExpandedFxMaxDetails = 24;

// Lowest and highest algorithm value that has a row of its own.
inline constexpr int kExpandedFxFirstType = 14;
inline constexpr int kExpandedFxLastType = 55;
inline constexpr int kExpandedFxTypeCount = kExpandedFxLastType - kExpandedFxFirstType + 1;

// One algorithm of the expanded effect slot.
struct ExpandedFxSpec
{
    std::string_view key{};
    std::string_view title{};
    std::string_view category{};
    std::string_view description{};
    std::array<std::string_view, kExpandedFxMaxModes> modeNames{};  // modes 0 .. modeCount - 1
    std::int32_t modeCount = 1;
    std::array<FxControlSpec, kExpandedFxMaxControls> controls{};  // in parameter order
    std::int32_t controlCount = 0;
    bool tempoSync = false;  // control 0 is a time or rate that may follow the host tempo
};

// Further controls of an algorithm; entries at or above `count` are blank.
struct ExpandedFxDetailSpec
{
    std::array<FxControlSpec, kExpandedFxMaxDetails> controls{};
    std::int32_t count = 0;
};

// Row of an algorithm: types below 14 give row 14, types above 55 row 55. The rows
// are built on the first call (thread-safe) and never change afterwards.
const ExpandedFxSpec& expandedFxSpec(int type);

// The sixteen normalized controls of the engine-path algorithms ("CONTROL 1" ..
// "CONTROL 16", 0..1, step 1e-6, control 1 defaulting to 0.3). The alternate set
// defaults controls 1 to 4 to 1/3, 0.375, 1 and 0.5.
const std::array<FxControlSpec, kExpandedFxMaxControls>& coreFxNormalizedControls(bool alternate);

// Detail page of an algorithm: 14 space, 15 echo, 16 pitch, 23 ensemble, 24 phaser,
// 25 flanger, 34 to 41 the normalized page (all defaults 0); every other type the
// empty page.
const ExpandedFxDetailSpec& expandedFxDetailSpec(int type);

}  // namespace orvane
