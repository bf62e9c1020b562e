/*
 * Builds the default slot record, seeding each expanded entry with its type's defaults.
 */
#include "modules/fx/rack/FxSlotParameters.h"

namespace orvane {

FxSlotParameters::FxSlotParameters()
{
    // Indices 0..17 take types 14..31 and 18..40 take types 33..55, so entry 18, which types 32
    // and 33 share, gets type 33's defaults.
    for (int i = 0; i < kExpandedRecords; ++i)
        expanded[static_cast<std::size_t>(i)] = expandedFxDefaults(i <= 17 ? i + 14 : i + 15);
}

}  // namespace orvane
