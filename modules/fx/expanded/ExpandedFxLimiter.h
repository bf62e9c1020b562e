#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "modules/fx/expanded/ExpandedFxDynamics.h"

namespace orvane {

// State of the slot's lookahead limiter, LimitV2 (type 29); its processing is
// ExpandedFx::limiter in ExpandedFxLimiter.cpp.
//
// The peaks of the last D + 1 frames (D = lookahead) are kept as a monotonic deque
// on two rings: `peaks` strictly decreasing from head to tail, `times` the frame
// count at which each was pushed. The rings hold more entries than the window can,
// so they never overrun.
struct ExpandedFxLimiter
{
    // The lookahead in frames at a rate: ceil(0.005 x rate), 5 ms, taken as
    // ceil(rate / 200), whose one correctly rounded division cannot lift a whole
    // number of frames (240 at 48 kHz) to the next.
    [[nodiscard]] static std::int32_t lookaheadAt(double sampleRate) noexcept;

    std::vector<float> peaks;
    std::vector<std::uint64_t> times;
    std::uint64_t head = 0;  // oldest (largest) entry
    std::uint64_t tail = 0;  // one past the newest entry; head == tail: empty
    std::int32_t lookahead = 240;
    std::array<std::array<float, 4>, 2> inputHistory{};  // [channel], oldest first, input gain applied
    float gain = 1.0f;
    CachedCoefficient release;
    // CEILING and THRESHOLD (dB) of the last frame with their linear ceiling and input
    // gain, worked out again only when one moves.
    float ceilingDb = 1.0f;
    float thresholdDb = 1.0f;
    float ceiling = 1.0f;
    float inputGain = 1.0f;

    // Sizes both rings (floor(0.005 x rate) + 8 entries) and the lookahead. Allocates.
    void prepare(double sampleRate);

    // Empty deque, silent input history, unity gain.
    void reset() noexcept;
};

}  // namespace orvane
