#pragma once
// The Daxel parameter block shared by the owner modules, their pin maps, the
// control-voltage convention and the latency convention of the module frame.
//
// Parameter k of the block (k = 0..140) is pin id 100 + k in every owner's code,
// control-table id 504 + k and control-table key 1802620000 + k. Each owner
// registers only its own parameters, under the local index its pin map gives.

#include "platform/gmpi/MpBase2.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace ov25 {
enum class DaxelOwner : std::int32_t
{
    AnalogBank = 0,
    AnalogFilter = 1,
    ModernFx = 2,
    Motion = 3,
    LfoTuning = 4,
    Glide = 5,
};

inline constexpr int kDaxelParameterCount = 141;
inline constexpr int kDaxelPinBase = 100;                    // pin id of parameter 0
inline constexpr int kDaxelControlIdBase = 504;              // control-table id of parameter 0
inline constexpr std::uint32_t kDaxelKeyBase = 1802620000u;  // control-table key of parameter 0

struct DaxelParameter
{
    DaxelOwner owner;
    float defaultValue;  // the block default: an owner's fallback for a non-finite value
    float minimum;
    float maximum;
    int steps;  // 0 = continuous
    std::string_view name;
};

inline constexpr std::array<DaxelParameter, kDaxelParameterCount> daxelParameters = {{
#include "modules/shared/DaxelParameterTable.inc"
}};

namespace detail {
template <typename T, typename F>
constexpr std::array<T, kDaxelParameterCount> columnOf(F field)
{
    std::array<T, kDaxelParameterCount> column{};
    for (int k = 0; k < kDaxelParameterCount; ++k)
        column[static_cast<std::size_t>(k)] = field(daxelParameters[static_cast<std::size_t>(k)]);
    return column;
}
}  // namespace detail

// Owner kind of each parameter: 0 Analog Bank, 1 Analog Filter, 2 Modern FX,
// 3 Motion, 4 LFO Tuning, 5 Glide.
inline constexpr std::array<std::int32_t, kDaxelParameterCount> daxelOwners =
    detail::columnOf<std::int32_t>([](const DaxelParameter& p) { return static_cast<std::int32_t>(p.owner); });

inline constexpr std::array<float, kDaxelParameterCount> daxelDefaults =
    detail::columnOf<float>([](const DaxelParameter& p) { return p.defaultValue; });

namespace detail {
struct FixedPinRange
{
    int firstId;
    int lastId;
    int firstLocal;
};

// Local index of parameter k within an owner's map: the owner's parameters
// occupy consecutive indices from parameterBase, in increasing k.
constexpr int parameterLocal(DaxelOwner owner, int k, int parameterBase) noexcept
{
    if (k < 0 || k >= kDaxelParameterCount || daxelParameters[static_cast<std::size_t>(k)].owner != owner)
        return -1;
    int rank = 0;
    for (int j = 0; j < k; ++j)
        rank += daxelParameters[static_cast<std::size_t>(j)].owner == owner ? 1 : 0;
    return parameterBase + rank;
}

template <std::size_t N>
constexpr int mapPin(int pinId, const FixedPinRange (&fixed)[N], DaxelOwner owner, int parameterBase) noexcept
{
    if (pinId >= kDaxelPinBase)
        return parameterLocal(owner, pinId - kDaxelPinBase, parameterBase);
    for (const FixedPinRange& range : fixed)
        if (pinId >= range.firstId && pinId <= range.lastId)
            return range.firstLocal + (pinId - range.firstId);
    return -1;
}

inline constexpr FixedPinRange kBankFixedPins[] = {{0, 27, 0}, {30, 43, 28}};
inline constexpr FixedPinRange kFilterFixedPins[] = {{0, 15, 0}};
inline constexpr FixedPinRange kFxFixedPins[] = {{0, 9, 0}, {10, 17, 41}};
inline constexpr FixedPinRange kMotionFixedPins[] = {{0, 13, 0}, {20, 24, 14}};
inline constexpr FixedPinRange kLfoFixedPins[] = {{0, 6, 0}};
inline constexpr FixedPinRange kGlideFixedPins[] = {{0, 5, 0}};
}  // namespace detail

// Pin maps: pin id (fixed pin below 100, parameter k at 100 + k) to local pin
// index, or -1 for an id the owner does not have. Fixed pins come first (Modern
// FX keeps a second group of fixed pins after its parameters); parameters keep
// increasing k order. Each module's pin header names its pins through its map.
constexpr int bankPin(int pinId) noexcept
{
    return detail::mapPin(pinId, detail::kBankFixedPins, DaxelOwner::AnalogBank, 42);
}
constexpr int filterPin(int pinId) noexcept
{
    return detail::mapPin(pinId, detail::kFilterFixedPins, DaxelOwner::AnalogFilter, 16);
}
constexpr int fxPin(int pinId) noexcept
{
    return detail::mapPin(pinId, detail::kFxFixedPins, DaxelOwner::ModernFx, 10);
}
constexpr int motionPin(int pinId) noexcept
{
    return detail::mapPin(pinId, detail::kMotionFixedPins, DaxelOwner::Motion, 19);
}
constexpr int lfoPin(int pinId) noexcept
{
    return detail::mapPin(pinId, detail::kLfoFixedPins, DaxelOwner::LfoTuning, 7);
}
constexpr int glidePin(int pinId) noexcept
{
    return detail::mapPin(pinId, detail::kGlideFixedPins, DaxelOwner::Glide, 6);
}

// Number of local pins an owner exposes (fixed pins and its own parameters).
int ownerPinCount(DaxelOwner owner) noexcept;

// The value of a block parameter pin, with a non-finite value replaced by the
// block default of k.
inline float blockValueOrDefault(float value, int k) noexcept
{
    return std::isfinite(value) ? value : daxelDefaults[static_cast<std::size_t>(k)];
}

// One float-in pin per block parameter; an owner registers only its own.
using DaxelParameterPins = std::array<gmpi::FloatInPin, kDaxelParameterCount>;

// Registers the owner's parameter pins under the local indices of its map.
void registerDaxelParameterPins(gmpi::MpPluginBase& module, DaxelParameterPins& pins, DaxelOwner owner,
                                int (*pinMap)(int) noexcept);

// SE volt convention: control signals on audio pins are floats in which 1.0
// stands for 10 V; pitch is 1 V per octave with 0.5 (5 V) = 440 Hz.
inline constexpr float kVoltsPerUnit = 10.0f;
inline constexpr float kPitchNonFinite = 0.5f;

// A pitch input that is not finite reads as 0.5 (440 Hz).
inline float sanitisePitch(float pitch) noexcept { return std::isfinite(pitch) ? pitch : kPitchNonFinite; }

// f = 440 x 2^(10 v - 5) Hz.
inline double pitchToHz(double pitch) noexcept
{
    if (!std::isfinite(pitch))
        pitch = kPitchNonFinite;
    return 440.0 * std::exp2(10.0 * pitch - 5.0);
}

// Latency convention: what each module reports (host samples, whatever the rate).
inline constexpr int kAnalogBankLatency = 12;
inline constexpr int kMicroFiltersLatency = 12;
inline constexpr int kAnalogFilterLatency = 140;
inline constexpr int kModernFxLatency = 64;

}  // namespace ov25
