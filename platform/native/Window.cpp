/*
 * Holds a window's content view and its selector-keyed associated objects as raw pointers, each
 * carrying one reference, guarded by the window's mutex. Setters retain the incoming object before
 * locking and release the outgoing one after unlocking. Replacing an object with itself therefore
 * never frees it, and no destructor runs under the lock.
 */
#include "platform/native/Window.h"

namespace cocoa {
Ref<Window> Window::make()
{
    Ref<Window> window = Ref<Window>::adopt(new Window());
    // The temporary Ref is released at the end of the statement, leaving the window's reference as
    // the only one.
    window->setContentView(View::make().get());
    return window;
}

Window::~Window()
{
    // No lock: the last reference is gone, so no other thread can reach the window.
    if (contentView_ != nullptr)
        contentView_->release();
    for (auto& entry : associated_)
        entry.second->release();
}

Ref<View> Window::contentView() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return Ref<View>::retained(contentView_);
}

void Window::setContentView(View* view)
{
    if (view != nullptr)
        view->retain();
    View* previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        previous = std::exchange(contentView_, view);
    }
    if (previous != nullptr)
        previous->release();
}

Ref<Object> Window::associatedObject(Selector key) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = associated_.find(key);
    // A null key finds nothing, since setAssociatedObject never stores one.
    return Ref<Object>::retained(found != associated_.end() ? found->second : nullptr);
}

void Window::setAssociatedObject(Selector key, Object* object)
{
    if (key == nullptr)
        return;
    if (object != nullptr)
        object->retain();
    Object* previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = associated_.find(key);
        if (found != associated_.end()) {
            previous = found->second;
            if (object != nullptr)
                found->second = object;
            else
                associated_.erase(found);
        } else if (object != nullptr)
            associated_.emplace(key, object);
    }
    if (previous != nullptr)
        previous->release();
}
}  // namespace cocoa
