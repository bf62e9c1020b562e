// Registers the voice modules of this source unit with the bundle's factory, in
// registry order.

#include "modules/voice/DaxelAnalogBank.h"
#include "modules/voice/DaxelAnalogBankPins.h"
#include "modules/voice/DaxelAnalogFilter.h"
#include "modules/voice/DaxelAnalogFilterPins.h"
#include "modules/voice/DaxelEnvelopeGate.h"
#include "modules/voice/DaxelEnvelopeGatePins.h"
#include "modules/voice/DaxelGlide.h"
#include "modules/voice/DaxelGlidePins.h"
#include "modules/voice/DaxelLegacyFxGate.h"
#include "modules/voice/DaxelLegacyFxGatePins.h"
#include "modules/voice/DaxelLegacyGlobalSleep.h"
#include "modules/voice/DaxelLegacyGlobalSleepPins.h"
#include "modules/voice/DaxelLfoTuning.h"
#include "modules/voice/DaxelLfoTuningPins.h"
#include "modules/voice/DaxelMotion.h"
#include "modules/voice/DaxelMotionPins.h"
#include "modules/voice/DaxelStereoBranch.h"
#include "modules/voice/DaxelStereoBranchPins.h"
#include "platform/gmpi/Registration.h"

namespace {
// Factory shared by every module below. It allocates the module with new and returns it through
// its IMpPlugin2 base. Nothing here keeps the pointer, so the returned pointer is the only
// reference to the new module.
template <typename Module>
gmpi::IMpUnknown* create()
{
    // The static_cast to IMpPlugin2 picks that base subobject before the implicit conversion to
    // IMpUnknown, so the returned address is that of the IMpPlugin2 part of Module.
    return static_cast<gmpi::IMpPlugin2*>(new Module());
}

// RegisterPlugin is given a plain function pointer, so each module gets its own non-template
// wrapper around create. Each wrapper is paired with its Pins class's kModuleId in the registered
// array below.
gmpi::IMpUnknown* createDaxelMotion102() { return create<ov25::DaxelMotion>(); }
gmpi::IMpUnknown* createDaxelAnalogBank313() { return create<ov25::DaxelAnalogBank>(); }
gmpi::IMpUnknown* createDaxelStereoBranch335() { return create<ov25::DaxelStereoBranch>(); }
gmpi::IMpUnknown* createDaxelAnalogFilter351() { return create<ov25::DaxelAnalogFilter>(); }
gmpi::IMpUnknown* createDaxelLegacyFxGate360() { return create<ov25::DaxelLegacyFxGate>(); }
gmpi::IMpUnknown* createDaxelLfoTuning376() { return create<ov25::DaxelLfoTuning>(); }
gmpi::IMpUnknown* createDaxelEnvelopeGate387() { return create<ov25::DaxelEnvelopeGate>(); }
gmpi::IMpUnknown* createDaxelGlide398() { return create<ov25::DaxelGlide>(); }
// A new module needs both a wrapper here and a RegisterPlugin line with its Pins kModuleId. A
// wrapper with no registration line is never handed to the factory.
gmpi::IMpUnknown* createDaxelLegacyGlobalSleep411() { return create<ov25::DaxelLegacyGlobalSleep>(); }

using gmpi::MP_SUB_TYPE_AUDIO;
using gmpi::RegisterPlugin;

// One line per module, in registry order.
[[maybe_unused]] const bool registered[] = {
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelMotionPins::kModuleId, &createDaxelMotion102),
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelAnalogBankPins::kModuleId, &createDaxelAnalogBank313),
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelStereoBranchPins::kModuleId, &createDaxelStereoBranch335),
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelAnalogFilterPins::kModuleId, &createDaxelAnalogFilter351),
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelLegacyFxGatePins::kModuleId, &createDaxelLegacyFxGate360),
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelLfoTuningPins::kModuleId, &createDaxelLfoTuning376),
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelEnvelopeGatePins::kModuleId, &createDaxelEnvelopeGate387),
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelGlidePins::kModuleId, &createDaxelGlide398),
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelLegacyGlobalSleepPins::kModuleId, &createDaxelLegacyGlobalSleep411),
};
}  // namespace
