/*
 * Keeps the process-wide queue factory behind a mutex, built on first use for ALSA's "default"
 * device; an empty factory restores that default.
 */
#include "platform/audio/AudioQueue.h"

#include <mutex>

namespace audioqueue {

namespace {
std::mutex& defaultMutex()
{
    static std::mutex mutex;
    return mutex;
}

Factory& defaultSlot()
{
    static Factory factory = alsaFactory("default");
    return factory;
}
}  // namespace

Factory defaultFactory()
{
    std::lock_guard<std::mutex> lock(defaultMutex());
    return defaultSlot();
}

void setDefaultFactory(Factory factory)
{
    std::lock_guard<std::mutex> lock(defaultMutex());
    defaultSlot() = factory ? std::move(factory) : alsaFactory("default");
}

}  // namespace audioqueue
