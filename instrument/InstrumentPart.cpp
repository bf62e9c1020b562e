#include "instrument/InstrumentPart.h"

#include "modules/fx/DaxelAmpExpressionPins.h"
#include "modules/fx/DaxelMidiTapPins.h"
#include "modules/fx/DaxelModernFxPins.h"
#include "modules/fx/DaxelOutputPins.h"
#include "modules/fx/PresetTransitionPins.h"
#include "modules/voice/AnalogMicroFiltersPins.h"
#include "modules/voice/DaxelAnalogBankPins.h"
#include "modules/voice/DaxelAnalogFilterPins.h"
#include "modules/voice/DaxelEnvelopeGatePins.h"
#include "modules/voice/DaxelGlidePins.h"
#include "modules/voice/DaxelLegacyFxGatePins.h"
#include "modules/voice/DaxelLegacyGlobalSleepPins.h"
#include "modules/voice/DaxelLfoTuningPins.h"
#include "modules/voice/DaxelMotionPins.h"
#include "modules/voice/DaxelStereoBranchPins.h"
#include "modules/voice/LegacyCarrierGuardPins.h"
#include "modules/voice/LegacyLadderGuardPins.h"

namespace gmpi_host
{
const wchar_t* moduleIdOf(InstrumentPart part) noexcept
{
    switch (part)
    {
    case InstrumentPart::Glide: return ov25::DaxelGlidePins::kModuleId;
    case InstrumentPart::Motion: return ov25::DaxelMotionPins::kModuleId;
    case InstrumentPart::PitchLfo:
    case InstrumentPart::CutoffLfo: return ov25::DaxelLfoTuningPins::kModuleId;
    case InstrumentPart::AnalogBank: return ov25::DaxelAnalogBankPins::kModuleId;
    case InstrumentPart::MicroFilters: return ov25::AnalogMicroFiltersPins::kModuleId;
    case InstrumentPart::AnalogFilter: return ov25::DaxelAnalogFilterPins::kModuleId;
    case InstrumentPart::EnvelopeGate: return ov25::DaxelEnvelopeGatePins::kModuleId;
    case InstrumentPart::Carrier1:
    case InstrumentPart::Carrier2:
    case InstrumentPart::Carrier3:
    case InstrumentPart::Carrier4: return ov25::LegacyCarrierGuardPins::kModuleId;
    case InstrumentPart::LegacyLadder: return ov25::LegacyLadderGuardPins::kModuleId;
    case InstrumentPart::LegacyFxGate: return ov25::DaxelLegacyFxGatePins::kModuleId;
    case InstrumentPart::StereoBranch: return ov25::DaxelStereoBranchPins::kModuleId;
    case InstrumentPart::GlobalSleep: return ov25::DaxelLegacyGlobalSleepPins::kModuleId;
    case InstrumentPart::AmpLeft:
    case InstrumentPart::AmpRight: return ov25::DaxelAmpExpressionPins::kModuleId;
    case InstrumentPart::ModernFx: return ov25::DaxelModernFxPins::kModuleId;
    case InstrumentPart::Output: return ov25::DaxelOutputPins::kModuleId;
    case InstrumentPart::PanelTap: return ov25::DaxelMidiTapPins::kModuleId;
    case InstrumentPart::Transition: return ov25::PresetTransitionPins::kModuleId;
    case InstrumentPart::PartCount: break;
    }
    return L"";
}

} // namespace gmpi_host
