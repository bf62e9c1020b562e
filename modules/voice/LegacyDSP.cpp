// Registers the legacy ladder module with the bundle's factory.

#include "modules/voice/LegacyLadderGuard.h"
#include "modules/voice/LegacyLadderGuardPins.h"
#include "platform/gmpi/Registration.h"

namespace {
gmpi::IMpUnknown* createLegacyLadderGuard31() { return static_cast<gmpi::IMpPlugin2*>(new ov25::LegacyLadderGuard()); }

[[maybe_unused]] const bool registered =
    gmpi::RegisterPlugin(gmpi::MP_SUB_TYPE_AUDIO, ov25::LegacyLadderGuardPins::kModuleId, &createLegacyLadderGuard31);
}  // namespace
