#include "panel/BlockfallPlatform.h"

#include <stdexcept>

// The window layer for hosts without a desktop toolkit in the bundle: no
// window can open, so the game stays in the panel's overlay.
namespace ov25
{

class BlockfallPlatform::Impl
{
public:
    Callbacks callbacks;
};

BlockfallPlatform::BlockfallPlatform(Callbacks callbacks) : impl(std::make_shared<Impl>())
{
    impl->callbacks = std::move(callbacks);
}

BlockfallPlatform::~BlockfallPlatform() = default;

bool BlockfallPlatform::open(bool /*fullscreen*/)
{
    throw std::runtime_error("Native game rendering is unavailable in this host.");
}

void BlockfallPlatform::close() {}
bool BlockfallPlatform::isOpen() const { return false; }
bool BlockfallPlatform::isFullscreen() const { return false; }
void BlockfallPlatform::setFullscreen(bool /*on*/) {}
bool BlockfallPlatform::editNickname(const std::string& /*text*/, std::function<void(std::string)> /*commit*/)
{
    return false;
}
void BlockfallPlatform::commitNickname() {}

} // namespace ov25
