/*
 * Maps each part of the instrument patch to the ID of the bundle module it is created from;
 * several parts are instances of the same module.
 */
#include "instrument/InstrumentPart.h"

#include "instrument/PartPins.h"

namespace ov25::instrument {
using namespace part_pins;

const wchar_t* moduleIdOf(InstrumentPart part) noexcept
{
    switch (part) {
    case InstrumentPart::Glide: return GlidePins::kModuleId;
    case InstrumentPart::Motion: return MotionPins::kModuleId;
    // Both LFO parts are instances of one module; they differ only in how the patch wires and
    // reads them.
    case InstrumentPart::PitchLfo:
    case InstrumentPart::CutoffLfo: return LfoPins::kModuleId;
    case InstrumentPart::AnalogBank: return BankPins::kModuleId;
    case InstrumentPart::MicroFilters: return MicroPins::kModuleId;
    case InstrumentPart::AnalogFilter: return FilterPins::kModuleId;
    case InstrumentPart::EnvelopeGate: return EnvelopeGatePins::kModuleId;
    // The four carriers share one module, and carrierPart picks among them by offset from
    // Carrier1.
    case InstrumentPart::Carrier1:
    case InstrumentPart::Carrier2:
    case InstrumentPart::Carrier3:
    case InstrumentPart::Carrier4: return CarrierPins::kModuleId;
    case InstrumentPart::LegacyLadder: return LadderPins::kModuleId;
    case InstrumentPart::LegacyFxGate: return FxGatePins::kModuleId;
    case InstrumentPart::StereoBranch: return BranchPins::kModuleId;
    case InstrumentPart::GlobalSleep: return SleepPins::kModuleId;
    // AmpLeft has the same value as VoicePartCount, so that marker needs no case of its own.
    case InstrumentPart::AmpLeft:
    case InstrumentPart::AmpRight: return AmpPins::kModuleId;
    case InstrumentPart::ModernFx: return FxPins::kModuleId;
    case InstrumentPart::Output: return OutputPins::kModuleId;
    case InstrumentPart::PanelTap: return TapPins::kModuleId;
    case InstrumentPart::Transition: return TransitionPins::kModuleId;
    case InstrumentPart::PartCount: break;
    }
    // Reached for PartCount or any value outside the enum, giving an empty ID rather than a null
    // pointer.
    return L"";
}

}  // namespace ov25::instrument
