#pragma once
// JUCE's X windows take the window-manager atoms as given, but a bare virtual X
// server without a window manager has never had them made; a test that shows
// a window makes them first, on a connection that stays open so that the
// server keeps them. The test program links X11.

#include <X11/Xlib.h>

#include <iterator>

namespace x_display {
inline void internWindowManagerAtoms()
{
    static Display* keeper = [] {
        Display* display = XOpenDisplay(nullptr);
        if (display != nullptr) {
            const char* names[] = {
                "WM_PROTOCOLS",         "WM_TAKE_FOCUS",   "WM_DELETE_WINDOW",          "_NET_WM_PING",
                "WM_CHANGE_STATE",      "WM_STATE",        "_NET_WM_WINDOW_TYPE",       "_NET_WM_STATE",
                "_NET_WM_STATE_HIDDEN", "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE_NORMAL"};
            Atom atoms[std::size(names)];
            XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
            XSync(display, False);
        }
        return display;
    }();
    (void)keeper;
}
}  // namespace x_display
