#pragma once
// A view of the windowing library: an ordered list of subviews, each retained
// by its parent, and at most one parent. The tree never holds a cycle.

#include "platform/native/Foundation.h"

#include <mutex>
#include <vector>

namespace cocoa {
class COCOA_EXPORT View final : public Object
{
public:
    static Ref<View> make();

    // Appends a subview. Refused (false) for none, for a view that already has
    // a parent, and for this view or one of its ancestors.
    bool addSubview(View* subview);
    // Leaves the parent, which releases this view.
    void removeFromSuperview();
    // The subviews in order, each retained for the caller.
    std::vector<Ref<View>> subviews() const;
    // The parent, retained for the caller, or none.
    Ref<View> superview() const;

private:
    View() = default;
    ~View() override;

    // One lock for every tree of the process: edits are rare and short, and a
    // move between trees then never needs two locks.
    static std::mutex& treeMutex();

    std::vector<View*> subviews_;
    View* superview_ = nullptr;
};
}  // namespace cocoa
