/*
 * Maintains parent and child links between views under one process-wide mutex. A parent holds one
 * reference to each subview, taken in addSubview and given back by removeFromSuperview or by the
 * parent's destructor; the superview link is not a reference. Releases happen after the lock is
 * dropped, because a release can destroy a view whose destructor locks the same mutex.
 */
#include "platform/native/View.h"

#include <algorithm>

namespace cocoa {
std::mutex& View::treeMutex()
{
    static std::mutex mutex;
    return mutex;
}

Ref<View> View::make() { return Ref<View>::adopt(new View()); }

View::~View()
{
    // The last reference is gone, so no parent holds this view any more.
    std::vector<View*> children;
    {
        const std::lock_guard<std::mutex> lock(treeMutex());
        // Taking the list out under the lock and releasing outside it lets each child's destructor
        // lock treeMutex without deadlock.
        children.swap(subviews_);
        for (View* child : children)
            child->superview_ = nullptr;
    }
    for (View* child : children)
        child->release();
}

bool View::addSubview(View* subview)
{
    if (subview == nullptr)
        return false;
    const std::lock_guard<std::mutex> lock(treeMutex());
    // A view already in a tree is not moved; it must leave its parent first.
    if (subview->superview_ != nullptr)
        return false;
    // Walks up from this view, because adding this view or one of its ancestors would close a
    // loop.
    for (const View* ancestor = this; ancestor != nullptr; ancestor = ancestor->superview_)
        if (ancestor == subview)
            return false;
    subview->retain();
    subview->superview_ = this;
    subviews_.push_back(subview);
    return true;
}

void View::removeFromSuperview()
{
    {
        const std::lock_guard<std::mutex> lock(treeMutex());
        View* parent = superview_;
        if (parent == nullptr)
            return;
        // superview_ is set only together with an entry in the parent's list, so the find matches.
        parent->subviews_.erase(std::find(parent->subviews_.begin(), parent->subviews_.end(), this));
        superview_ = nullptr;
    }
    // This may drop the last reference, so nothing may touch the view after it.
    release();
}

std::vector<Ref<View>> View::subviews() const
{
    const std::lock_guard<std::mutex> lock(treeMutex());
    std::vector<Ref<View>> result;
    result.reserve(subviews_.size());
    for (View* child : subviews_)
        result.push_back(Ref<View>::retained(child));
    return result;
}

Ref<View> View::superview() const
{
    const std::lock_guard<std::mutex> lock(treeMutex());
    return Ref<View>::retained(superview_);
}
}  // namespace cocoa
