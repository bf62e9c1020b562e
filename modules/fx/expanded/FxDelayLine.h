#pragma once

#include "modules/fx/expanded/ExpandedFxSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orvane {

// Circular delay line of the expanded effect slot's reverb networks.
//
// The sample at delay k (k >= 1) is the one written k writes ago; delay 1 is the
// newest. Only samples written since the last rewind are present: every other
// delay reads as 0, so rewinding silences a line at once without touching its
// memory (and without the cost of zeroing it on the audio thread).
//
// The reads and the write run once or more per line and frame in the reverb
// networks, so they are defined here to be inlined; a read whose samples all lie
// in what was written takes them without a per-sample check or branch.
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
    void write(float v) noexcept
    {
        const int32_t n = length();
        if (n <= 0)
            return;
        // Subnormals are flushed with the non-finite values: a decaying tail would
        // otherwise circulate them through every feedback path.
        buffer[static_cast<size_t>(writeIndex)] = fx_signal::limitState(v);
        writeIndex = writeIndex + 1 == n ? 0 : writeIndex + 1;
        filledCount = filledCount < n ? filledCount + 1 : n;
    }

    // The sample at integer delay k; 0 unless 1 <= k <= filledCount.
    float sampleAt(int32_t k) const noexcept
    {
        if (k < 1 || k > filledCount)
            return 0.0f;
        int32_t index = writeIndex - k;
        if (index < 0)
            index += length();
        return buffer[static_cast<size_t>(index)];
    }

    // Linear read at fractional delay x, clamped to [1, n - 3]; 0 for a
    // non-finite x or an empty line.
    [[gnu::always_inline]] float readLinear(float x) const noexcept
    {
        const int32_t n = length();
        if (!std::isfinite(x) || n == 0)
            return 0.0f;
        const float a = std::clamp(x, 1.0f, std::max(1.0f, static_cast<float>(n - 3)));
        const int32_t j = static_cast<int32_t>(a);
        const float f = a - static_cast<float>(j);
        if (j + 1 > filledCount)
            return linearAround(j, f);
        const int32_t newer = writeIndex - j;  // the ring index of delay j
        const float* const s = buffer.data();
        const float s0 = newer >= 1 ? s[newer] : s[fx_signal::wrapRingIndex(newer, n)];
        const float s1 = newer >= 1 ? s[newer - 1] : s[fx_signal::wrapRingIndex(newer - 1, n)];
        return s0 + f * (s1 - s0);
    }

    // Catmull-Rom read at fractional delay x, clamped to [1, n - 4]; within the
    // first two samples it falls back to the linear read. 0 for a non-finite x
    // or an empty line.
    [[gnu::always_inline]] float readCubic(float x) const noexcept
    {
        const int32_t n = length();
        if (!std::isfinite(x) || n == 0)
            return 0.0f;
        const float a = std::clamp(x, 1.0f, std::max(1.0f, static_cast<float>(n - 4)));
        const int32_t i = static_cast<int32_t>(a);
        if (i < 2)
            return readLinear(a);
        const float t = a - static_cast<float>(i);
        if (i + 2 > filledCount)
            return cubicAround(i, t);
        const int32_t newest = writeIndex - (i - 1);  // the ring index of delay i - 1
        float p[4];
        fx_signal::gatherBehind(buffer.data(), newest, n, p);
        const float p0 = p[0];
        const float p1 = p[1];
        const float p2 = p[2];
        const float p3 = p[3];
        return p1
               + 0.5f * t
                     * ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + t * (3.0f * (p1 - p2) + p3 - p0)));
    }

    int32_t length() const noexcept { return static_cast<int32_t>(buffer.size()); }

private:
    // The general cases of the reads, through sampleAt: samples beyond what was
    // written. j and i are the whole delays, f and t the fractions.
    float linearAround(int32_t j, float f) const noexcept;
    float cubicAround(int32_t i, float t) const noexcept;

public:
    std::vector<float> buffer;
    int32_t writeIndex = 0;
    int32_t filledCount = 0;
};

}  // namespace orvane
