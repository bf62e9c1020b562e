#pragma once
// A top-level window of the windowing library: a content view and the objects
// associated with it under selector keys. Both are retained by the window and
// released with it.

#include "platform/native/Foundation.h"
#include "platform/native/View.h"

#include <map>
#include <mutex>

namespace cocoa {
class COCOA_EXPORT Window final : public Object
{
public:
    // A window with an empty content view.
    static Ref<Window> make();

    Ref<View> contentView() const;
    // Replaces the content view (none clears it).
    void setContentView(View* view);

    // The object associated under a key, retained for the caller, or none.
    Ref<Object> associatedObject(Selector key) const;
    // Associates an object under a key, retaining it and releasing the one it
    // replaces; none removes the association. A missing key does nothing.
    void setAssociatedObject(Selector key, Object* object);

private:
    Window() = default;
    ~Window() override;

    mutable std::mutex mutex_;
    View* contentView_ = nullptr;
    std::map<Selector, Object*> associated_;
};
}  // namespace cocoa
