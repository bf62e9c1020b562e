/*
 * Runs the game window on JUCE. A shared Impl holds the owner's callbacks, a Surface component
 * that draws the latest frame letterboxed and turns keys and clicks into game input, and a
 * DocumentWindow that shows the Surface without owning it. The first open starts the JUCE GUI
 * runtime and builds the window, and a later close only hides it. While the window is open, a 60
 * Hz timer calls the tick callback and then asks for a new frame, which is copied into a JUCE
 * image. Each callback is copied before it is called, and a shared pointer from `self` is held, so
 * the Impl stays alive even when a callback destroys its owner.
 */
#include "game/BlockfallPlatform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <stdexcept>

namespace ov25 {
namespace {
// The game frame's size in game units. Letterboxing, pointer mapping and the nickname layout all
// scale from it.
constexpr float kGameWidth = 588.0f;
constexpr float kGameHeight = 656.0f;

// Where the game's frame sits in a view: scaled to fit, centred.
struct Letterbox
{
    // fit turns game units into view points, and left and top place the scaled frame inside the
    // view.
    float fit = 0.0f;
    float left = 0.0f;
    float top = 0.0f;

    // For example, a 1176x656 view gives fit = min(2, 1) = 1, left = (1176 - 588) / 2 = 294 and
    // top = 0. A zero-sized view gives fit 0.
    explicit Letterbox(juce::Rectangle<int> view)
    {
        const float w = static_cast<float>(view.getWidth());
        const float h = static_cast<float>(view.getHeight());
        fit = std::min(w / kGameWidth, h / kGameHeight);
        if (!std::isfinite(fit) || fit < 0.0f)
            fit = 0.0f;
        left = (w - fit * kGameWidth) / 2.0f;
        top = (h - fit * kGameHeight) / 2.0f;
    }
    // Less than a point wide: nothing is drawn or clicked.
    bool usable() const { return fit * kGameWidth >= 1.0f; }
    juce::Rectangle<float> area() const { return {left, top, fit * kGameWidth, fit * kGameHeight}; }
};

// Checks the DISPLAY environment variable. When it is unset or empty, open throws before JUCE is
// started.
bool displayAvailable()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}
}  // namespace

class BlockfallPlatform::Impl : public juce::Timer
{
public:
    class Surface;
    class Window;

    explicit Impl(Callbacks c) : callbacks(std::move(c)) {}
    ~Impl() override;

    bool open(bool fullscreenWanted);
    void close();
    void shutdown();
    void fullscreen(bool on);
    bool editNickname(const std::string& text, std::function<void(std::string)> commit);
    void commitNickname();
    void cancelNickname();
    void layoutNickname();
    void updateFrame();
    void pointer(juce::Point<float> at, bool button, bool down);
    void sendKey(BlockfallKey key);
    void loseFocus();
    void requestClose();
    void refreshFocus();
    void timerCallback() override;
    bool isFullscreen() const;

    // Set by BlockfallPlatform's constructor. It is weak, so there is no ownership cycle, and
    // methods that call out lock it for the length of the call.
    std::weak_ptr<Impl> self;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;  // first, so it goes last
    Callbacks callbacks;
    // Whether the view holds keyboard focus while the nickname editor is hidden. The deactivated
    // callback fires when this drops from true.
    bool focused = false;
    bool opened = false;
    // Set only during close(), so that committing an edit does not grab focus again and losing
    // focus is not reported.
    bool closing = false;
    // Guards updateFrame against re-entry from the paint callback.
    bool framing = false;
    // The last complete frame. It stays on screen when a newer frame fails.
    juce::Image image;
    // Receives the edited nickname. It is cleared on commit, cancel and shutdown, so each edit
    // delivers at most once.
    std::function<void(std::string)> nicknameCommit;
    std::unique_ptr<Surface> view;
    std::unique_ptr<Window> window;  // after the view: it goes before the content it shows
};

class BlockfallPlatform::Impl::Surface final : public juce::Component
{
public:
    // The nickname editor is a hidden child, limited to 16 characters, until editNickname shows
    // it. Return commits the edit and Escape cancels it.
    explicit Surface(Impl& owner) : impl(owner)
    {
        setWantsKeyboardFocus(true);
        setMouseCursor(juce::MouseCursor::NormalCursor);
        nickname.setMultiLine(false);
        nickname.setReturnKeyStartsNewLine(false);
        nickname.setSelectAllWhenFocused(true);
        nickname.setInputRestrictions(16);
        nickname.setJustification(juce::Justification::centred);
        nickname.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xFF0E0F0Fu));
        nickname.setColour(juce::TextEditor::textColourId, juce::Colour(0xFFEBEBE6u));
        nickname.setTextToShowWhenEmpty("PLAYER", juce::Colour(0xFF808080u));
        nickname.setFont(juce::Font(16.0f));
        nickname.onReturnKey = [this] { impl.commitNickname(); };
        nickname.onEscapeKey = [this] { impl.cancelNickname(); };
        addChildComponent(nickname);
    }

    // Only left-button presses reach the game, and a press also takes keyboard focus. Releases of
    // any button are passed on.
    void mouseDown(const juce::MouseEvent& e) override
    {
        if (!e.mods.isLeftButtonDown())
            return;
        grabKeyboardFocus();
        impl.pointer(e.position, true, true);
    }
    void mouseUp(const juce::MouseEvent& e) override { impl.pointer(e.position, true, false); }

    // Draws the image stretched over the letterbox area. With no image, or a view under one point
    // wide, it shows a message instead.
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::black);
        const Letterbox box(getLocalBounds());
        if (impl.image.isValid() && box.usable())
            g.drawImage(impl.image, box.area(), juce::RectanglePlacement::stretchToFit);
        else {
            g.setColour(juce::Colours::white);
            g.drawFittedText("Game view is unavailable.", getLocalBounds(), juce::Justification::centred, 2);
        }
    }

    bool keyPressed(const juce::KeyPress& key) override
    {
        const int code = key.getKeyCode();
        // insert reports false when the code is already held, which makes this press a repeat.
        const bool isNew = heldKeys.insert(code).second;
        const bool repeats =
            code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey;
        // Left, right and down keep auto-repeating so that holding them keeps moving the piece;
        // every other held key is swallowed.
        if (!isNew && !repeats)
            return true;  // a held key's repeat
        const juce::juce_wchar typed = juce::CharacterFunctions::toLowerCase(key.getTextCharacter());
        // Without a text character (for example with a modifier held), the key code is lowercased
        // in its place, so that Command-W and the letter keys still match.
        const juce::juce_wchar letter =
            typed != 0 ? typed : juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(code));
        // Escape leaves full screen first, and only outside full screen asks to close.
        if (code == juce::KeyPress::escapeKey) {
            if (impl.isFullscreen())
                impl.fullscreen(false);
            else
                impl.requestClose();
            return true;
        }
        if (code == juce::KeyPress::F11Key) {
            impl.fullscreen(!impl.isFullscreen());
            return true;
        }
        if (key.getModifiers().isCommandDown() && letter == 'w') {
            impl.requestClose();
            return true;
        }
        BlockfallKey game;
        if (code == juce::KeyPress::leftKey)
            game = BlockfallKey::left;
        else if (code == juce::KeyPress::rightKey)
            game = BlockfallKey::right;
        else if (code == juce::KeyPress::downKey)
            game = BlockfallKey::softDrop;
        else if (code == juce::KeyPress::upKey || letter == 'x')
            game = BlockfallKey::rotateCw;
        else if (letter == 'z')
            game = BlockfallKey::rotateCcw;
        else if (code == juce::KeyPress::spaceKey)
            game = BlockfallKey::hardDrop;
        else if (letter == 'c')
            game = BlockfallKey::hold;
        else if (code == juce::KeyPress::returnKey)
            game = BlockfallKey::enter;
        else if (letter == 'r')
            game = BlockfallKey::restart;
        else if (letter == 'p')
            game = BlockfallKey::pause;
        else
            return false;
        impl.sendKey(game);
        // Recomputes focused after the callbacks, because they run outside this component.
        impl.refreshFocus();
        return true;
    }

    // Drops every code that is no longer down, so the next press of that key counts as new.
    // Returning false lets the event continue.
    bool keyStateChanged(bool /*isKeyDown*/) override
    {
        for (auto it = heldKeys.begin(); it != heldKeys.end();)
            it = juce::KeyPress::isKeyCurrentlyDown(*it) ? std::next(it) : heldKeys.erase(it);
        impl.refreshFocus();
        return false;
    }

    void focusGained(FocusChangeType) override { impl.focused = true; }
    void focusLost(FocusChangeType) override
    {
        // Releases will not arrive while unfocused, so all held keys are forgotten.
        heldKeys.clear();
        impl.loseFocus();
    }
    // Moves the editor to the new letterbox and requests a frame at the new size.
    void resized() override
    {
        impl.layoutNickname();
        impl.updateFrame();
    }

    Impl& impl;
    std::set<int> heldKeys;
    juce::TextEditor nickname;
};

class BlockfallPlatform::Impl::Window final : public juce::DocumentWindow
{
public:
    explicit Window(Impl& owner)
        : juce::DocumentWindow(juce::String::fromUTF8("Orvane2+ \xE2\x80\x94 Blockfall"), juce::Colours::black,
                               juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton
                                   | juce::DocumentWindow::closeButton,
                               true),
          impl(owner)
    {
        setUsingNativeTitleBar(true);
        // The view stays owned by Impl, and the window first takes the view's 588x656 size before
        // open centres it.
        setContentNonOwned(impl.view.get(), true);
        setResizable(true, false);
        // The minimum size and maximum size limit the resizable window; only the window itself is
        // resizable.
        setResizeLimits(352, 400, 4096, 4096);
    }

    void closeButtonPressed() override { impl.requestClose(); }
    // Deactivating the window counts as losing keyboard focus.
    void activeWindowStatusChanged() override
    {
        if (!isActiveWindow())
            impl.loseFocus();
    }

    Impl& impl;
};

BlockfallPlatform::Impl::~Impl()
{
    // The timer stops first so that no tick runs during teardown. The content is detached and the
    // window destroyed before the view it shows.
    stopTimer();
    if (window)
        window->clearContentComponent();
    window.reset();
    view.reset();
}

bool BlockfallPlatform::Impl::isFullscreen() const { return opened && window && window->isFullScreen(); }

// An open window is only raised, and switched to full screen when asked. The first call builds the
// window and sizes it to fit the primary display's user area at no more than scale 1. For example,
// a 400x300 area gives s = min(480/588, 1, 400/656) ≈ 0.61, or about 358 by 400.
bool BlockfallPlatform::Impl::open(bool fullscreenWanted)
{
    if (opened) {
        if (fullscreenWanted)
            fullscreen(true);
        window->toFront(true);
        return true;
    }
    if (!window) {
        if (!displayAvailable())
            throw std::runtime_error("Native game rendering is unavailable in this host.");
        if (!gui)
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        view = std::make_unique<Surface>(*this);
        view->setSize(588, 656);
        window = std::make_unique<Window>(*this);
        juce::Rectangle<int> area(0, 0, 1280, 960);
        // Falls back to 1280x960 when there is no primary display.
        if (const juce::Displays::Display* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            area = primary->userArea;
        const double s =
            std::min({std::max(area.getWidth() - 64, 480) / 588.0, 1.0, std::max(area.getHeight() - 100, 400) / 656.0});
        window->centreWithSize(static_cast<int>(std::floor(s * 588.0)), static_cast<int>(std::floor(s * 656.0)));
    }
    opened = true;
    window->setVisible(true);
    window->toFront(true);
    view->grabKeyboardFocus();
    focused = true;
    if (fullscreenWanted)
        fullscreen(true);
    // The first frame is requested now instead of waiting for the first tick.
    updateFrame();
    startTimerHz(60);
    return true;
}

// Hides the window without destroying it, so a later open reuses it. Any pending nickname edit is
// committed while closing is set.
void BlockfallPlatform::Impl::close()
{
    stopTimer();
    closing = true;
    // A commit function that throws must not stop the window from closing.
    try {
        commitNickname();
    } catch (...) {
        // The window goes either way; an edit that cannot be kept is dropped.
        nicknameCommit = nullptr;
        if (view)
            view->nickname.setVisible(false);
    }
    focused = false;
    opened = false;
    if (window) {
        if (window->isFullScreen())
            window->setFullScreen(false);
        window->setVisible(false);
    }
    closing = false;
}

void BlockfallPlatform::Impl::shutdown()
{
    {
        // The block destroys the old callbacks here, before close runs, so close cannot call back
        // into an owner that is being destroyed.
        const Callbacks old = std::exchange(callbacks, Callbacks());
    }
    // Clearing the function makes close's commit deliver nothing.
    nicknameCommit = nullptr;
    close();
}

// Does nothing when the state already matches. Any pending edit is committed and the loss of focus
// is reported before the switch moves focus. The callback receives the window's actual state
// afterwards.
void BlockfallPlatform::Impl::fullscreen(bool on)
{
    if (!window || window->isFullScreen() == on)
        return;
    commitNickname();
    loseFocus();
    window->setFullScreen(on);
    view->grabKeyboardFocus();
    focused = true;
    // The copy keeps the function alive even if shutdown clears the callbacks while it runs.
    if (const auto changed = callbacks.fullscreenChanged)
        changed(window->isFullScreen());
    updateFrame();
}

// Commits any earlier edit first, so only one commit function is ever pending. The editor takes
// focus, so the game is told it lost focus.
bool BlockfallPlatform::Impl::editNickname(const std::string& text, std::function<void(std::string)> commit)
{
    if (!opened)
        return false;
    commitNickname();
    loseFocus();
    nicknameCommit = std::move(commit);
    view->nickname.setText(juce::String::fromUTF8(text.c_str()), false);
    layoutNickname();
    view->nickname.setVisible(true);
    view->nickname.grabKeyboardFocus();
    return true;
}

void BlockfallPlatform::Impl::commitNickname()
{
    if (!view || !view->nickname.isVisible())
        return;
    // The stored function is cleared before it is called, so a nested commit or a cancel cannot
    // deliver the edit twice.
    const std::function<void(std::string)> commit = std::exchange(nicknameCommit, nullptr);
    const std::string text = view->nickname.getText().toStdString();
    view->nickname.setVisible(false);
    if (opened && !closing)
        view->grabKeyboardFocus();
    // Called last, after the editor is hidden, so the function may start a new edit.
    if (commit)
        commit(text);
}

void BlockfallPlatform::Impl::cancelNickname()
{
    nicknameCommit = nullptr;
    view->nickname.setVisible(false);
    if (opened && !closing)
        view->grabKeyboardFocus();
}

// Places the editor over the game rectangle (82, 232, 424, 36), scaled. At fit 0.5 the bounds are
// left + 41, top + 116 and 212x18, and the font size 6 is raised to 8.
void BlockfallPlatform::Impl::layoutNickname()
{
    if (!view)
        return;
    const Letterbox box(view->getLocalBounds());
    view->nickname.setBounds(juce::roundToInt(box.left + box.fit * 82.0f), juce::roundToInt(box.top + box.fit * 232.0f),
                             juce::roundToInt(box.fit * 424.0f), juce::roundToInt(box.fit * 36.0f));
    view->nickname.applyFontToAllText(juce::Font(std::max(12.0f * box.fit, 8.0f)));
}

// Asks the frame callback for pixels at the view's size in device pixels. For example, fit 1.5 at
// display scale 2 requests 1764x1968. Larger sizes shrink by one factor to stay within maxSide,
// keeping the aspect ratio.
void BlockfallPlatform::Impl::updateFrame()
{
    if (!opened || !callbacks.frame || framing || !view)
        return;
    framing = true;
    const Letterbox box(view->getLocalBounds());
    if (box.usable()) {
        BlockfallFrame frame;
        frame.width = 588;
        frame.height = 656;
        double scale = juce::Component::getApproximateScaleFactorForComponent(view.get());
        // A scale below 1, or one that is not finite, becomes 1, so the frame is never smaller
        // than the view in points.
        if (!std::isfinite(scale) || scale < 1.0)
            scale = 1.0;
        // The frame in device pixels, both sides within 8192 at the game's aspect.
        double w = static_cast<double>(box.fit) * 588.0 * scale;
        double h = static_cast<double>(box.fit) * 656.0 * scale;
        const double limit = BlockfallFrame::maxSide;
        if (w > limit || h > limit) {
            const double k = std::min(limit / w, limit / h);
            w *= k;
            h *= k;
        }
        // The clamps keep each side between 1 and maxSide after rounding.
        frame.targetWidth = std::clamp(static_cast<int>(std::lround(w)), 1, BlockfallFrame::maxSide);
        frame.targetHeight = std::clamp(static_cast<int>(std::lround(h)), 1, BlockfallFrame::maxSide);
        try {
            const auto paint = callbacks.frame;
            paint(frame);
            if (!frame.complete())
                throw std::runtime_error("Incomplete game frame.");
            // The pixels are packed at 4 bytes per pixel, using the width and height the callback
            // left in the frame. They are copied one row at a time because the image's line stride
            // may differ.
            juce::Image next(juce::Image::ARGB, frame.width, frame.height, false);
            {
                const juce::Image::BitmapData out(next, juce::Image::BitmapData::writeOnly);
                const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * 4u;
                for (int y = 0; y < frame.height; ++y)
                    std::memcpy(out.getLinePointer(y), frame.pixels.data() + rowBytes * static_cast<std::size_t>(y),
                                rowBytes);
            }
            image = next;
        } catch (const std::exception&) {
            // The last good frame stays on screen; the next tick tries again.
        }
    }
    framing = false;
    // Repaints even when no new frame was made, so the last good image or the message is shown.
    view->repaint();
}

// Ignores points outside the game area or not finite, then maps to game units. For example, in a
// 1176x656 view a click at (400, 100) gives gx = (400 - 294) / 1 = 106 and gy = 100.
void BlockfallPlatform::Impl::pointer(juce::Point<float> at, bool button, bool down)
{
    if (!view)
        return;
    const Letterbox box(view->getLocalBounds());
    if (!box.usable() || !std::isfinite(at.x) || !std::isfinite(at.y))
        return;
    if (at.x < box.left || at.x >= box.left + box.fit * kGameWidth || at.y < box.top
        || at.y >= box.top + box.fit * kGameHeight)
        return;
    const float gx = (at.x - box.left) * kGameWidth / (box.fit * kGameWidth);
    const float gy = (at.y - box.top) * kGameHeight / (box.fit * kGameHeight);
    const std::shared_ptr<Impl> keep = self.lock();
    if (button && opened)
        if (const auto press = callbacks.pointerButton)
            press(gx, gy, down);
}

// Sends a press, then a release. The release is skipped when the press callback closed the window.
void BlockfallPlatform::Impl::sendKey(BlockfallKey key)
{
    const std::shared_ptr<Impl> keep = self.lock();
    if (const auto send = callbacks.key)
        send(key, true);
    if (const auto send = callbacks.key; send && opened)
        send(key, false);
}

// The view must hold focus itself, not only through a child, with the editor hidden.
void BlockfallPlatform::Impl::refreshFocus()
{
    focused = view && view->hasKeyboardFocus(false) && !view->nickname.isVisible();
}

// Reports deactivation only on a change from focused, and only while the window is open and not
// closing.
void BlockfallPlatform::Impl::loseFocus()
{
    const bool was = std::exchange(focused, false);
    if (was && opened && !closing)
        if (const auto lost = callbacks.deactivated)
            lost();
}

// The owner decides whether to close. Without a closeRequested callback, the window closes itself.
void BlockfallPlatform::Impl::requestClose()
{
    const std::shared_ptr<Impl> keep = self.lock();
    if (const auto request = callbacks.closeRequested)
        request();
    else
        close();
}

void BlockfallPlatform::Impl::timerCallback()
{
    const std::shared_ptr<Impl> keep = self.lock();
    if (!opened)
        return;
    refreshFocus();
    if (const auto tick = callbacks.tick)
        tick();
    // The tick may have closed the window, so opened is checked again before the frame is
    // requested.
    if (opened)
        updateFrame();
}

BlockfallPlatform::BlockfallPlatform(Callbacks callbacks) : impl(std::make_shared<Impl>(std::move(callbacks)))
{
    impl->self = impl;
}

// shutdown drops the callbacks before closing, so destruction never calls the owner.
BlockfallPlatform::~BlockfallPlatform() { impl->shutdown(); }

bool BlockfallPlatform::open(bool fullscreen) { return impl->open(fullscreen); }
void BlockfallPlatform::close() { impl->close(); }
bool BlockfallPlatform::isOpen() const { return impl->opened; }
bool BlockfallPlatform::isFullscreen() const { return impl->isFullscreen(); }
void BlockfallPlatform::setFullscreen(bool on) { impl->fullscreen(on); }
bool BlockfallPlatform::editNickname(const std::string& text, std::function<void(std::string)> commit)
{
    return impl->editNickname(text, std::move(commit));
}
void BlockfallPlatform::commitNickname() { impl->commitNickname(); }

}  // namespace ov25
