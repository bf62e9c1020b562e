#pragma once
// The editor panel: the GUI half of the "Vesk Orvane2Daxel Panel" module. The
// host creates it (kind 2), binds its pins to the module's parameters and calls
// its drawing, pointer, key and timer operations on its GUI thread. The panel
// asks for a fixed 1024 x 925 canvas and draws the whole editor by hand.
//
// This unit holds the panel object itself: its pins and members, value writes
// and the helpers that turn a control's value into a position, a display text
// or a number of detents, which control a widget edits, page switching, the
// 40 ms timer, Escape, and the process-wide registry of live panels. Its
// drawing and artwork are in PanelGuiRender.cpp, its pointer, wheel and
// text-entry handling in PanelGuiPointer.cpp, its menus, widget actions and
// MIDI learn in PanelGuiMenus.cpp, and the preset library, the parameter
// list and their overlay clicks in PanelGuiLibrary.cpp.

#include "game/ArcadeAudio.h"
#include "game/BlockfallKey.h"
#include "game/BlockfallOnline.h"
#include "game/BlockfallRun.h"
#include "game/BlockfallScores.h"
#include "panel/PanelLayout.h"
#include "panel/StandalonePresetBridge.h"
#include "platform/drawing/Drawing.h"
#include "platform/gmpi/MpGui.h"
#include "presets/ControlTable.h"
#include "presets/PresetLibraryCore.h"
#include "presets/PresetSchema.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class BlockfallRenderSurface;
namespace ov25 {
class BlockfallPlatform;
}

class Orvane2Panel : public gmpi_gui::MpGuiGfxBase, public gmpi_gui::TimerClient, public gmpi_gui_api::IMpKeyClient
{
public:
    // The SDK's int and float pins under the panel's own names.
    class PagePin : public gmpi_gui::IntGuiPin
    {
    public:
        using gmpi_gui::IntGuiPin::operator=;
    };
    class ValuePin : public gmpi_gui::FloatGuiPin
    {
    public:
        using gmpi_gui::FloatGuiPin::operator=;
    };

    static constexpr int kControls = ov25::controlCount;
    static constexpr int kPages = 24;
    static constexpr float kCanvasWidth = 1024.0f;
    static constexpr float kCanvasHeight = 925.0f;
    static constexpr int kTimerMilliseconds = 40;

    Orvane2Panel();
    ~Orvane2Panel() override;

    // IMpUnknown, for every interface of the panel.
    std::int32_t queryInterface(gmpi::InterfaceId iid, void** object) override;
    std::int32_t addRef() override { return MpGuiGfxBase::addRef(); }
    std::int32_t release() override { return MpGuiGfxBase::release(); }

    // IMpGraphics3
    std::int32_t measure(GmpiDrawing_API::MP1_SIZE availableSize,
                         GmpiDrawing_API::MP1_SIZE* returnDesiredSize) override;
    std::int32_t OnRender(GmpiDrawing_API::IMpDeviceContext* drawingContext) override;
    std::int32_t onPointerDown(std::int32_t flags, GmpiDrawing_API::MP1_POINT point) override;
    std::int32_t onPointerMove(std::int32_t flags, GmpiDrawing_API::MP1_POINT point) override;
    std::int32_t onPointerUp(std::int32_t flags, GmpiDrawing_API::MP1_POINT point) override;
    std::int32_t hitTest(GmpiDrawing_API::MP1_POINT point) override;
    std::int32_t onMouseWheel(std::int32_t flags, std::int32_t delta, GmpiDrawing_API::MP1_POINT point) override;

    // IMpUserInterface2: the panel's items in the host's context menu.
    std::int32_t populateContextMenu(float x, float y, gmpi::IMpUnknown* contextMenuItemsSink) override;
    std::int32_t onContextMenu(std::int32_t idx) override;

    // TimerClient: the 40 ms tick.
    bool OnTimer() override;
    // IMpKeyClient: Escape closes an open overlay.
    std::int32_t OnKeyPress(wchar_t c) override;

    // Sets a control's value pin, framed by gesture begin and end when asked.
    void write(int c, float value, bool gesture);
    // Whether control c can be changed under the current engine (a negative c is enabled).
    bool enabled(int c) const;
    // The control a widget edits under the current engine, or -1.
    int parameter(const ov25::UiWidget& widget) const;
    // Whether c is an LFO rate control that is currently tempo-synced.
    bool syncRate(int c) const;
    // The control's value as a position 0..1.
    float normalized(int c) const;
    // The display text of the control's value for a widget with that label.
    std::string format(int c, const char* label) const;
    // The number of positions a knob drag snaps to (0 or 1: continuous).
    int detents(int c) const;
    // Sends action x 1024 + c + 1 through the command pin, resetting it to 0 first.
    void command(int action, int c);

    // Pin callbacks.
    void statusChanged();
    void wheelEvent();
    void changed();
    void pageChanged();
    void presetAcknowledged();
    void resourcesChanged();

    // Drawing. The page whose artwork, widgets and displays are used: pages 19/22
    // and 20/23 are pairs chosen by ENHANCED; a negative page counts as 0 and
    // one above 23 as the 20/23 pair.
    int effectivePage() const;
    // The four layers of every render, in this order.
    void paintSignals(GmpiDrawing::Graphics& g);
    void paintWidgets(GmpiDrawing::Graphics& g);
    void paintMidiMappings(GmpiDrawing::Graphics& g);
    void paintWheel(GmpiDrawing::Graphics& g);
    // One text in "Arial" 400, vertically centred, on one line.
    void label(GmpiDrawing::Graphics& g, const std::string& text, const GmpiDrawing::Rect& rect,
               const GmpiDrawing::Color& colour, bool leftAligned, float size);
    // A framed text button; long texts shrink to fit.
    void panelButton(GmpiDrawing::Graphics& g, const GmpiDrawing::Rect& rect, const std::string& text, bool active,
                     bool isEnabled, float size);
    // Loads the effective page's image and the knob strip when not yet attempted.
    void ensureArtwork();
    // The bundle image "ov25-native-" + name from a "Resources" folder beside the
    // module's file or above it, or empty.
    GmpiDrawing::Bitmap nativeImage(const std::string& name);
    // An image through the host's resources, else from the name itself, or empty.
    GmpiDrawing::Bitmap load(const std::string& name);
    // Where the blend pad's puck travels.
    GmpiDrawing::Rect vectorTravel() const;
    // Control rows with a MIDI assignment, in row order.
    std::vector<int> midiMappings() const;
    // A control's name as the MIDI assignment list shows it.
    std::string midiName(int c) const;
    // Overlay painters: the preset library, the parameter list and the game.
    void paintLibrary(GmpiDrawing::Graphics& g);
    void paintOverlayFrame(GmpiDrawing::Graphics& g, const char* title, float titleRight, const char* searchHint);
    void paintParameters(GmpiDrawing::Graphics& g);
    void paintGame(GmpiDrawing::Graphics& g);
    void paintGameBackdrop(GmpiDrawing::Graphics& g);

    // Pointer. The widget of the effective page under a point, or -1.
    int hit(GmpiDrawing_API::MP1_POINT point) const;
    // The performance wheel's region code under a point, or -1.
    int wheelHit(GmpiDrawing_API::MP1_POINT point) const;
    // A press on the performance wheel; true when the point is on one of its regions.
    bool wheelDown(std::int32_t flags, GmpiDrawing_API::MP1_POINT point);
    // Whether a press at the point starts a blend-pad drag.
    bool vectorActive(GmpiDrawing_API::MP1_POINT point) const;
    // Writes BLEND X and BLEND Y from a point on the blend pad.
    void updateXY(GmpiDrawing_API::MP1_POINT point);
    // Ends an XY-pad drag: gesture ends for BLEND X, then BLEND Y.
    void finishXY();
    // Opens the panel's one host text field; commit runs with the text when the user confirms.
    void editText(const GmpiDrawing::Rect& rect, const std::string& initial, std::function<void(std::string)> commit);
    // Opens a text field for control c's raw value.
    void numericEdit(int c, const GmpiDrawing::Rect& rect);
    // Menus, widget actions and overlay clicks.
    void select(const ov25::UiWidget& widget, GmpiDrawing_API::MP1_POINT point);
    void context(int widget, GmpiDrawing_API::MP1_POINT point);
    void action(const ov25::UiWidget& widget);
    void modalClick(GmpiDrawing_API::MP1_POINT point);
    // Runs a menu item (host ids 25002..25006) for control c of a widget whose
    // typed value goes into valueRect.
    void runMenuItem(std::int32_t id, int c, const GmpiDrawing::Rect& valueRect);
    // Arms a MIDI learn of control c directly, whatever the mode.
    void armLearn(int c);
    // LEARN and UNLEARN: switch their mode on or off.
    void toggleLearn();
    void toggleUnlearn();
    // "Take a little break": the hidden game's entry from the header's menus.
    void takeBreak();
    // Runs a library, preset or panel action: builds the library first, turns
    // a std::exception into the status line, and redraws in every case.
    template <typename Action>
    void safely(Action&& run)
    {
        try {
            ensureLibrary();
            run();
        } catch (const std::exception& e) {
            statusText = e.what();
        }
        requestRedraw();
    }

    // Preset library. Builds the store, reads the favourites and the game's
    // earlier best score, and lists the presets, once per panel.
    void ensureLibrary();
    // Lists the store again, then filters.
    void refresh();
    // Rebuilds shownEntries from entries by category and search.
    void filter();
    // Loads a preset into the panel: the bridge's epoch, the preset-load
    // command, every value (ENHANCED last), name, flags and the epoch pin.
    void choose(const std::string& id);
    // The current sound: name, every control value, the last loaded file.
    ov25::Snapshot snapshot() const;
    // SAVE: asks for a name, then saves a new user preset and loads it.
    void save();
    // IMPORT (false) and EXPORT (true) through the host's file dialog.
    void fileDialog(bool exporting);
    // Loads the entry step places (-1 or 1) from the current one, wrapping.
    void previous(int step);
    // Toggles the current preset's favourite mark and writes the set.
    void favorite();
    // Writes every favourite id, sorted, one per line.
    void saveFavorites();
    // The control rows the parameter list shows for the search text.
    std::vector<int> parameterMatches() const;
    // Loads factory preset `index` for a standalone application; false for an
    // index outside the bank or on any failure. The status line is left alone.
    bool diagnosticChooseFactory(std::int32_t index);

    // The hidden game. Makes the local ranking store and the online boards on
    // first use.
    void ensureBlockfall();
    // Starts a new run at a difficulty (negative: the run's own), running or paused.
    void newGame(int difficulty, bool start);
    // Turns elapsed seconds into at most 15 frames of 1/60 s.
    void gameTick(double seconds);
    // One key from the game window or the START / RESUME button.
    void gameKey(ov25::BlockfallKey key);
    // One run command from an on-screen button.
    void gameCommand(int runCommand);
    void gameCue(vesk::arcade::Cue cue);
    // Chooses the cue and the row flash after a change from `before`; command
    // is -1 for a frame.
    void gameAudio(const ov25::BlockfallModel& before, int runCommand);
    // Handles the end of a game once.
    void finishGame();
    void editGameNickname();
    // SAVE LOCAL (false) and SHARE ONLINE (true).
    void saveGame(bool share);
    // Leaves the game: sound off, window closed, game paused, overlay gone.
    void closeGameWindow();
    // Opens the game's own window (Ctrl on Linux stands for Command there).
    void openGameWindow(bool fullscreen);
    // The game screen's clicks (overlay 3), in panel coordinates.
    void gameClick(GmpiDrawing_API::MP1_POINT point);
    // The sound set of the current state, 1..10, also written to `audio`.
    void setSoundSet();
    // Plays a cue when sound is on; switches sound off and says so when the
    // output is unavailable.
    void playCue(vesk::arcade::Cue cue);
    // The board whose status the game screen shows.
    ov25::BlockfallOnline* shownBoard() const;
    // Commits the game window's pending nickname edit, when a window exists.
    void commitGameNickname();
    // Runs a game action; a std::exception's message goes to the game's message line.
    template <typename Action>
    void gameSafe(Action&& run)
    {
        try {
            run();
        } catch (const std::exception& e) {
            gameMessage = e.what();
        }
    }

    // The value of the control with a control id as the panel holds it; 0 when no row has it.
    float valueOfId(int id) const;
    // The value the panel holds for control c, the one its knobs, switches and
    // texts show whatever the host sent: the pin's value limited to the range
    // in floating point, not a number read as the control's minimum; a missing
    // control reads as 0.
    float rangeValue(int c) const;
    // Control c has a MIDI assignment (0..2047).
    bool assigned(int c) const;
    // Ends whatever drag is open, as a page change does: XY drag, knob, slider
    // or wheel drag, with the pointer released.
    void endDrags();
    // ENHANCED (id 500) at 0.5 or more.
    bool enhanced() const;
    // The current page (pagePin).
    int page() const { return pagePin.getValue(); }
    // The overlay open now: 0 none, 1 preset library, 2 parameter list, 3 game.
    std::int32_t shownOverlay() const { return overlay; }
    void requestRedraw();

    // Pins, bound in this order.
    gmpi_gui::IntGuiPin commandPin;
    gmpi_gui::IntGuiPin statusPin;
    gmpi_gui::IntGuiPin wordPin;
    gmpi_gui::StringGuiPin presetNamePin;
    gmpi_gui::BoolGuiPin editedPin;
    PagePin pagePin;
    gmpi_gui::BoolGuiPin favouritePin;
    gmpi_gui::FloatGuiPin levelLeftPin;
    gmpi_gui::FloatGuiPin levelRightPin;
    gmpi_gui::IntGuiPin guardPin;
    gmpi_gui::IntGuiPin epochAckPin;
    gmpi_gui::IntGuiPin epochPin;
    std::array<ValuePin, kControls> valuePins;
    std::array<gmpi_gui::IntGuiPin, kControls> midiPins;
    std::array<gmpi_gui::StringGuiPin, kPages> pageArtPins;
    gmpi_gui::StringGuiPin knobArtPin;

    // View and interaction state (and the open overlay, below).
    std::int32_t learnMode = 0;  // 0 off, 1 learn, 2 unlearn
    std::int32_t learnTarget = -1;
    std::int32_t menuWidget = -1;
    std::int32_t pressedWidget = -1;
    std::int32_t dragControl = -1;
    float dragStartX = 0.0f;
    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;
    bool xyDragging = false;
    bool wheelDragging = false;
    bool wheelTabShown = false;
    std::int32_t midiListOffset = 0;
    void* interactionWindow = nullptr;  // native window handle
    GmpiGui::TextEdit textEdit;         // the one live host text field, empty when none
    // Serials of the host widgets opened last: a completion reads and releases
    // its widget only while it is still the one held; one that a newer widget
    // replaced does nothing.
    std::uint32_t textEditSerial = 0;
    std::uint32_t popupSerial = 0;
    std::uint32_t fileDialogSerial = 0;
    std::int32_t modWheel = 0;
    std::string statusText;

    // Timing (and the panel clock, below).
    std::chrono::steady_clock::time_point lastTick;
    bool timerStarted = false;

    // Artwork.
    std::array<GmpiDrawing::Bitmap, kPages> pageArt;
    GmpiDrawing::Bitmap knobArt;
    std::array<bool, kPages> pageArtLoaded{};
    GmpiDrawing::Bitmap wheelArt;

    // Preset library and parameter list.
    std::unique_ptr<ov25::PresetLibraryCore> library;
    std::vector<ov25::LibraryEntry> entries;
    std::vector<ov25::LibraryEntry> shownEntries;
    std::map<std::int32_t, float> presetValues;  // by Param id
    std::vector<std::uint8_t> presetState;
    std::set<std::string> favourites;
    std::string productFolder;
    std::string presetId;
    std::string searchText;
    std::string category = "All";
    std::int32_t libraryOffset = 0;
    std::int32_t parameterOffset = 0;

    // Host widgets, each replaced when a new one opens.
    GmpiGui::PopupMenu popupMenu;
    GmpiGui::FileDialog activeFileDialog;

    // Preset epoch and standalone bridge.
    std::int32_t presetEpoch = 0;
    void* standaloneWindow = nullptr;  // native window handle

    // The hidden game.
    ov25::BlockfallRun game{1, 0};
    ov25::BlockfallModel* blockfall = &game.model;
    std::int32_t legacyBest = 0;
    bool gameFinished = false;
    bool nickSaved = true;
    bool gameSound = true;
    std::int32_t theme = 1;
    std::uint32_t flashRows = 0;
    float flashTime = 0.0f;
    bool rankingsOpen = false;
    bool rankingsOnline = false;
    std::int32_t rankingDifficulty = 0;
    bool savedLocal = false;
    bool sharing = false;
    bool publishedSeen = false;
    double tickTime = 0.0;
    std::string gameMessage;
    std::string runId;
    GmpiDrawing::Bitmap gameBackdrop;  // the game screen's gradients at the last device size
    std::unique_ptr<ov25::BlockfallScores> scores;
    std::array<std::unique_ptr<ov25::BlockfallOnline>, 3> boards;
    vesk::arcade::ArcadeAudio audio;
    std::unique_ptr<ov25::BlockfallPlatform> gameWindow;
    std::unique_ptr<BlockfallRenderSurface> renderSurface;

private:
    // State only the panel's own operations move: the header and menu actions,
    // Escape and the game open and close the overlays; the timer advances the
    // clock; a draw looks the knob face up once after each change of resources.
    std::int32_t overlay = 0;  // 0 none, 1 preset library, 2 parameter list, 3 game
    double clock = 0.0;        // seconds, advanced by at most 0.1 per tick
    bool knobArtLoaded = false;
};

namespace ov25 {
// Process-wide state shared by every panel of the bundle; read by the exported
// panel functions from any thread.
struct PanelRegistry
{
    std::atomic<std::int32_t> liveCount{0};    // constructed and not yet destroyed
    std::atomic<std::int32_t> madeCount{0};    // ever constructed
    std::atomic<std::int32_t> renderCount{0};  // OnRender calls of all panels
    // The panel constructed last; cleared by its destructor. Written only on the GUI thread.
    std::atomic<Orvane2Panel*> livePanel{nullptr};
};
PanelRegistry& panelRegistry();

// False when the system asks to reduce motion.
bool nativeClientAreaAnimationsAllowed();

}  // namespace ov25

// The panel's creator, registered as kind 2 under "Vesk Orvane2Daxel Panel".
gmpi::IMpUnknown* createOrvane2Panel701();
