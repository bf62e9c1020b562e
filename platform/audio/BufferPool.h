/*
 * Owns each buffer a queue allocates beside its zeroed bytes in its own heap block, so addresses
 * handed out stay valid while the pool grows.
 */
#pragma once
// The buffers one audio queue has handed out; they live as long as the pool.

#include "platform/audio/AudioQueue.h"

#include <memory>
#include <vector>

namespace audioqueue {

class BufferPool
{
public:
    Status allocate(std::uint32_t bytes, Buffer** buffer)
    {
        if (!buffer || bytes == 0)
            return errInvalidParameter;
        Owned& owned = *owners.emplace_back(std::make_unique<Owned>());
        owned.bytes.assign(bytes, 0);
        owned.buffer.data = owned.bytes.data();
        owned.buffer.capacity = bytes;
        *buffer = &owned.buffer;
        return noErr;
    }

    bool owns(const Buffer* buffer) const
    {
        // A linear search: one comparison per buffer ever allocated.
        for (const auto& owned : owners)
            if (&owned->buffer == buffer)
                return true;
        return false;
    }

private:
    struct Owned
    {
        std::vector<std::uint8_t> bytes;
        Buffer buffer;
    };

    std::vector<std::unique_ptr<Owned>> owners;
};

}  // namespace audioqueue
