#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "modules/fx/expanded/ExpandedFx.h"

namespace slot_test {

using orvane::ExpandedFx;
using orvane::ExpandedFxParameters;
using orvane::FxType;

// The slot is large (its history alone is a few megabytes once prepared, and the
// object itself holds dozens of smoothers), so tests keep it on the heap as owners do.
inline std::unique_ptr<ExpandedFx> makeSlot(double rate, FxType type, const ExpandedFxParameters& p)
{
    auto slot = std::make_unique<ExpandedFx>();
    slot->setParameters(type, p);
    slot->prepare(rate);
    return slot;
}

inline ExpandedFxParameters defaultsOf(FxType type)
{
    return orvane::expandedFxDefaults(static_cast<int>(type));
}

struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// Runs the slot over an input (right = left when no right input is given).
inline Stereo run(ExpandedFx& slot, const std::vector<float>& left, const std::vector<float>& right)
{
    Stereo out{left, right};
    for (std::size_t n = 0; n < out.left.size(); ++n)
        slot.processSample(out.left[n], out.right[n]);
    return out;
}

// Independent uniform noise in [-1, 1) on each channel, repeatable by seed.
inline Stereo noisePair(std::size_t length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Stereo s{std::vector<float>(length), std::vector<float>(length)};
    for (std::size_t n = 0; n < length; ++n) {
        s.left[n] = dist(rng);
        s.right[n] = dist(rng);
    }
    return s;
}

inline std::vector<float> impulse(std::size_t length, float height = 1.0f, std::size_t at = 0)
{
    std::vector<float> x(length, 0.0f);
    x[at] = height;
    return x;
}

inline double energy(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to && n < x.size(); ++n)
        sum += static_cast<double>(x[n]) * x[n];
    return sum;
}

}  // namespace slot_test
