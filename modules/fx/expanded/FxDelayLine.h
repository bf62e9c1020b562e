#pragma once

#include <cstdint>
#include <vector>

namespace orvane
{

// Circular delay line of the expanded effect slot's reverb networks.
//
// The sample at delay k (k >= 1) is the one written k writes ago; delay 1 is the
// newest. Only samples written since the last rewind are present: every other
// delay reads as 0, so rewinding silences a line at once without touching its
// memory (and without the cost of zeroing it on the audio thread).
class FxDelayLine
{
public:
    // Sizes the ring to `length` samples (zero-filled) and rewinds it. Allocates;
    // call only from the owner's prepare. A length below 0 counts as 0.
    void prepare(int32_t length);

    // Forgets every written sample (the memory keeps its contents).
    void rewind() noexcept
    {
        writeIndex = 0;
        filledCount = 0;
    }

    // Stores v clamped to [-32, 32]; a non-finite or subnormal v is stored as 0.
    void write(float v) noexcept;

    // The sample at integer delay k; 0 unless 1 <= k <= filledCount.
    float sampleAt(int32_t k) const noexcept;

    // Linear read at fractional delay x, clamped to [1, n - 3]; 0 for a
    // non-finite x or an empty line.
    float readLinear(float x) const noexcept;

    // Catmull-Rom read at fractional delay x, clamped to [1, n - 4]; within the
    // first two samples it falls back to the linear read. 0 for a non-finite x
    // or an empty line.
    float readCubic(float x) const noexcept;

    int32_t length() const noexcept { return static_cast<int32_t>(buffer.size()); }

    std::vector<float> buffer;
    int32_t writeIndex = 0;
    int32_t filledCount = 0;
};

} // namespace orvane
