/*
 * Implements the editor panel's core: setup and teardown, value writes and reads, the derived knob
 * position, snap count and display text, and the timer and key handling. The constructor binds
 * every pin to its module parameter and change callback and registers the panel in the
 * process-wide registry. The destructor closes open host widgets and ends any open gesture or
 * learn before unregistering. Writes go through write(), which clamps to the control's range and
 * marks the sound edited. Reads go through rangeValue(), and normalized(), detents() and format()
 * build on it, with enhanced() and syncRate() changing the results. Actions reach the controller
 * as codes on the command pin.
 */
#include "panel/PanelGui.h"

#include "game/BlockfallPlatform.h"
#include "game/BlockfallRenderSurface.h"
#include "modules/shared/DaxelBlock.h"
#include "modules/shared/LfoControls.h"
#include "panel/PanelProtocol.h"
#include "panel/PanelText.h"
#include "platform/native/Workspace.h"
#include "presets/ControlTable.h"
#include "presets/OscillatorReading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Runs during static initialisation to register the creator as a GUI plugin under the panel's
// module id; the bool only gives the call somewhere to run.
const bool registered = gmpi::RegisterPlugin(gmpi::MP_SUB_TYPE_GUI, ov25::kPanelModuleId, &createOrvane2Panel701);

// Control index of a control id, -1 when no row has it.
int indexOfId(int id) { return ov25::controlIndexById(id); }

// The oscillator (0..3) whose control of a group has the id, or -1.
int oscillatorOf(const ov25::OscillatorControlIds& group, int id)
{
    // The position of the id within the group is the oscillator number; an id in the third entry
    // gives 2.
    const auto it = std::ranges::find(group, id);
    return it != group.end() ? static_cast<int>(it - group.begin()) : -1;
}

// Every helper checks this first, so a negative or too-large index yields a neutral default
// instead of indexing out of the tables.
bool validControl(int c) { return c >= 0 && c < Orvane2Panel::kControls; }

// A null label never matches any text.
bool sameText(const char* label, const char* text) { return label != nullptr && std::strcmp(label, text) == 0; }

bool contains(const char* name, const char* part) { return name != nullptr && std::strstr(name, part) != nullptr; }

bool endsWith(const char* name, const char* suffix)
{
    if (name == nullptr)
        return false;
    const std::size_t length = std::strlen(name);
    const std::size_t suffixLength = std::strlen(suffix);
    // The length check comes before the pointer arithmetic, so a suffix longer than the name gives
    // false instead of reading before the string.
    return length >= suffixLength && std::strcmp(name + length - suffixLength, suffix) == 0;
}

// Halves away from zero, limited to lo..hi in floating point first; a value
// that is not a number gives lo.
int roundedIndex(double x, int lo, int hi)
{
    // Infinities go to the matching end; NaN compares false with 0 and so gives lo. Clamping in
    // double before the cast keeps the float-to-int conversion in range. For example, 2.5 rounds
    // to 3, and -0.5 rounds to -1 and is then clamped to lo.
    if (!std::isfinite(x))
        return x > 0.0 ? hi : lo;
    return static_cast<int>(std::clamp(std::round(x), static_cast<double>(lo), static_cast<double>(hi)));
}

using ov25::printed;

// Seconds of a time control: 10^(0.4 v - 3), 1 ms at 0.
double controlSeconds(float v) { return std::pow(10.0, 0.4 * v - 3.0); }

// 440 Hz at 5, doubling per unit: 6 gives 880 Hz and 0 gives 13.75 Hz.
double controlHz(float v) { return 440.0 * std::pow(2.0, static_cast<double>(v) - 5.0); }

// Indexed by the synced rate value plus 10, so -10 reads "32 bars" and 0 reads "1/32".
constexpr std::array<const char*, 11> syncedRateNames = {"32 bars", "16 bars", "8 bars", "4 bars", "2 bars", "1 bar",
                                                         "1/2",     "1/4",     "1/8",    "1/16",   "1/32"};

}  // namespace

namespace ov25 {
// A function-local static, built on first use; C++ makes that first construction thread-safe.
PanelRegistry& panelRegistry()
{
    static PanelRegistry registry;
    return registry;
}

bool nativeClientAreaAnimationsAllowed()
{
    return !cocoa::Workspace::shared().accessibilityDisplayShouldReduceMotion();
}
}  // namespace ov25

// The cast picks one interface path of the class's several interface bases before the pointer
// converts to IMpUnknown.
gmpi::IMpUnknown* createOrvane2Panel701() { return static_cast<gmpi::IMpUserInterface2*>(new Orvane2Panel()); }

// Starting lastTick at construction keeps the first tick's elapsed time small.
Orvane2Panel::Orvane2Panel() : lastTick(std::chrono::steady_clock::now())
{
    // The command and epoch pins have no change callback: the panel writes them and does not react
    // when the host changes them.
    initializePin(ov25::panelGuiPin(ov25::kParamCommand), commandPin);
    initializePin(ov25::panelGuiPin(ov25::kParamStatus), statusPin, &Orvane2Panel::statusChanged);
    initializePin(ov25::panelGuiPin(ov25::kParamLearnWord), wordPin, &Orvane2Panel::wheelEvent);
    initializePin(ov25::panelGuiPin(ov25::kParamPresetName), presetNamePin, &Orvane2Panel::changed);
    initializePin(ov25::panelGuiPin(ov25::kParamEdited), editedPin, &Orvane2Panel::changed);
    initializePin(ov25::panelGuiPin(ov25::kParamPage), pagePin, &Orvane2Panel::pageChanged);
    initializePin(ov25::panelGuiPin(ov25::kParamFavourite), favouritePin, &Orvane2Panel::changed);
    initializePin(ov25::panelGuiPin(ov25::kParamLevelLeft), levelLeftPin, &Orvane2Panel::changed);
    initializePin(ov25::panelGuiPin(ov25::kParamLevelRight), levelRightPin, &Orvane2Panel::changed);
    initializePin(ov25::panelGuiPin(ov25::kParamSignalGuard), guardPin, &Orvane2Panel::changed);
    initializePin(ov25::panelGuiPin(ov25::kParamAcknowledgedEpoch), epochAckPin, &Orvane2Panel::presetAcknowledged);
    initializePin(ov25::panelGuiPin(ov25::kParamPresetEpoch), epochPin);
    // Control i's value and assignment pins follow its two panel parameters; a change on either
    // only redraws.
    for (int i = 0; i < kControls; ++i) {
        initializePin(ov25::panelGuiPin(ov25::valueParameter(i)), valuePins[static_cast<std::size_t>(i)],
                      &Orvane2Panel::changed);
        initializePin(ov25::panelGuiPin(ov25::assignmentParameter(i)), midiPins[static_cast<std::size_t>(i)],
                      &Orvane2Panel::changed);
    }
    for (int p = 0; p < kPages; ++p)
        initializePin(ov25::panelGuiPin(ov25::artworkParameter(p)), pageArtPins[static_cast<std::size_t>(p)],
                      &Orvane2Panel::resourcesChanged);
    initializePin(ov25::panelGuiPin(ov25::kParamKnobArtwork), knobArtPin, &Orvane2Panel::resourcesChanged);

    // The hidden game's model starts paused.
    game.model.paused = true;

    ov25::PanelRegistry& registry = ov25::panelRegistry();
    // livePanel always names the newest panel; madeCount never goes down.
    registry.livePanel.store(this);
    registry.liveCount.fetch_add(1);
    registry.madeCount.fetch_add(1);
}

Orvane2Panel::~Orvane2Panel()
{
    if (gameWindow) {
        try {
            // The game window's pending nickname is kept while the window still exists; a
            // destructor must not throw, so any failure is swallowed.
            gameWindow->commitNickname();
        } catch (...) {
            // The panel is going; an edit that cannot be kept is dropped.
        }
        gameWindow.reset();
    }
    renderSurface.reset();
    // With the timer stopped, no tick runs during the rest of destruction.
    StopTimer();
    // Open host widgets close first, while the panel is whole; whatever answer
    // their host still gives finds itself outdated.
    ++textEditSerial;
    ++popupSerial;
    ++fileDialogSerial;
    textEdit = GmpiGui::TextEdit();
    popupMenu = GmpiGui::PopupMenu();
    activeFileDialog = GmpiGui::FileDialog();
    ov25::PanelRegistry& registry = ov25::panelRegistry();
    Orvane2Panel* self = this;
    // Clears the pointer only if this panel is still the live one, so a newer panel stays
    // registered.
    registry.livePanel.compare_exchange_strong(self, nullptr);
    // With a host attached, open interactions are closed so the controller is not left with an
    // unmatched gesture begin or an armed learn.
    if (guiHost_ != nullptr) {
        finishXY();
        if (guiHost_->queryPointerCapture())
            guiHost_->releasePointer();
        if (dragControl >= 0)
            command(ov25::kActionGestureEnd, dragControl);
        if (learnTarget >= 0)
            command(ov25::kActionCancelLearn, -1);
    }
    // The live count drops last, after all the work above.
    registry.liveCount.fetch_sub(1);
}

std::int32_t Orvane2Panel::queryInterface(gmpi::InterfaceId iid, void** object)
{
    // Only the key-client interface is answered here, with the reference count raised as the
    // interface rules require; every other id goes to the base.
    if (object != nullptr && iid == gmpi_gui_api::SE_IID_KEY_CLIENT) {
        *object = static_cast<gmpi_gui_api::IMpKeyClient*>(this);
        addRef();
        return gmpi::MP_OK;
    }
    return MpGuiGfxBase::queryInterface(iid, object);
}

std::int32_t Orvane2Panel::measure(GmpiDrawing_API::MP1_SIZE /*availableSize*/,
                                   GmpiDrawing_API::MP1_SIZE* returnDesiredSize)
{
    // A null output pointer is tolerated; the size asked for is fixed whatever space is offered.
    if (returnDesiredSize != nullptr)
        *returnDesiredSize = {kCanvasWidth, kCanvasHeight};
    return gmpi::MP_OK;
}

bool Orvane2Panel::OnTimer()
{
    const auto now = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(now - lastTick).count();
    lastTick = now;
    // The panel clock advances at most 0.1 s per tick, so a 2 s stall moves it only 0.1 s. The
    // game still receives the full dt.
    clock += std::min(dt, 0.1);
    // Idle polls are sent only with a host, outside the game, and while nothing is being dragged,
    // so a poll never lands inside a gesture.
    if (guiHost_ != nullptr && overlay != 3 && dragControl < 0 && !xyDragging && !wheelDragging)
        command(ov25::kActionIdlePoll, -1);
    if (overlay == 3)
        gameSafe([&] { gameTick(dt); });
    // Outside the game, pages from 1 up redraw on every tick.
    if (overlay != 3 && page() >= 1)
        requestRedraw();
    return true;
}

std::int32_t Orvane2Panel::OnKeyPress(wchar_t c)
{
    constexpr wchar_t escape = 27;
    // While the game has its own window open, that window takes the keys.
    if (overlay == 3 && gameWindow && gameWindow->isOpen())
        return gmpi::MP_UNHANDLED;
    // Only Escape with an overlay open is consumed; every other key goes back to the host. Escape
    // also pauses the game whichever overlay it closes.
    if (c != escape || overlay == 0)
        return gmpi::MP_UNHANDLED;
    overlay = 0;
    blockfall->paused = true;
    requestRedraw();
    return gmpi::MP_OK;
}

void Orvane2Panel::write(int c, float value, bool gesture)
{
    // A bad index, a non-finite value or a control disabled under the current engine writes
    // nothing: no gesture and no edited flag.
    if (!validControl(c) || !std::isfinite(value) || !enabled(c))
        return;
    // With minimum 10 and maximum -10, a value of 15 is clamped to 10.
    const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(c)];
    // Some ranges run downwards (minimum above maximum).
    const float v = std::clamp(value, std::min(spec.minimum, spec.maximum), std::max(spec.minimum, spec.maximum));
    ValuePin& pin = valuePins[static_cast<std::size_t>(c)];
    if (gesture)
        command(ov25::kActionGestureBegin, c);
    // An equal value is not resent, but a requested gesture is still framed, and the sound is
    // still marked edited.
    if (v != pin.getValue())
        pin = v;
    if (gesture)
        command(ov25::kActionGestureEnd, c);
    if (!editedPin.getValue())
        editedPin = true;
    requestRedraw();
}

// An unknown id gives index -1, which rangeValue reads as 0.
float Orvane2Panel::valueOfId(int id) const { return rangeValue(indexOfId(id)); }

float Orvane2Panel::rangeValue(int c) const
{
    if (!validControl(c))
        return 0.0f;
    const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(c)];
    const float v = valuePins[static_cast<std::size_t>(c)].getValue();
    // NaN reads as the minimum, which may be the higher end on a downward range; infinities clamp
    // to the ends.
    if (std::isnan(v))
        return spec.minimum;
    return std::clamp(v, std::min(spec.minimum, spec.maximum), std::max(spec.minimum, spec.maximum));
}

bool Orvane2Panel::assigned(int c) const
{
    if (!validControl(c))
        return false;
    const std::int32_t code = midiPins[static_cast<std::size_t>(c)].getValue();
    // -1, or any code past the last learn code, means no assignment.
    return code >= 0 && code <= ov25::kLastLearnCode;
}

bool Orvane2Panel::enhanced() const { return ov25::enhancedOn(valueOfId(ov25::enhancedControlId)); }

bool Orvane2Panel::enabled(int c) const
{
    if (c < 0)
        return true;
    if (!validControl(c))
        return false;
    const int id = ov25::controls[static_cast<std::size_t>(c)].id;
    // The enhanced engine allows every control except FX STEREO; the legacy engine allows only ids
    // up to ENHANCED.
    if (enhanced())
        return id != ov25::fxStereoControlId;  // FX STEREO belongs to the legacy engine
    // The controls after ENHANCED, the other DAXEL ENGINE controls and the
    // parameter block, need the enhanced engine.
    return id <= ov25::enhancedControlId;
}

int Orvane2Panel::parameter(const ov25::UiWidget& widget) const
{
    const int c = widget.control;
    if (!validControl(c))
        return -1;
    const int id = ov25::controls[static_cast<std::size_t>(c)].id;
    if (enhanced()) {
        // Unsynced delays are set in milliseconds by their own controls.
        if (valueOfId(ov25::delaySyncControlId) < 0.5f) {
            if (id == ov25::delayLeftTimeControlId)
                return indexOfId(ov25::delayLeftMsControlId);
            if (id == ov25::delayRightTimeControlId)
                return indexOfId(ov25::delayRightMsControlId);
        }
        // A Fine knob edits its oscillator's fine tuning in the oscillator bank.
        if (sameText(widget.label, "Fine")) {
            // A Fine widget on oscillator n edits the fine control of the same oscillator in the
            // analog bank.
            const int n = oscillatorOf(ov25::fineOscControlIds, id);
            if (n >= 0)
                return indexOfId(ov25::analogOscFineControlIds[static_cast<std::size_t>(n)]);
        }
    } else if (id == ov25::outputTrimControlId && sameText(widget.label, "Master"))
        return indexOfId(ov25::masterLevelControlId);
    return c;
}

bool Orvane2Panel::syncRate(int c) const
{
    if (!validControl(c) || !enhanced())
        return false;
    const int id = ov25::controls[static_cast<std::size_t>(c)].id;
    const auto rate = std::ranges::find(ov25::lfoRateControlIds, id);
    if (rate == ov25::lfoRateControlIds.end())
        return false;
    // The LFO's sync field is an offset from the Daxel id base; a negative offset means the LFO
    // has no sync control, and a value above 0.5 means synced.
    const int k = ov25::lfoControls[static_cast<std::size_t>(rate - ov25::lfoRateControlIds.begin())].sync;
    return k >= 0 && valueOfId(ov25::kDaxelControlIdBase + k) > 0.5f;
}

float Orvane2Panel::normalized(int c) const
{
    if (!validControl(c))
        return 0.0f;
    const float v = rangeValue(c);
    if (syncRate(c))
        return std::clamp((v + 10.0f) * 0.1f, 0.0f, 1.0f);
    return ov25::OscillatorReading::position(ov25::controls[static_cast<std::size_t>(c)], v);
}

int Orvane2Panel::detents(int c) const
{
    if (!validControl(c))
        return 0;
    // The order matters: synced rates are checked first, giving 11 snaps to match the 11 rate
    // names. Then come note (12), octave (6), any name containing SHAPE (4), and otherwise the
    // spec's own steps.
    if (syncRate(c))
        return 11;
    const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(c)];
    if (oscillatorOf(ov25::noteOscControlIds, spec.id) >= 0)
        return 12;
    if (oscillatorOf(ov25::octaveOscControlIds, spec.id) >= 0)
        return 6;
    if (contains(spec.name, "SHAPE"))
        return 4;
    return spec.steps;
}

std::string Orvane2Panel::format(int c, const char* label) const
{
    if (!validControl(c))
        return {};
    const ov25::ControlSpec& spec = ov25::controls[static_cast<std::size_t>(c)];
    const float v = rangeValue(c);
    const float n = normalized(c);
    const char* name = spec.name;

    // The first match wins, and id checks come before label checks. A synced rate of -3.4 rounds
    // to index 7, "1/4".
    if (syncRate(c))
        return syncedRateNames[static_cast<std::size_t>(roundedIndex(static_cast<double>(v) + 10.0, 0, 10))];
    if (spec.id == ov25::outputTrimControlId)
        return printed("%.1f dB", static_cast<double>(v));
    if (spec.id == ov25::compHoldControlId) {
        // v = 5 gives 0.1 s and prints "100 ms"; v = 7.5 gives 1 s and prints "1.00 s".
        const double t = controlSeconds(v);
        return t < 1.0 ? printed("%.0f ms", t * 1000.0) : printed("%.2f s", t);
    }
    if (sameText(label, "Octave"))
        return printed("%d", ov25::OscillatorReading::octaves(n));
    if (sameText(label, "Note"))
        return printed("%d st", ov25::OscillatorReading::semitones(n));
    if (sameText(label, "Output trim"))
        return printed("%.1f dB", static_cast<double>(v));
    if (sameText(label, "Fine"))
        return printed("%.1f ct", ov25::OscillatorReading::fineCents(spec.id, v));
    if (sameText(label, "Shape") || sameText(label, "LFO shape"))
        return printed("%d / 4", ov25::OscillatorReading::shape(n) + 1);
    if (sameText(label, "Cutoff") || sameText(label, "LP cutoff") || sameText(label, "LP2 cutoff")
        || sameText(label, "HP cutoff")) {
        const double f = controlHz(v);
        // v = 7 gives 1760 Hz and prints "1.76 kHz".
        return f >= 1000.0 ? printed("%.2f kHz", f / 1000.0) : printed("%.0f Hz", f);
    }
    // Daxel controls are formatted by substrings of their names; any Daxel name not listed prints
    // its raw value as a percentage.
    if (spec.id >= ov25::kDaxelControlIdBase) {
        if (contains(name, "PERIOD") || contains(name, "INTERVAL") || contains(name, "FADE"))
            return printed("%.1f s", static_cast<double>(v));
        if (contains(name, "PHASE"))
            return printed("%.0f\u00B0", static_cast<double>(v));
        if (sameText(name, "OSC DRIFT") || sameText(name, "STACK DETUNE"))
            return printed("%.1f ct", static_cast<double>(v));
        if (sameText(name, "CHORUS RATE") || sameText(name, "DIMENSION RATE"))
            return printed("%.2f Hz", static_cast<double>(v));
        if (sameText(name, "CHORUS DEPTH") || sameText(name, "DIMENSION DEPTH") || sameText(name, "GLIDE TIME")
            || endsWith(name, " MS"))
            return printed("%.1f ms", static_cast<double>(v));
        if (sameText(name, "FM RATIO"))
            return printed("%.2f:1", static_cast<double>(v));
        return printed("%.0f%%", static_cast<double>(v));
    }
    if (sameText(label, "Rate"))
        return printed("%.2f Hz", controlHz(v));
    if (sameText(label, "Attack") || sameText(label, "Decay") || sameText(label, "Release")
        || sameText(label, "Env attack") || sameText(label, "Env decay") || sameText(label, "Env release")) {
        const double t = controlSeconds(v);
        return t < 1.0 ? printed("%.1f ms", t * 1000.0) : printed("%.2f s", t);
    }
    if (sameText(label, "Sustain") || sameText(label, "Env sustain"))
        return printed("%.0f%%", static_cast<double>(v) * 10.0);
    if (sameText(label, "Pan") || sameText(label, "Master pan"))
        return printed("%+.0f", static_cast<double>(n) * 200.0 - 100.0);
    // Anything unmatched shows its normalized position as a percentage.
    return printed("%.0f%%", static_cast<double>(n) * 100.0);
}

void Orvane2Panel::command(int action, int c)
{
    // After the reset the pin holds 0, so the early return below fires only when the code is
    // itself 0. Sending the same code twice is still seen as a change.
    if (commandPin.getValue() != 0)
        commandPin = 0;
    const std::int32_t code = ov25::commandCode(action, c);
    if (code == commandPin.getValue())
        return;
    commandPin = code;
}

void Orvane2Panel::statusChanged()
{
    const std::int32_t status = statusPin.getValue();
    // A saved assignment also ends the panel's learn target; a removed one only sets the text.
    if (status == ov25::kStatusAssignmentRemoved)
        statusText = "MIDI assignment removed";
    else if (status == ov25::kStatusAssignmentSaved) {
        statusText = "MIDI assignment saved";
        learnTarget = -1;
    }
    requestRedraw();
}

void Orvane2Panel::wheelEvent()
{
    const std::int32_t word = wordPin.getValue();
    // Bits 7..13 of the word carry the controller number and the low 7 bits its value, 0..127.
    if (((word >> 7) & 0x7F) != 1)  // the modulation wheel, on any channel
        return;
    modWheel = word & 0x7F;
    requestRedraw();
}

void Orvane2Panel::changed() { requestRedraw(); }

void Orvane2Panel::pageChanged()
{
    // A page change ends any open drag before the new page is drawn.
    endDrags();
    requestRedraw();
}

void Orvane2Panel::endDrags()
{
    // The XY gestures end first, then the knob gesture, then the pointer is released and the drag
    // state is cleared.
    finishXY();
    if (dragControl >= 0)
        command(ov25::kActionGestureEnd, dragControl);
    if (guiHost_ != nullptr && guiHost_->queryPointerCapture())
        guiHost_->releasePointer();
    wheelDragging = false;
    pressedWidget = -1;
    dragControl = -1;
}

// The engine has the preset of this epoch: a standalone application bound to
// the panel learns it through its handshake.
void Orvane2Panel::presetAcknowledged() { ov25::commitStandalonePreset(standaloneWindow, epochAckPin.getValue()); }

void Orvane2Panel::resourcesChanged()
{
    // Clearing the loaded flags makes the next draw load the artwork again.
    pageArtLoaded.fill(false);
    knobArtLoaded = false;
    requestRedraw();
}

void Orvane2Panel::finishXY()
{
    // Returning early when no XY drag is open avoids sending gesture ends that were never begun;
    // the flag is cleared before the commands go out.
    if (!xyDragging)
        return;
    xyDragging = false;
    command(ov25::kActionGestureEnd, indexOfId(ov25::blendXControlId));
    command(ov25::kActionGestureEnd, indexOfId(ov25::blendYControlId));
}

void Orvane2Panel::requestRedraw()
{
    // Without a host, a redraw request is dropped.
    if (guiHost_ != nullptr)
        guiHost_->requestRedraw(nullptr);
}
