/*
 * Keeps the process's one list of windows behind a single mutex. addWindow retains a window as it
 * lists it, and removeWindow gives that reference back after unlisting it. The key and
 * current-event windows are plain pointers that the setters accept only for listed windows and
 * that removeWindow clears, so neither outlives the list's reference. The getters hand out
 * references retained under the lock.
 */
#include "platform/native/Application.h"

#include <algorithm>

#include <sys/syscall.h>
#include <unistd.h>

namespace cocoa {
Application& Application::shared()
{
    // A function-local static is built once, on the first call, even with several threads calling.
    static Application application;
    return application;
}

bool Application::isMainThread() noexcept
{
    // The initial thread's id is the process id.
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

// Callers must already hold mutex_.
bool Application::listed(const Window* window) const
{
    return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

void Application::addWindow(Window* window)
{
    if (window == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (listed(window))
        return;
    // This reference keeps a listed window alive; removeWindow gives it back.
    window->retain();
    windows_.push_back(window);
}

void Application::removeWindow(Window* window)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = std::find(windows_.begin(), windows_.end(), window);
        if (found == windows_.end())
            return;
        windows_.erase(found);
        if (keyWindow_ == window)
            keyWindow_ = nullptr;
        if (eventWindow_ == window)
            eventWindow_ = nullptr;
    }
    // Released after the lock is dropped, so a window deleted by its last release is not destroyed
    // while mutex_ is held.
    window->release();
}

std::vector<Ref<Window>> Application::windows() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Ref<Window>> result;
    result.reserve(windows_.size());
    for (Window* window : windows_)
        result.push_back(Ref<Window>::retained(window));
    return result;
}

Ref<Window> Application::keyWindow() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return Ref<Window>::retained(keyWindow_);
}

void Application::setKeyWindow(Window* window)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // An unlisted window clears the key window rather than storing a pointer that nothing keeps
    // alive.
    keyWindow_ = window != nullptr && listed(window) ? window : nullptr;
}

Ref<Window> Application::currentEventWindow() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return Ref<Window>::retained(eventWindow_);
}

void Application::setCurrentEventWindow(Window* window)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    eventWindow_ = window != nullptr && listed(window) ? window : nullptr;
}
}  // namespace cocoa
