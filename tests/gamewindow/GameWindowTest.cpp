// The game's own window on an X display, as the window system drives it: its
// first size, the letterboxed frame and where clicks land, the key table with
// repeats, full screen and closing, frames that fail, and the window opened
// from the panel with the nickname editor.

#include "tests/ScratchDataRoot.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/RecordingContext.h"

#include "game/BlockfallPlatform.h"
#include "platform/audio/ManualAudioDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace x_display {
void prepareDisplay();
}

namespace {
using ov25::BlockfallKey;
using ov25::BlockfallPlatform;

// Test environment whose only job is to destroy the shared JUCE GUI runtime in TearDown, after
// every test has run; the runtime is created lazily by prepare().
class JuceRuntime : public ::testing::Environment
{
public:
    void TearDown() override { runtime.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> runtime;
};
// Registered during static initialisation so gtest owns the environment and calls its TearDown at
// the end of the run; the pointer lets prepare() fill in the runtime later.
JuceRuntime* const juceRuntime = static_cast<JuceRuntime*>(::testing::AddGlobalTestEnvironment(new JuceRuntime()));

// Runs JUCE's message loop for the given time so window, timer and paint events are delivered
// between steps.
void pump(int milliseconds = 50) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

// Runs the message loop until the condition holds or ten seconds pass, so that a
// busy machine slows the test down instead of failing it.
template <typename Condition>
bool pumpUntil(Condition condition)
{
    // Polls every 20 ms for at most 10000 ms; the final call re-checks the condition so the result
    // reflects the state after the last pump.
    for (int waited = 0; waited < 10000 && !condition(); waited += 20)
        pump(20);
    return condition();
}

// Skips the test when no X display is named in the environment; it must be the first statement,
// since GTEST_SKIP returns from the test body.
#define NEEDS_DISPLAY()                                                                                                \
    if (std::getenv("DISPLAY") == nullptr)                                                                             \
    GTEST_SKIP() << "no X display"

// Interns the window manager atoms through the separate Xlib file, then starts the JUCE GUI
// runtime once; every later test reuses it until the environment's TearDown.
void prepare()
{
    x_display::prepareDisplay();
    if (!juceRuntime->runtime)
        juceRuntime->runtime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
}

// Finds the game's window among the top-level windows by its exact title; nullptr means no game
// window is open, which some tests check directly.
juce::DocumentWindow* gameWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::DocumentWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (w->getName() == juce::String::fromUTF8("Orvane2+ \xE2\x80\x94 Blockfall"))
                return w;
    return nullptr;
}

// A window with callbacks that record what reaches them.
struct WindowRig
{
    // One entry per key callback: the game key and whether it was pressed or released.
    std::vector<std::pair<BlockfallKey, bool>> keys;
    // Pointer callbacks as the platform reports them, already in game-space coordinates.
    std::vector<std::tuple<float, float, bool>> clicks;
    // Target size of each frame request, recorded before a frame can fail, so failed frames are
    // counted too.
    std::vector<std::pair<int, int>> targets;
    int closeRequests = 0;
    int ticks = 0;
    // Written byte by byte as colour >> (8 * b), so each pixel's four bytes run from the lowest
    // byte of this value to the highest.
    std::uint32_t colour = 0xFF336699u;  // the frames' one colour, 0xAARRGGBB
    // When set, each frame is one pixel (4 bytes) short of width * height * 4, so the frame is
    // incomplete.
    bool shortFrames = false;
    // When set, the frame callback throws before filling any pixels.
    bool failFrames = false;
    std::unique_ptr<BlockfallPlatform> platform;

    WindowRig()
    {
        prepare();
        BlockfallPlatform::Callbacks c;
        c.frame = [this](ov25::BlockfallFrame& frame) {
            targets.emplace_back(frame.targetWidth, frame.targetHeight);
            if (failFrames)
                throw std::runtime_error("no frame");
            // For a 588 x 656 frame this is 1,542,912 bytes, or 1,542,908 when shortFrames is set.
            frame.pixels.assign(static_cast<std::size_t>(frame.width * frame.height) * 4u - (shortFrames ? 4u : 0u), 0);
            for (std::size_t i = 0; i + 3 < frame.pixels.size(); i += 4)
                for (int b = 0; b < 4; ++b)
                    frame.pixels[i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(colour >> (8 * b));
        };
        c.pointerButton = [this](float x, float y, bool down) { clicks.emplace_back(x, y, down); };
        c.key = [this](BlockfallKey k, bool pressed) { keys.emplace_back(k, pressed); };
        c.tick = [this] { ++ticks; };
        // The callback itself closes the platform; the tests that expect the window to be shut
        // after a close request depend on this call.
        c.closeRequested = [this] {
            ++closeRequests;
            platform->close();
        };
        // The callbacks capture this, so the rig must stay at the address where it was built for
        // as long as the platform lives.
        platform = std::make_unique<BlockfallPlatform>(std::move(c));
    }

    juce::Component& view()
    {
        juce::DocumentWindow* w = gameWindow();
        EXPECT_NE(w, nullptr);
        return *w->getContentComponent();
    }
    // Calls the content component's keyPressed directly, with the key code, modifiers and typed
    // character, bypassing the window system.
    void press(int code, juce::juce_wchar typed = 0, juce::ModifierKeys mods = {})
    {
        view().keyPressed(juce::KeyPress(code, mods, typed));
    }
    // keyStateChanged(false) is how the view learns that held keys were let go; the tests expect
    // it to produce the release events.
    void release() { view().keyStateChanged(false); }
    void mouse(float x, float y, bool down, juce::ModifierKeys mods)
    {
        juce::Component& v = view();
        // Uses the same point for the event position and the mouse-down position, with a click
        // count of 1.
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {x, y}, mods, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &v, &v, juce::Time::getCurrentTime(), {x, y}, juce::Time::getCurrentTime(),
                                 1, false);
        if (down)
            v.mouseDown(e);
        else
            v.mouseUp(e);
    }
    juce::Colour centre()
    {
        juce::Component& v = view();
        // Renders the content at scale 1 and samples the middle pixel, which shows either the
        // drawn frame or the placeholder.
        const juce::Image shot = v.createComponentSnapshot(v.getLocalBounds(), true, 1.0f);
        return shot.getPixelAt(shot.getWidth() / 2, shot.getHeight() / 2);
    }
};
}  // namespace

TEST(GameWindow, TheFirstWindowFitsTheDisplay)
{
    NEEDS_DISPLAY();
    WindowRig r;
    ASSERT_TRUE(r.platform->open(false));
    pump();
    EXPECT_TRUE(r.platform->isOpen());
    EXPECT_FALSE(r.platform->isFullscreen());
    const juce::Rectangle<int> area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const juce::Rectangle<int> view = r.view().getLocalBounds();
    // Only two display sizes have known first sizes; on a 1440 x 900 work area the view starts at
    // 588 x 656, and any other display fails the test.
    if (area.getWidth() == 1440 && area.getHeight() == 900)
        EXPECT_EQ(view, juce::Rectangle<int>(0, 0, 588, 656));
    else if (area.getWidth() == 1024 && area.getHeight() == 600)
        EXPECT_EQ(view, juce::Rectangle<int>(0, 0, 448, 500));
    else
        ADD_FAILURE() << "a display of " << area.getWidth() << " x " << area.getHeight();
    EXPECT_EQ(gameWindow()->getName().toStdString(), "Orvane2+ \xE2\x80\x94 Blockfall");

    // The window's timer drives the game; a second open only raises it.
    EXPECT_TRUE(pumpUntil([&] { return r.ticks > 3; }));
    // A second open while open still succeeds and does not switch the window to full screen.
    EXPECT_TRUE(r.platform->open(false));
    EXPECT_FALSE(r.platform->isFullscreen());
    r.platform->close();
    EXPECT_FALSE(r.platform->isOpen());
    // Ticks counted after close must not grow while the loop keeps running.
    const int ticks = r.ticks;
    pump(100);
    EXPECT_EQ(r.ticks, ticks) << "a closed window does not tick";
}

TEST(GameWindow, ClicksLandInGameSpaceThroughTheLetterbox)
{
    NEEDS_DISPLAY();
    WindowRig r;
    ASSERT_TRUE(r.platform->open(false));
    // At 1000 x 656 the 588-wide frame keeps its height and is centred: (1000 - 588) / 2 = 206, so
    // x 205 lies left of the frame and x 206 maps to game x 0.
    r.view().setSize(1000, 656);
    pump();
    ASSERT_EQ(r.view().getWidth(), 1000);
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right(juce::ModifierKeys::rightButtonModifier);
    r.mouse(205.0f, 300.0f, true, left);
    r.mouse(205.0f, 300.0f, false, left);
    EXPECT_TRUE(r.clicks.empty()) << "left of the frame";
    r.mouse(206.0f, 300.0f, true, left);
    r.mouse(206.0f, 300.0f, false, left);
    // A left click inside the frame yields a press and a release; the release at view x 206
    // arrives as game x 0.
    ASSERT_EQ(r.clicks.size(), 2u);
    EXPECT_EQ(r.clicks[1], std::make_tuple(0.0f, 300.0f, false));
    r.clicks.clear();
    // Right presses are dropped, yet a right release at x 500 is passed on as 500 - 206 = 294.
    r.mouse(500.0f, 100.0f, true, right);
    EXPECT_TRUE(r.clicks.empty()) << "a right-button press does nothing";
    r.mouse(500.0f, 100.0f, false, right);
    ASSERT_EQ(r.clicks.size(), 1u);
    EXPECT_EQ(r.clicks[0], std::make_tuple(294.0f, 100.0f, false));
}

TEST(GameWindow, KeysMapToGameKeysAndOnlyArrowsRepeat)
{
    NEEDS_DISPLAY();
    WindowRig r;
    ASSERT_TRUE(r.platform->open(false));
    pump();
    struct Row
    {
        int code;
        juce::juce_wchar typed;
        BlockfallKey key;
    };
    // Letter keys are matched by code, whatever the typed case: 'X' typed as 'x' or 'X' both
    // rotate clockwise.
    const Row table[] = {{juce::KeyPress::leftKey, 0, BlockfallKey::left},
                         {juce::KeyPress::rightKey, 0, BlockfallKey::right},
                         {juce::KeyPress::downKey, 0, BlockfallKey::softDrop},
                         {juce::KeyPress::upKey, 0, BlockfallKey::rotateCw},
                         {'X', 'x', BlockfallKey::rotateCw},
                         {'X', 'X', BlockfallKey::rotateCw},
                         {'Z', 'z', BlockfallKey::rotateCcw},
                         {juce::KeyPress::spaceKey, ' ', BlockfallKey::hardDrop},
                         {'C', 'c', BlockfallKey::hold},
                         {juce::KeyPress::returnKey, '\r', BlockfallKey::enter},
                         {'R', 'r', BlockfallKey::restart},
                         {'P', 'P', BlockfallKey::pause}};
    // Each mapped key, pressed and then released, must give exactly its press and then its
    // release.
    for (const Row& row : table) {
        r.keys.clear();
        r.press(row.code, row.typed);
        r.release();
        EXPECT_EQ(r.keys, (std::vector<std::pair<BlockfallKey, bool>>{{row.key, true}, {row.key, false}}))
            << "key " << row.code;
    }
    r.keys.clear();
    // An unmapped key returns false, so the window's own key handling still receives it.
    EXPECT_FALSE(r.view().keyPressed(juce::KeyPress('Q', {}, 'q'))) << "other keys go on to the window";
    EXPECT_TRUE(r.keys.empty());
    r.release();

    // Held: the left arrow repeats, space sends one drop until released.
    r.keys.clear();
    r.press(juce::KeyPress::leftKey);
    r.press(juce::KeyPress::leftKey);
    r.press(juce::KeyPress::spaceKey, ' ');
    r.press(juce::KeyPress::spaceKey, ' ');
    // Two arrow presses and two space presses must leave six recorded events, yet only one
    // hard-drop press, because space waits for a release.
    EXPECT_EQ(r.keys.size(), 6u);
    EXPECT_EQ(std::count(r.keys.begin(), r.keys.end(), std::make_pair(BlockfallKey::hardDrop, true)), 1);
    r.release();
    r.press(juce::KeyPress::spaceKey, ' ');
    EXPECT_EQ(std::count(r.keys.begin(), r.keys.end(), std::make_pair(BlockfallKey::hardDrop, true)), 2);
}

// In full screen the first Escape only leaves full screen without any close request; the next
// Escape, after a release, requests a close, as does Ctrl+W.
TEST(GameWindow, EscapeLeavesFullScreenFirstAndCtrlWCloses)
{
    NEEDS_DISPLAY();
    WindowRig r;
    ASSERT_TRUE(r.platform->open(true));
    pump();
    EXPECT_TRUE(r.platform->isFullscreen());
    r.press(juce::KeyPress::escapeKey);
    pump();
    EXPECT_FALSE(r.platform->isFullscreen());
    EXPECT_TRUE(r.platform->isOpen());
    EXPECT_EQ(r.closeRequests, 0);
    r.release();
    r.press(juce::KeyPress::escapeKey);
    EXPECT_EQ(r.closeRequests, 1);
    EXPECT_FALSE(r.platform->isOpen());

    ASSERT_TRUE(r.platform->open(false));
    pump();
    r.release();
    r.press('W', 'w', juce::ModifierKeys(juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ(r.closeRequests, 2);
    EXPECT_FALSE(r.platform->isOpen());
}

TEST(GameWindow, FramesThatFailKeepTheLastGoodImage)
{
    NEEDS_DISPLAY();
    WindowRig r;
    r.failFrames = true;
    ASSERT_TRUE(r.platform->open(false));
    pump();
    // Before any good frame exists, the view shows a placeholder, not the frame colour.
    EXPECT_NE(r.centre(), juce::Colour(0xFF336699u)) << "\"Game view is unavailable.\" before the first frame";
    r.failFrames = false;
    EXPECT_TRUE(pumpUntil([&] { return r.centre() == juce::Colour(0xFF336699u); }));
    r.colour = 0xFF994422u;
    r.shortFrames = true;
    pump(100);
    // A frame one pixel short is discarded, so the earlier image stays on screen.
    EXPECT_EQ(r.centre(), juce::Colour(0xFF336699u)) << "an incomplete frame keeps the last image";
    r.shortFrames = false;
    EXPECT_TRUE(pumpUntil([&] { return r.centre() == juce::Colour(0xFF994422u); }));

    // Device pixels: the frame follows the display scale, capped at 8192 a side
    // at the game's aspect.
    r.targets.clear();
    // A scale of 13 wants 7644 x 8528 device pixels; the height is capped at 8192, and the width
    // keeps the 588:656 aspect, giving about 7343.
    r.view().setTransform(juce::AffineTransform::scale(13.0f));
    ASSERT_TRUE(pumpUntil([&] { return !r.targets.empty(); }));
    EXPECT_EQ(r.targets.back().second, 8192);
    EXPECT_NEAR(r.targets.back().first, 8192.0 * 588.0 / 656.0, 1.0);
    r.view().setTransform({});
}

namespace {
using scratch_data::ScratchDataRoot;

// A panel built on a scratch data directory, with a manual audio device installed as the default
// factory so the panel opens no real audio output.
struct PanelWindowRig
{
    ScratchDataRoot data;
    audioqueue::ManualAudioDevice sound;
    std::unique_ptr<panel_test::PanelRig> rig;
    panel_test::RecordingContext context;

    PanelWindowRig()
    {
        prepare();
        audioqueue::setDefaultFactory(sound.factory());
        std::filesystem::create_directories(data.product());
        rig = std::make_unique<panel_test::PanelRig>();
        // Gives the hosted panel a 1024 x 925 area to lay itself out in.
        rig->host.measure(1024, 925);
    }
    ~PanelWindowRig()
    {
        // The panel is destroyed while the manual device is still the default factory; only then
        // is the ALSA default restored.
        rig.reset();
        audioqueue::setDefaultFactory(audioqueue::alsaFactory("default"));
    }
    Orvane2Panel& panel() { return *rig->panel; }
    // Finds the header menu widget on the first page, opens the context menu at its centre and
    // picks item 25001; if there is no such widget, nothing happens.
    void takeBreak()
    {
        const ov25::UiPage& page = ov25::uiPages[0];
        for (int i = page.widgetFirst; i < page.widgetFirst + page.widgetCount; ++i) {
            const ov25::UiWidget& w = ov25::uiWidgets[static_cast<std::size_t>(i)];
            if (w.action == ov25::uiHeaderMenu) {
                const panel_test::Point at = panel_test::centre(w.rect);
                rig->host.contextMenu(at.x, at.y);
                rig->host.chooseContextItem(25001);
                return;
            }
        }
    }
};
}  // namespace

// While its own window shows the game, the window's timer ticks the panel: the
// panel sends no idle polls and asks for no redraws (the window draws the game),
// but its clock runs on, so the ambient waves of a page have moved once the
// game is closed again.
TEST(GameWindow, WhileTheWindowShowsTheGameThePanelTickSendsNothingButItsClockRuns)
{
    NEEDS_DISPLAY();
    PanelWindowRig p;
    // Renders page 1 and keeps the lines whose ends both lie in the band y 780 to 860, then
    // returns to page 0; a change between two calls shows that the panel's clock moved.
    auto waveLines = [&p] {
        p.rig->host.setInt(ov25::kParamPage, 1);
        p.context.clear();
        p.panel().OnRender(&p.context);
        std::vector<std::array<float, 4>> found;
        for (const auto& l : p.context.lines)
            if (l.from.y >= 780.0f && l.to.y >= 780.0f && l.from.y < 860.0f && l.to.y < 860.0f)
                found.push_back({l.from.x, l.from.y, l.to.x, l.to.y});
        p.rig->host.setInt(ov25::kParamPage, 0);
        return found;
    };
    const auto before = waveLines();
    ASSERT_FALSE(before.empty());
    p.takeBreak();
    ASSERT_NE(p.panel().gameWindow, nullptr);
    ASSERT_TRUE(p.panel().gameWindow->isOpen());
    EXPECT_EQ(p.panel().shownOverlay(), 3);
    p.rig->clearLogs();
    pump(300);
    // Over 300 ms of window ticks the panel must neither send commands nor ask the host to redraw.
    EXPECT_TRUE(p.rig->commands().empty());
    EXPECT_EQ(p.rig->host.redrawRequests, 0);
    juce::DocumentWindow* window = gameWindow();
    ASSERT_NE(window, nullptr);
    window->getContentComponent()->keyPressed(
        juce::KeyPress('W', juce::ModifierKeys(juce::ModifierKeys::ctrlModifier), 'w'));
    EXPECT_EQ(p.panel().shownOverlay(), 0);
    EXPECT_NE(waveLines(), before);
}

TEST(GameWindow, ThePanelOpensItsWindowAfterItsFirstDrawAndCommitsTheNameOnClosing)
{
    NEEDS_DISPLAY();
    PanelWindowRig p;
    p.takeBreak();
    // Before its first draw the panel refuses to open the window and only sets a status text.
    EXPECT_EQ(p.panel().statusText, "Native game rendering is unavailable in this host.");
    EXPECT_EQ(p.panel().gameWindow, nullptr);
    EXPECT_EQ(gameWindow(), nullptr);

    p.panel().OnRender(&p.context);
    p.takeBreak();
    ASSERT_NE(p.panel().gameWindow, nullptr);
    EXPECT_TRUE(p.panel().gameWindow->isOpen());
    EXPECT_EQ(p.panel().shownOverlay(), 3);
    // While the window is open, the panel leaves keys unhandled.
    EXPECT_EQ(p.rig->host.keyPress(27), gmpi::MP_UNHANDLED) << "the window takes the keys";
    p.context.clear();
    p.panel().OnRender(&p.context);
    EXPECT_EQ(p.context.findText("Take a little break"), nullptr) << "the panel only dims";
    // The press is accepted, but it only raises the window; the game stays paused.
    EXPECT_EQ(p.rig->host.pointerDown(579, 490), gmpi::MP_OK);
    p.rig->host.pointerUp(579, 490);
    EXPECT_TRUE(p.panel().game.model.paused) << "a press on the panel only raises the window";
    pump(100);
    juce::DocumentWindow* window = gameWindow();
    ASSERT_NE(window, nullptr);
    juce::Component& view = *window->getContentComponent();

    // A game over in the window: the nickname editor opens on the card.
    view.keyPressed(juce::KeyPress(juce::KeyPress::returnKey, {}, '\r'));
    view.keyStateChanged(false);
    EXPECT_FALSE(p.panel().game.model.paused);
    // Up to 300 rounds of 20 ms, hard-dropping each round until the game is over; if the game is
    // paused, Enter resumes it.
    for (int i = 0; i < 300 && !p.panel().game.model.over; ++i) {
        pump(20);
        // A bare X server may move the focus away, which pauses the game.
        const int code = p.panel().game.model.paused ? juce::KeyPress::returnKey : juce::KeyPress::spaceKey;
        view.keyPressed(juce::KeyPress(code, {}, code == juce::KeyPress::spaceKey ? ' ' : '\r'));
        view.keyStateChanged(false);
    }
    ASSERT_TRUE(p.panel().game.model.over);
    // The nickname editor is expected as the view's first child once the game is over.
    auto* editor = dynamic_cast<juce::TextEditor*>(view.getChildComponent(0));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->getText().toStdString(), "PLAYER");
    pump(100);
    // When the environment names a file, the view with the open editor is saved there as a PNG.
    if (const char* shot = std::getenv("ORVANE2_GAME_WINDOW_SHOT")) {
        juce::File file(shot);
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(view.createComponentSnapshot(view.getLocalBounds()), out);
    }
    // Sets the text without a change notification, so the name only reaches the scores when the
    // window closes.
    editor->setText("Ada", false);

    // Closing with the editor open keeps the typed name.
    view.keyPressed(juce::KeyPress('W', juce::ModifierKeys(juce::ModifierKeys::ctrlModifier), 'w'));
    EXPECT_FALSE(p.panel().gameWindow->isOpen());
    EXPECT_EQ(p.panel().shownOverlay(), 0);
    EXPECT_EQ(p.panel().scores->nick, "Ada");
    EXPECT_EQ(p.panel().gameMessage, "Nickname saved.");
}
