// Registers the Micro Filters module with the bundle's factory.

#include "modules/voice/AnalogMicroFilters.h"
#include "platform/gmpi/Registration.h"

namespace
{
gmpi::IMpUnknown* createAnalogMicroFilters25()
{
    return static_cast<gmpi::IMpPlugin2*>(new ov25::AnalogMicroFilters());
}

[[maybe_unused]] const bool registered =
    gmpi::RegisterPlugin(gmpi::MP_SUB_TYPE_AUDIO, L"Vesk Orvane2Daxel Micro Filters", &createAnalogMicroFilters25);
} // namespace
