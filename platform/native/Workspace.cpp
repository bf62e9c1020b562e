/*
 * Holds the process's reduce-motion flag in an atomic; the release store and acquire load let any
 * thread read the latest setting.
 */
#include "platform/native/Workspace.h"

namespace cocoa {
Workspace& Workspace::shared()
{
    static Workspace workspace;
    return workspace;
}

bool Workspace::accessibilityDisplayShouldReduceMotion() const noexcept
{
    return reduceMotion_.load(std::memory_order_acquire);
}

void Workspace::setAccessibilityDisplayShouldReduceMotion(bool reduce) noexcept
{
    reduceMotion_.store(reduce, std::memory_order_release);
}
}  // namespace cocoa
