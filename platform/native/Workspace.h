#pragma once
// The application's shared workspace settings, as the system's windowing
// library keeps them: one instance per process, whichever module asks. This
// is a shared library of its own so that the module bundle, the host and the
// tests all see the same settings, as they would the system's.
//
// Only the accessibility setting the editor reads lives here for now.

#include "platform/native/Foundation.h"

#include <atomic>

namespace cocoa {
class COCOA_EXPORT Workspace
{
public:
    // The process's one workspace.
    static Workspace& shared();

    // The user asked the system to reduce motion in the interface.
    bool accessibilityDisplayShouldReduceMotion() const noexcept;
    // Set by the application (or a test) standing in for the system preference.
    void setAccessibilityDisplayShouldReduceMotion(bool reduce) noexcept;

private:
    Workspace() = default;
    std::atomic<bool> reduceMotion_{false};
};
}  // namespace cocoa
