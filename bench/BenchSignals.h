#pragma once
// A fixed block of stereo noise shared by the benchmarks, so that every case
// runs on the same input.

#include <cstdint>
#include <vector>

namespace bench_signals
{
struct NoiseBlock
{
    std::vector<float> left;
    std::vector<float> right;
};

// Uniform noise in [-0.5, 0.5) from a linear congruential generator with a fixed
// seed; frames long.
inline NoiseBlock makeNoiseBlock(std::size_t frames, std::uint32_t seed)
{
    NoiseBlock b{std::vector<float>(frames), std::vector<float>(frames)};
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(seed) / 4294967296.0 - 0.5);
    };
    for (std::size_t n = 0; n < frames; ++n)
    {
        b.left[n] = next();
        b.right[n] = next();
    }
    return b;
}

} // namespace bench_signals
