#pragma once
// The output side of an audio queue: the caller allocates a few buffers from
// the queue, fills them and enqueues them; the queue plays them in order and
// hands each one back through the output callback, on its own thread, once it
// has played, so the caller can fill it again. Every call answers a status,
// 0 for success; a queue that has failed answers its error from then on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace audioqueue {

using Status = int;
inline constexpr Status noErr = 0;
// Errors of this layer; a device's own errors are negative.
inline constexpr Status errInvalidParameter = 1;
inline constexpr Status errDisposed = 2;
inline constexpr Status errUnavailable = 3;

// Linear PCM, interleaved, signed 16-bit integers in the machine's byte order.
struct Format
{
    double sampleRate = 48000.0;
    std::uint32_t channels = 2;
};

struct Buffer
{
    std::uint8_t* data = nullptr;
    std::uint32_t capacity = 0;  // bytes
    std::uint32_t byteSize = 0;  // bytes to play; whole frames
    void* userData = nullptr;    // the caller's
};

class Queue;
// Called on the queue's own thread with a buffer that has played.
using OutputCallback = void (*)(void* user, Queue& queue, Buffer* buffer);

class Queue
{
public:
    // Disposing stops at once; buffers still queued are not handed back.
    virtual ~Queue() = default;
    // The buffer belongs to the queue and lives as long as it does.
    virtual Status allocateBuffer(std::uint32_t bytes, Buffer** buffer) = 0;
    virtual Status enqueueBuffer(Buffer* buffer) = 0;
    // Starts playing what is queued, as soon as possible.
    virtual Status start() = 0;
    virtual Status stop(bool immediate) = 0;
};

// Makes a queue; on success `queue` holds it.
using Factory =
    std::function<Status(const Format& format, OutputCallback callback, void* user, std::unique_ptr<Queue>& queue)>;

// Queues on an ALSA playback device ("default", "null", "hw:0", ...).
Factory alsaFactory(std::string device);

// The process-wide choice of output, ALSA's "default" device unless replaced.
// Tests replace it so that objects which make their own output run without a
// sound card.
Factory defaultFactory();
void setDefaultFactory(Factory factory);

}  // namespace audioqueue
