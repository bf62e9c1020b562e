#pragma once
// The vocabulary that the three halves of the "Vesk Orvane2Daxel Panel" module
// share: the audio half (the MIDI tap), the GUI half (the panel) and the
// controller. They never call one another; they exchange plain integers, floats
// and strings through the module's parameters, which the host stores in the
// project, binds to the panel's GUI pins and hands to the controller by handle.

// The panel (kind 2) and the controller (kind 4) register under the module's
// ID, kPanelModuleId, as its audio half does.
#include "modules/shared/PanelModuleId.h"
#include "presets/ControlTable.h"

#include <cstdint>

namespace ov25 {

inline constexpr std::int32_t kPanelControlCount = controlCount;  // one parameter pair per control
inline constexpr std::int32_t kPanelPageCount = 24;
inline constexpr std::int32_t kPanelGuiPinCount = 903;

// Panel parameter ids. Ids 5, 13..15 and every id not listed are unused.
inline constexpr std::int32_t kParamCommand = 0;             // int32, panel -> controller
inline constexpr std::int32_t kParamStatus = 1;              // int32, controller -> panel
inline constexpr std::int32_t kParamLearnWord = 2;           // int32, from the MIDI tap's word output
inline constexpr std::int32_t kParamPresetName = 3;          // UTF-8 string
inline constexpr std::int32_t kParamEdited = 4;              // bool
inline constexpr std::int32_t kParamPage = 6;                // int32, 0..23
inline constexpr std::int32_t kParamFavourite = 7;           // bool
inline constexpr std::int32_t kParamLevelLeft = 8;           // float, from the MIDI tap
inline constexpr std::int32_t kParamLevelRight = 9;          // float, from the MIDI tap
inline constexpr std::int32_t kParamSignalGuard = 10;        // int32, from the Output module
inline constexpr std::int32_t kParamAcknowledgedEpoch = 11;  // int32, from the engine
inline constexpr std::int32_t kParamPresetEpoch = 12;        // int32, panel -> controller
inline constexpr std::int32_t kParamValueBase = 16;          // + control index: float value in the control's units
inline constexpr std::int32_t kParamAssignmentBase = 1024;   // + control index: int32 learn code or -1
inline constexpr std::int32_t kParamArtworkBase = 2500;      // + page: UTF-8 image resource name
inline constexpr std::int32_t kParamKnobArtwork = 2600;      // UTF-8 image resource name

constexpr std::int32_t valueParameter(std::int32_t controlIndex) noexcept { return kParamValueBase + controlIndex; }
constexpr std::int32_t assignmentParameter(std::int32_t controlIndex) noexcept
{
    return kParamAssignmentBase + controlIndex;
}
constexpr std::int32_t artworkParameter(std::int32_t page) noexcept { return kParamArtworkBase + page; }

// The GUI pin bound to a panel parameter id, or -1 for an id without a pin.
// Values and MIDI assignments interleave (odd and even pins 5..870), so both
// pins of one control sit side by side.
constexpr std::int32_t panelGuiPin(std::int32_t id) noexcept
{
    if (id >= kParamCommand && id <= kParamEdited)
        return id;
    if (id >= kParamPage && id <= kParamPresetEpoch)
        return 890 + id;
    if (id >= kParamValueBase && id < kParamValueBase + kPanelControlCount)
        return 5 + 2 * (id - kParamValueBase);
    if (id >= kParamAssignmentBase && id < kParamAssignmentBase + kPanelControlCount)
        return 6 + 2 * (id - kParamAssignmentBase);
    if (id >= kParamArtworkBase && id < kParamArtworkBase + kPanelPageCount)
        return 871 + (id - kParamArtworkBase);
    if (id == kParamKnobArtwork)
        return 895;
    return -1;
}

// Command actions. A code is action x 1024 + control index + 1; actions that
// name no control use index -1, so their code is action x 1024.
inline constexpr std::int32_t kCommandBlock = 1024;
inline constexpr std::int32_t kActionNone = 0;
inline constexpr std::int32_t kActionLearn = 1;
inline constexpr std::int32_t kActionUnlearn = 2;
inline constexpr std::int32_t kActionCancelLearn = 3;
inline constexpr std::int32_t kActionGestureBegin = 4;
inline constexpr std::int32_t kActionGestureEnd = 5;
inline constexpr std::int32_t kActionEpochBump = 6;
inline constexpr std::int32_t kActionPresetLoad = 7;
inline constexpr std::int32_t kActionIdlePoll = 8;

constexpr std::int32_t commandCode(std::int32_t action, std::int32_t controlIndex = -1) noexcept
{
    return action * kCommandBlock + controlIndex + 1;
}

inline constexpr std::int32_t kCommandCancelLearn = 3072;
inline constexpr std::int32_t kCommandPresetLoad = 7168;
inline constexpr std::int32_t kCommandIdlePoll = 8192;

// Status codes the controller writes to kParamStatus.
inline constexpr std::int32_t kStatusIdle = 0;
inline constexpr std::int32_t kStatusLearnArmed = 1;
inline constexpr std::int32_t kStatusAssignmentSaved = 2;    // "MIDI assignment saved"
inline constexpr std::int32_t kStatusAssignmentRemoved = 3;  // "MIDI assignment removed"
inline constexpr std::int32_t kStatusBadCommand = 5;

// The instrument parameter field that carries a control's gesture flag (one
// byte: 1 while a drag is in progress).
inline constexpr std::int32_t kGestureField = 14;

// MIDI-learn word: serial << 18 | channel << 14 | controller << 7 | value.
// The learn code is channel x 128 + controller (0..2047).
inline constexpr std::int32_t kLastLearnCode = 2047;
constexpr std::int32_t learnCode(std::int32_t word) noexcept { return (word >> 7) & 0x7FF; }
constexpr std::int32_t learnValue(std::int32_t word) noexcept { return word & 0x7F; }
// Controllers 120..127 are the channel-mode messages; they never bind.
constexpr bool isChannelModeWord(std::int32_t word) noexcept { return (word & 0x3C00) == 0x3C00; }

// Preset epochs run 1..999999 and then start again at 1.
inline constexpr std::int32_t kLastPresetEpoch = 999999;
constexpr std::int32_t nextPresetEpoch(std::int32_t epoch) noexcept
{
    return epoch >= 1 && epoch < kLastPresetEpoch ? epoch + 1 : 1;
}

// Host-patch parameters the controller writes by fixed handle, each one int32
// with field 0 and voice 0. They are not panel parameters.
inline constexpr std::int32_t kHandleVoiceMode = 649154949;
inline constexpr std::int32_t kHandleVoiceCount = 1127801025;
inline constexpr std::int32_t kHandleVoiceCountMirror = 1372826325;
inline constexpr std::int32_t kHandleEngineEpoch = 1802639999;  // not stored in presets

inline constexpr std::int32_t kVoiceModeLegacy = 0x300;
inline constexpr std::int32_t kVoiceModePoly = 0x2B00;
inline constexpr std::int32_t kVoiceModeMonoGlide = 0x1B00;
inline constexpr std::int32_t kVoiceModeMono = 0x3B00;
inline constexpr std::int32_t kLegacyVoiceCount = 12;
inline constexpr std::int32_t kMinVoicePool = 6;
inline constexpr std::int32_t kMaxVoicePool = 24;

}  // namespace ov25
