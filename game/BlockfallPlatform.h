#pragma once

#include "game/BlockfallFrame.h"
#include "game/BlockfallKey.h"

#include <functional>
#include <memory>
#include <string>

namespace ov25 {

// The game's own desktop window: resizable, optionally full screen. It shows
// the frames the panel paints, scaled and letterboxed, sends keys and clicks
// back to the panel and drives the panel's tick at 60 Hz while it is open.
// Built on JUCE; everything runs on the GUI thread.
class BlockfallPlatform
{
public:
    struct Callbacks
    {
        // The window needs a new frame (each tick, open, resize, full-screen change).
        std::function<void(BlockfallFrame&)> frame;
        // A press (left button) or release (any button) inside the game area, in
        // game coordinates 0..588 x 0..656.
        std::function<void(float x, float y, bool down)> pointerButton;
        // A game key, sent pressed then released.
        std::function<void(BlockfallKey, bool pressed)> key;
        // Every 1/60 s while the window is open.
        std::function<void()> tick;
        // The view lost keyboard focus while the window is open.
        std::function<void()> deactivated;
        // The user asked to close the window (close button, Escape outside full
        // screen, Ctrl-W).
        std::function<void()> closeRequested;
        // After a full-screen switch, with the window's actual state.
        std::function<void(bool fullscreen)> fullscreenChanged;
    };

    explicit BlockfallPlatform(Callbacks callbacks);
    ~BlockfallPlatform();
    BlockfallPlatform(const BlockfallPlatform&) = delete;
    BlockfallPlatform& operator=(const BlockfallPlatform&) = delete;

    // Opens the window, or raises it (switching to full screen when asked,
    // never back). Throws when no window can be shown in this host.
    bool open(bool fullscreen);
    void close();
    bool isOpen() const;
    bool isFullscreen() const;
    void setFullscreen(bool on);
    // Shows the nickname editor with `text`; `commit` receives the edited
    // name. False (and nothing shown) while the window is closed.
    bool editNickname(const std::string& text, std::function<void(std::string)> commit);
    // Commits a pending nickname edit through its function.
    void commitNickname();

    class Impl;

private:
    std::shared_ptr<Impl> impl;
};

}  // namespace ov25
