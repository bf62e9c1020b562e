// Registers the Micro Filters module with the bundle's factory.

#include "modules/voice/AnalogMicroFilters.h"
#include "modules/voice/AnalogMicroFiltersPins.h"
#include "platform/gmpi/Registration.h"

namespace {
gmpi::IMpUnknown* createAnalogMicroFilters25()
{
    return static_cast<gmpi::IMpPlugin2*>(new ov25::AnalogMicroFilters());
}

[[maybe_unused]] const bool registered =
    gmpi::RegisterPlugin(gmpi::MP_SUB_TYPE_AUDIO, ov25::AnalogMicroFiltersPins::kModuleId, &createAnalogMicroFilters25);
}  // namespace
