/*
 * Counts each owner's local pins and registers that owner's block parameter pins with a module. A
 * count is the owner's fixed pins plus its entries in the parameter table. Registration walks the
 * table in increasing k, matching the order its pin map assigns local indices in.
 */
#include "modules/shared/DaxelBlock.h"

namespace ov25 {
namespace {
int ownedCount(DaxelOwner owner) noexcept
{
    int count = 0;
    for (const DaxelParameter& p : daxelParameters)
        count += p.owner == owner ? 1 : 0;
    return count;
}
}  // namespace

int ownerPinCount(DaxelOwner owner) noexcept
{
    switch (owner) {
    // Fixed counts match the fixed ranges of each map: Analog Bank has pins 0..27 and 30..43, 28 +
    // 14 = 42.
    case DaxelOwner::AnalogBank: return 42 + ownedCount(owner);
    case DaxelOwner::AnalogFilter: return 16 + ownedCount(owner);
    case DaxelOwner::ModernFx: return 18 + ownedCount(owner);
    case DaxelOwner::Motion: return 19 + ownedCount(owner);
    case DaxelOwner::LfoTuning: return 7 + ownedCount(owner);
    case DaxelOwner::Glide: return 6 + ownedCount(owner);
    }
    // A value outside the enumerators exposes no pins.
    return 0;
}

void registerDaxelParameterPins(gmpi::MpPluginBase& module, DaxelParameterPins& pins, DaxelOwner owner,
                                int (*pinMap)(int) noexcept)
{
    for (int k = 0; k < kDaxelParameterCount; ++k) {
        if (daxelParameters[static_cast<std::size_t>(k)].owner != owner)
            continue;
        // The map gives -1 for an id the owner lacks; such a parameter is skipped, and the pin
        // array stays indexed by k.
        const int local = pinMap(kDaxelPinBase + k);
        if (local >= 0)
            module.initializePin(local, pins[static_cast<std::size_t>(k)]);
    }
}

}  // namespace ov25
