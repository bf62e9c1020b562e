/*
 * Relays values between the panel's own parameters and the instrument's parameters, and runs MIDI
 * learn and the voice settings. setHost looks up the handles and asks for current values; every
 * answer enters through setParameter, which passes it on to the preset epoch, the mirror between
 * instrument and panel values, the learn word or the command code. The busy flag drops the echoes
 * of the controller's own writes. The loading flag, raised by the preset-load command and lowered
 * by the next epoch, together with wheelLock decides whether wheel settings follow the panel.
 */
#include "panel/PanelController.h"

#include "presets/ControlTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace ov25 {
namespace {
// The wheel settings are what WHEEL GLOBAL LOCK keeps.
bool isWheelSetting(int id) { return id >= firstWheelSettingControlId && id <= lastWheelSettingControlId; }

std::int32_t readInt(const void* data)
{
    std::int32_t value = 0;
    // Copying the four payload bytes avoids reading through a pointer of the wrong type or
    // alignment.
    std::memcpy(&value, data, sizeof value);
    return value;
}

float readFloat(const void* data)
{
    float value = 0.0f;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Round half away from zero, limited in floating point to [lo, hi] first so the
// conversion is defined for any finite input.
std::int32_t roundClamped(double value, double lo, double hi)
{
    return static_cast<std::int32_t>(std::round(std::clamp(value, lo, hi)));
}

std::int32_t instrumentKey(int controlIndex)
{
    // The instrument key doubles as the handle of the instrument parameter, which mirror compares
    // incoming handles against.
    return static_cast<std::int32_t>(controls[static_cast<std::size_t>(controlIndex)].key);
}

const bool registered = gmpi::Register<PanelController>::withId(kPanelModuleId);
}  // namespace

PanelController::PanelController()
{
    // A handle of -1 never matches, because setParameter drops negative handles before looking at
    // them.
    valueHandles.fill(-1);
    assignHandles.fill(-1);
    learned.fill(-1);
}

std::int32_t PanelController::setHost(gmpi::IMpUnknown* host)
{
    if (GmpiSdk::Controller::setHost(host) != gmpi::MP_OK)
        return gmpi::MP_NOSUPPORT;
    const std::int32_t module = queryModuleHandle();

    commandHandle = queryParameterHandle(module, kParamCommand);
    statusHandle = queryParameterHandle(module, kParamStatus);
    wordHandle = queryParameterHandle(module, kParamLearnWord);
    epochHandle = queryParameterHandle(module, kParamPresetEpoch);
    // Cleared again here so assignments come only from the project's answers requested below.
    learned.fill(-1);
    for (int i = 0; i < kPanelControlCount; ++i) {
        valueHandles[i] = queryParameterHandle(module, valueParameter(i));
        assignHandles[i] = queryParameterHandle(module, assignmentParameter(i));
    }

    // The answers restore the panel's values from the instrument and the learned
    // codes from the project.
    for (int i = 0; i < kPanelControlCount; ++i) {
        requestParameterUpdate(instrumentKey(i));
        requestParameterUpdate(assignHandles[i]);
    }
    requestParameterUpdate(commandHandle);
    requestParameterUpdate(wordHandle);
    writeStatus(kStatusIdle);
    return gmpi::MP_OK;
}

std::int32_t PanelController::setParameter(std::int32_t handle, std::int32_t field, std::int32_t /*voice*/,
                                           const void* data, std::int32_t size)
{
    // Only field 0 with a four-byte payload is handled; while busy, writes made by mirror come
    // back here and are ignored.
    if (data == nullptr || field != 0 || size != 4 || busy || handle < 0)
        return gmpi::MP_OK;

    if (handle == epochHandle) {
        presetEpoch(readInt(data));
        return gmpi::MP_OK;
    }
    if (mirror(handle, data))
        return gmpi::MP_OK;
    if (handle == wordHandle)
        learnWord(readInt(data));
    else if (handle == commandHandle)
        command(readInt(data));
    return gmpi::MP_OK;
}

void PanelController::presetEpoch(std::int32_t newEpoch)
{
    // Epochs below 1 are ignored.
    if (newEpoch < 1)
        return;
    // The values the panel has just written reach the instrument; with the lock
    // on, the wheel settings come back from the instrument instead.
    for (int i = 0; i < kPanelControlCount; ++i) {
        const int id = controls[static_cast<std::size_t>(i)].id;
        // The lock control is skipped; its instrument value was already requested when the load
        // began.
        if (id == wheelGlobalLockControlId)
            continue;
        if (wheelLock && isWheelSetting(id))
            requestParameterUpdate(instrumentKey(i));
        else
            requestParameterUpdate(valueHandles[i]);
    }
    // Loading ends only here, so until the next epoch the lock keeps holding back the wheel
    // settings' panel values in mirror.
    loading = false;
    epoch = newEpoch;
    writeInt(kHandleEngineEpoch, epoch);
}

bool PanelController::mirror(std::int32_t handle, const void* data)
{
    // Each control is checked in turn, first against its instrument key, then its panel value
    // handle, then its assignment handle; the first match wins.
    for (int i = 0; i < kPanelControlCount; ++i) {
        const ControlSpec& spec = controls[static_cast<std::size_t>(i)];
        if (handle == static_cast<std::int32_t>(spec.key)) {
            // Instrument to panel.
            const float value = spec.integer ? static_cast<float>(readInt(data)) : readFloat(data);
            if (!std::isfinite(value))
                return true;
            busy = true;
            writeFloat(valueHandles[i], value);
            performance(i, value);
            busy = false;
            return true;
        }
        if (handle == valueHandles[i]) {
            // Panel to instrument. Wheel settings keep their instrument values
            // across preset loads while the lock is on.
            if (loading && wheelLock && isWheelSetting(spec.id))
                return true;
            const float value = readFloat(data);
            if (!std::isfinite(value))
                return true;
            busy = true;
            writeInstrumentValue(i, value);
            performance(i, value);
            busy = false;
            return true;
        }
        if (handle == assignHandles[i]) {
            const std::int32_t code = readInt(data);
            // Codes outside 0..kLastLearnCode are stored as -1, unassigned.
            learned[i] = code >= 0 && code <= kLastLearnCode ? code : -1;
            return true;
        }
    }
    return false;
}

void PanelController::learnWord(std::int32_t word)
{
    // Zero and channel-mode words never learn or move a control.
    if (word == 0 || isChannelModeWord(word))
        return;
    const std::int32_t code = learnCode(word);
    // An armed row takes the code, is disarmed and has the code written to its assignment
    // parameter so the project keeps it.
    if (learnTarget >= 0) {
        const std::int32_t target = learnTarget;
        learnTarget = -1;
        learned[target] = code;
        writeInt(assignHandles[target], code);
        writeStatus(kStatusAssignmentSaved);
    }

    // The row just learned included, so it jumps to the controller's position at once.
    for (int j = 0; j < kPanelControlCount; ++j) {
        if (learned[j] != code)
            continue;
        const ControlSpec& spec = controls[static_cast<std::size_t>(j)];
        const int steps = midiSteps(j);
        // For example, a value of 64 gives x of about 0.504; with 4 steps it rounds to 2 / 3, so a
        // 0..1 control gets about 0.667.
        double x = learnValue(word) / 127.0;
        if (steps >= 2)
            x = std::round(x * (steps - 1)) / (steps - 1);
        const double value = spec.minimum + x * (static_cast<double>(spec.maximum) - spec.minimum);
        if (!std::isfinite(value))
            continue;
        // To the instrument only: the panel learns the value when the host
        // answers with the instrument parameter.
        writeInstrumentValue(j, value);
        performance(j, static_cast<float>(value));
    }
}

void PanelController::command(std::int32_t code)
{
    if (code == 0)
        return;
    // The subtraction is unsigned, so codes below kCommandCancelLearn wrap to large numbers and
    // fall through to the per-control path. Each 1024-code block picks a case: code 7200 gives
    // (7200 - 3072) >> 10 = 4, a preset load.
    switch ((static_cast<std::uint32_t>(code) - static_cast<std::uint32_t>(kCommandCancelLearn)) >> 10) {
    case 0:  // cancel learn, 3072..4095
        learnTarget = -1;
        writeStatus(kStatusIdle);
        return;
    case 3:  // epoch bump, 6144..7167
        epoch = nextPresetEpoch(epoch);
        writeInt(kHandleEngineEpoch, epoch);
        return;
    case 4:  // preset load begins, 7168..8191
    {
        // The lock's instrument value is asked for at the start of the load, so mirror sees its
        // current state before the panel values arrive.
        const int lock = controlIndexById(wheelGlobalLockControlId);
        if (lock >= 0)
            requestParameterUpdate(instrumentKey(lock));
        loading = true;
        return;
    }
    case 5:  // idle poll, 8192..9215
    {
        if (loading)
            return;
        const bool wasPolling = polling;
        // Polling lasts only while the requests are made, so performance() skips unchanged values
        // only for answers delivered during these calls.
        polling = true;
        for (int i = 0; i < kPanelControlCount; ++i)
            requestParameterUpdate(instrumentKey(i));
        polling = wasPolling;
        return;
    }
    default: break;
    }

    // A per-control code: block base + control number (1..433).
    const std::int32_t number = code % kCommandBlock;
    // Out-of-range control numbers are reported and change nothing else.
    if (number < 1 || number > kPanelControlCount) {
        writeStatus(kStatusBadCommand);
        return;
    }
    const int index = number - 1;
    switch (code - number) {
    case kActionGestureBegin* kCommandBlock:
    case kActionGestureEnd* kCommandBlock: {
        // One byte is sent to the gesture field of the control's instrument parameter: 1 begins
        // the gesture and 0 ends it.
        const std::uint8_t gesture = code - number == kActionGestureBegin * kCommandBlock ? 1 : 0;
        writeParameter(instrumentKey(index), kGestureField, 0, &gesture, 1);
        return;
    }
    case kActionLearn* kCommandBlock:
        learnTarget = index;
        writeStatus(kStatusLearnArmed);
        return;
    case kActionUnlearn* kCommandBlock:
        learned[index] = -1;
        writeInt(assignHandles[index], -1);
        learnTarget = -1;
        writeStatus(kStatusAssignmentRemoved);
        return;
    // Any other block silently disarms learning.
    default: learnTarget = -1; return;
    }
}

void PanelController::performance(int controlIndex, float value)
{
    if (controlIndex < 0 || controlIndex >= kPanelControlCount)
        return;
    switch (controls[static_cast<std::size_t>(controlIndex)].id) {
    case enhancedControlId: {
        const bool on = enhancedOn(value);
        // During a poll an unchanged value does not rewrite the voice settings; any other change
        // writes them.
        if (polling && on == enhanced)
            return;
        enhanced = on;
        writeVoiceSettings();
        return;
    }
    case playModeControlId:
        if (polling && value == playMode)
            return;
        playMode = value;
        writeVoiceSettings();
        return;
    case glideModeControlId:
        if (polling && value == glideMode)
            return;
        glideMode = value;
        writeVoiceSettings();
        return;
    case voicePoolControlId:
        if (polling && value == voicePool)
            return;
        voicePool = value;
        writeVoiceSettings();
        return;
    case wheelGlobalLockControlId: wheelLock = value > 0.5f; return;
    default: return;
    }
}

int PanelController::midiSteps(int controlIndex) const
{
    if (controlIndex < 0 || controlIndex >= kPanelControlCount)
        return 0;
    const ControlSpec& spec = controls[static_cast<std::size_t>(controlIndex)];
    // An explicit step count above 1 wins; otherwise the first matching name pattern decides, and
    // 0 means the control moves continuously.
    if (spec.steps > 1)
        return spec.steps;
    const std::string_view name = spec.name;
    if (name.find("SHAPE") != std::string_view::npos)
        return 4;
    if (name.find("OCTOSC") != std::string_view::npos)
        return 6;
    if (name.find("NOTEOSC") != std::string_view::npos)
        return 12;
    if (name.find("ONOFF") != std::string_view::npos)
        return 2;
    if (std::ranges::find(oscillatorOnControlIds, spec.id) != oscillatorOnControlIds.end())
        return 2;
    return 0;
}

void PanelController::writeVoiceSettings()
{
    // Without the enhanced mode the legacy mode and voice count are written whatever the other
    // three values are.
    std::int32_t mode = kVoiceModeLegacy;
    std::int32_t voices = kLegacyVoiceCount;
    if (enhanced) {
        if (playMode < 0.5f)
            mode = kVoiceModePoly;
        else
            mode = glideMode > 0.5f ? kVoiceModeMonoGlide : kVoiceModeMono;
        // The pool value is limited to kMinVoicePool..kMaxVoicePool before it becomes a whole
        // count.
        voices = roundClamped(voicePool, kMinVoicePool, kMaxVoicePool);
    }
    writeInt(kHandleVoiceMode, mode);
    writeInt(kHandleVoiceCount, voices);
    // The same count goes to both the voice count and its mirror handle.
    writeInt(kHandleVoiceCountMirror, voices);
}

void PanelController::writeStatus(std::int32_t status)
{
    // The status is written only when setHost found its handle.
    if (statusHandle >= 0)
        writeInt(statusHandle, status);
}

void PanelController::writeInstrumentValue(int controlIndex, double value)
{
    const ControlSpec& spec = controls[static_cast<std::size_t>(controlIndex)];
    const std::int32_t key = instrumentKey(controlIndex);
    if (spec.integer) {
        // Limited to the control's range in floating point before it becomes an
        // integer ("MIDI CHANNEL" runs -1..15).
        const double lo = std::min(spec.minimum, spec.maximum);
        const double hi = std::max(spec.minimum, spec.maximum);
        writeInt(key, roundClamped(value, lo, hi));
    } else
        writeFloat(key, static_cast<float>(value));
}

}  // namespace ov25
