#pragma once
// The module instances of the instrument host patch: the parts each voice
// runs, then the parts after the voice sum.

namespace ov25::instrument {
enum class InstrumentPart
{
    Glide,
    Motion,
    PitchLfo,
    CutoffLfo,
    AnalogBank,
    MicroFilters,
    AnalogFilter,
    EnvelopeGate,
    Carrier1,
    Carrier2,
    Carrier3,
    Carrier4,
    LegacyLadder,
    LegacyFxGate,
    StereoBranch,
    GlobalSleep,
    VoicePartCount,
    // After the voice sum.
    AmpLeft = VoicePartCount,
    AmpRight,
    ModernFx,
    Output,
    PanelTap,
    Transition,
    PartCount
};

inline constexpr int kVoicePartCount = static_cast<int>(InstrumentPart::VoicePartCount);
inline constexpr int kInstrumentPartCount = static_cast<int>(InstrumentPart::PartCount);

// The ID of the bundle's module a part is an instance of.
const wchar_t* moduleIdOf(InstrumentPart part) noexcept;

inline constexpr InstrumentPart carrierPart(int oscillator) noexcept
{
    return static_cast<InstrumentPart>(static_cast<int>(InstrumentPart::Carrier1) + oscillator);
}

}  // namespace ov25::instrument
