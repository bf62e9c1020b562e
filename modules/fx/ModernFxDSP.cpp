// Registers the Modern FX module with the bundle's factory.

#include "modules/fx/DaxelModernFx.h"
#include "modules/fx/DaxelModernFxPins.h"
#include "platform/gmpi/Registration.h"

namespace {
gmpi::IMpUnknown* createDaxelModernFx67() { return static_cast<gmpi::IMpPlugin2*>(new ov25::DaxelModernFx()); }

[[maybe_unused]] const bool registered =
    gmpi::RegisterPlugin(gmpi::MP_SUB_TYPE_AUDIO, ov25::DaxelModernFxPins::kModuleId, &createDaxelModernFx67);
}  // namespace
