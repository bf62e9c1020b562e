/*
 * Translates a module's global pin IDs into the local indices of its pin map. IDs below
 * kDaxelPinBase are looked up in the owner's fixed ranges. IDs at or above it name parameter k =
 * ID minus kDaxelPinBase, which maps to the owner's parameter base plus its rank among that
 * owner's parameters. ownerPinCount adds the owned parameter count to each owner's fixed pin
 * count, and registerDaxelParameterPins uses a map to bind each owned parameter pin.
 */
#include "modules/voice/DaxelBlock.h"

namespace ov25
{
namespace
{
struct FixedRange
{
    int firstId;
    int lastId;
    int firstLocal;
};

// Local index of parameter k within an owner's map: the owner's parameters
// occupy consecutive indices from parameterBase, in increasing k.
int parameterLocal(DaxelOwner owner, int k, int parameterBase) noexcept
{
    // A k out of range or owned by another module yields -1. For example, the filter owns k 0, 1,
    // 3, 4, 5 and 84, so k 84 has rank 5 and maps to 16 + 5 = 21.
    if (k < 0 || k >= kDaxelParameterCount || daxelParameters[static_cast<std::size_t>(k)].owner != owner)
        return -1;
    int rank = 0;
    for (int j = 0; j < k; ++j)
        rank += daxelParameters[static_cast<std::size_t>(j)].owner == owner ? 1 : 0;
    return parameterBase + rank;
}

template <std::size_t N>
int mapPin(int pinId, const FixedRange (&fixed)[N], DaxelOwner owner, int parameterBase) noexcept
{
    if (pinId >= kDaxelPinBase)
        return parameterLocal(owner, pinId - kDaxelPinBase, parameterBase);
    // The first range that contains the ID wins, and an ID in no range yields -1.
    for (const FixedRange& range : fixed)
        if (pinId >= range.firstId && pinId <= range.lastId)
            return range.firstLocal + (pinId - range.firstId);
    return -1;
}

int ownedCount(DaxelOwner owner) noexcept
{
    int count = 0;
    for (const DaxelParameter& p : daxelParameters)
        count += p.owner == owner ? 1 : 0;
    return count;
}
} // namespace

int bankPin(int pinId) noexcept
{
    // IDs 28 and 29 fall in no range, so they map to -1. ID 30 maps to 28 and ID 43 to 41, which
    // fills locals 0 to 41 before the parameters at 42.
    static constexpr FixedRange fixed[] = {{0, 27, 0}, {30, 43, 28}};
    return mapPin(pinId, fixed, DaxelOwner::AnalogBank, 42);
}

int filterPin(int pinId) noexcept
{
    static constexpr FixedRange fixed[] = {{0, 15, 0}};
    return mapPin(pinId, fixed, DaxelOwner::AnalogFilter, 16);
}

int fxPin(int pinId) noexcept
{
    // IDs 10 to 17 map to locals 41 to 48, while parameters start at local 10.
    static constexpr FixedRange fixed[] = {{0, 9, 0}, {10, 17, 41}};
    return mapPin(pinId, fixed, DaxelOwner::ModernFx, 10);
}

int motionPin(int pinId) noexcept
{
    static constexpr FixedRange fixed[] = {{0, 13, 0}, {20, 24, 14}};
    return mapPin(pinId, fixed, DaxelOwner::Motion, 19);
}

int lfoPin(int pinId) noexcept
{
    static constexpr FixedRange fixed[] = {{0, 6, 0}};
    return mapPin(pinId, fixed, DaxelOwner::LfoTuning, 7);
}

int glidePin(int pinId) noexcept
{
    static constexpr FixedRange fixed[] = {{0, 5, 0}};
    return mapPin(pinId, fixed, DaxelOwner::Glide, 6);
}

int ownerPinCount(DaxelOwner owner) noexcept
{
    switch (owner)
    {
    case DaxelOwner::AnalogBank: return 42 + ownedCount(owner);
    case DaxelOwner::AnalogFilter: return 16 + ownedCount(owner);
    case DaxelOwner::ModernFx: return 18 + ownedCount(owner);
    case DaxelOwner::Motion: return 19 + ownedCount(owner);
    case DaxelOwner::LfoTuning: return 7 + ownedCount(owner);
    case DaxelOwner::Glide: return 6 + ownedCount(owner);
    }
    // Reached only for an owner value not named in the switch.
    return 0;
}

void registerDaxelParameterPins(gmpi::MpPluginBase& module, DaxelParameterPins& pins, DaxelOwner owner,
                                int (*pinMap)(int) noexcept)
{
    for (int k = 0; k < kDaxelParameterCount; ++k)
    {
        if (daxelParameters[static_cast<std::size_t>(k)].owner != owner)
            continue;
        const int local = pinMap(kDaxelPinBase + k);
        // A negative local means the map did not place this parameter, so no pin is bound for it.
        if (local >= 0)
            module.initializePin(local, pins[static_cast<std::size_t>(k)]);
    }
}

} // namespace ov25
