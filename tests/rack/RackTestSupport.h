#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/fx/rack/FxRack.h"

namespace rack_test {

using orvane::FxParameters;
using orvane::FxRack;
using orvane::FxSlotParameters;
using orvane::ImpulseReverb;
using orvane::ModulationFrame;

// An impulse reverb with a known answer: the wet output is the input 128 frames ago
// times `gain`, so it also shows whether the rack aligns its 128 frames of latency.
// Holds its line in place; prepare clears it and allocates nothing.
class ProbeReverb final : public ImpulseReverb
{
public:
    explicit ProbeReverb(float wetGain = 1.0f) : gain(wetGain) {}

    void prepare(std::int32_t setting) noexcept override
    {
        ++prepareCalls;
        lastSetting = setting;
        line[0].fill(0.0f);
        line[1].fill(0.0f);
        position = 0;
    }
    void process(std::int32_t setting, float& left, float& right) noexcept override
    {
        lastSetting = setting;
        const float outLeft = line[0][position];
        const float outRight = line[1][position];
        line[0][position] = left;
        line[1][position] = right;
        position = (position + 1) % 128;
        left = gain * outLeft;
        right = gain * outRight;
    }

    float gain;
    int prepareCalls = 0;
    std::int32_t lastSetting = -1;

private:
    std::array<std::array<float, 128>, 2> line{};
    std::size_t position = 0;
};

// Both live on the heap, as owners keep them: the record carries a parameter record
// for every expanded type of every slot.
inline std::unique_ptr<FxParameters> makeParameters() { return std::make_unique<FxParameters>(); }

inline std::unique_ptr<FxRack> makeRack(double rate, const FxParameters& p)
{
    auto rack = std::make_unique<FxRack>();
    rack->setParameters(p);
    rack->prepare(rate);
    return rack;
}

// A probe slot of kind 5: width 1 and a known gain, no memory, no latency.
inline void setGainProbe(FxSlotParameters& slot, float gainDb)
{
    slot.kind = 5;
    slot.width = 1.0f;
    slot.widthGain = gainDb;
    slot.mix = 1.0f;
}

inline float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

struct Frame
{
    float left = 0.0f;
    float right = 0.0f;
};

// Runs `input` (the same value on both sides when right is empty) through processSample.
inline std::vector<Frame> run(FxRack& rack, const std::vector<float>& input)
{
    std::vector<Frame> out;
    out.reserve(input.size());
    for (float x : input) {
        Frame f{x, x};
        rack.processSample(f.left, f.right);
        out.push_back(f);
    }
    return out;
}

inline std::vector<float> impulse(std::size_t length, std::size_t at = 0)
{
    std::vector<float> v(length, 0.0f);
    v[at] = 1.0f;
    return v;
}

inline std::vector<float> noise(std::size_t length, std::uint32_t seed = 7u, float amplitude = 0.5f)
{
    std::vector<float> v(length);
    std::uint32_t s = seed;
    for (float& x : v) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        x = amplitude * (static_cast<float>(s) / 2147483648.0f - 1.0f);
    }
    return v;
}

}  // namespace rack_test
