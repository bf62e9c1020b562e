// Registers the output-chain modules of this source unit with the bundle's
// factory, in registry order. The audio side of the editor panel shares its ID
// with the panel's GUI and controller objects, which register under other kinds.

#include "modules/fx/DaxelAmpExpression.h"
#include "modules/fx/DaxelAmpExpressionPins.h"
#include "modules/fx/DaxelMidiTap.h"
#include "modules/fx/DaxelMidiTapPins.h"
#include "modules/fx/DaxelOutput.h"
#include "modules/fx/DaxelOutputPins.h"
#include "modules/fx/PresetTransition.h"
#include "modules/fx/PresetTransitionPins.h"
#include "platform/gmpi/Registration.h"

namespace {
template <typename Module>
gmpi::IMpUnknown* create()
{
    return static_cast<gmpi::IMpPlugin2*>(new Module());
}

gmpi::IMpUnknown* createPresetTransition22() { return create<ov25::PresetTransition>(); }
gmpi::IMpUnknown* createDaxelMidiTap42() { return create<ov25::DaxelMidiTap>(); }
gmpi::IMpUnknown* createDaxelOutput98() { return create<ov25::DaxelOutput>(); }
gmpi::IMpUnknown* createDaxelAmpExpression118() { return create<ov25::DaxelAmpExpression>(); }

using gmpi::MP_SUB_TYPE_AUDIO;
using gmpi::RegisterPlugin;

// One line per module, in registry order.
[[maybe_unused]] const bool registered[] = {
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::PresetTransitionPins::kModuleId, &createPresetTransition22),
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelMidiTapPins::kModuleId, &createDaxelMidiTap42),
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelOutputPins::kModuleId, &createDaxelOutput98),
    RegisterPlugin(MP_SUB_TYPE_AUDIO, ov25::DaxelAmpExpressionPins::kModuleId, &createDaxelAmpExpression118),
};
}  // namespace
