#pragma once
// The process's application object of the windowing library: its windows in
// order (each retained while listed), the key window and the window of the
// event being handled. The main thread is the process's initial thread, on
// which the application runs its interface.

#include "platform/native/Foundation.h"
#include "platform/native/Window.h"

#include <mutex>
#include <vector>

namespace cocoa {
class COCOA_EXPORT Application
{
public:
    static Application& shared();

    // Whether the calling thread is the process's initial thread.
    static bool isMainThread() noexcept;

    // Lists a window last (once; listing it again does nothing).
    void addWindow(Window* window);
    // Unlists a window; it stops being the key or current-event window.
    void removeWindow(Window* window);
    // The listed windows in order, each retained for the caller.
    std::vector<Ref<Window>> windows() const;

    // The key window and the current event's window, each only while listed.
    Ref<Window> keyWindow() const;
    void setKeyWindow(Window* window);
    Ref<Window> currentEventWindow() const;
    void setCurrentEventWindow(Window* window);

private:
    Application() = default;
    bool listed(const Window* window) const;

    mutable std::mutex mutex_;
    std::vector<Window*> windows_;
    Window* keyWindow_ = nullptr;    // not retained: always one of windows_
    Window* eventWindow_ = nullptr;  // not retained: always one of windows_
};
}  // namespace cocoa
