#pragma once
// The window helpers of the editor and the preset handshake with a standalone
// application that shows the panel in a window of its own.
//
// The application owns a StandalonePresetHandshake and a published-epoch
// counter and attaches them to its top-level window (install). The panel,
// once bound to that window, stores the epoch of each preset load it starts
// as `requested` (begin) and, when the engine echoes that epoch back, as
// `committed` (commit); the application polls both from any thread. The
// application may also bump its own published epoch through the same
// registration (publish). Nothing in the module bundle calls the
// application's side; it lives here so both sides read one description.
//
// Handles are opaque native view or window pointers. They are only compared
// with the application's own windows and views, never dereferenced, so a
// handle that is foreign or already freed simply finds nothing. Every lookup
// works on the main thread only and finds nothing elsewhere.

#include <atomic>
#include <cstdint>

namespace ov25 {
struct StandalonePresetHandshake
{
    std::atomic<std::int64_t> requested{0};  // epoch of the preset load the panel started last
    std::atomic<std::int64_t> committed{0};  // epoch the engine acknowledged for that load
};

// The selector name under which the handshake is attached; the name is also
// the handshake's version tag.
inline constexpr const char* kStandaloneHandshakeKey = "Xucl_Jgspfs74_SqyhymWdhfwgytd_t5";
inline constexpr std::int64_t kStandaloneHandshakeVersion = 2;

// The application's window that is the handle or whose content view holds it.
void* standaloneRootWindow(void* view);

// Attaches {"version": 2, "state": handshake, "epoch": counter} to the view's
// window. False without a handshake, counter or window, and when the window
// already carries a registration (the first one stays).
bool installStandalonePresetBridge(void* view, StandalonePresetHandshake* handshake,
                                   std::atomic<std::int64_t>* epochCounter);
void uninstallStandalonePresetBridge(void* view);
// The handshake of the view's window's registration, or none.
StandalonePresetHandshake* standaloneHandshake(void* view);
// Stores epoch as requested (release). False without a registration.
bool beginStandalonePreset(void* view, std::int32_t epoch);
// Stores epoch as committed (release) when it is the requested one (acquire);
// an epoch below 1 or of an older load never commits.
bool commitStandalonePreset(void* view, std::int32_t epoch);
// Adds 1 to the application's published-epoch counter.
bool publishStandalonePreset(void* view);

// The top-level window of the current user interaction (the current event's
// window, else the key window), or none; none off the main thread.
void* nativeInteractionWindow();

}  // namespace ov25
