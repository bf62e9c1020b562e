#pragma once

#include <cstdint>

namespace orvane {

// A convolution reverb an effect rack's owner supplies for a slot of type 32 (loading
// and convolving impulse responses is the owner's business). The rack calls it with
// the rack's impulse setting, passed through unchanged.
//
// The rack calls `prepare` from setParameters (when a slot adopts a reverb) and from
// reset, both on the audio thread, so `prepare` must be real-time safe: no locks, no
// allocation. The rack holds a shared reference only while the reverb is in its
// parameter copy and may drop that reference on the audio thread; an owner keeps its
// own reference so that the last one is never released there.
class ImpulseReverb
{
public:
    virtual ~ImpulseReverb() = default;

    // Clears the reverb's state for a new run.
    virtual void prepare(std::int32_t setting) noexcept = 0;

    // One stereo frame in place: the frame becomes the reverb's wet output. Counted as
    // 128 frames of latency by the rack.
    virtual void process(std::int32_t setting, float& left, float& right) noexcept = 0;
};

}  // namespace orvane
