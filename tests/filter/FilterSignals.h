#pragma once

#include "modules/voice/ParallelFilterCore.h"
#include "modules/voice/ParallelFilterSettings.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace filtertest {

// The eleven kernel streams for a whole run, one vector each.
struct Streams
{
    std::array<std::vector<float>, ov25::ParallelFilterCore::streamCount> data;

    explicit Streams(int length)
    {
        for (auto& stream : data)
            stream.assign(static_cast<std::size_t>(length), 0.0f);
    }

    int length() const { return static_cast<int>(data[0].size()); }

    std::array<const float*, ov25::ParallelFilterCore::streamCount> at(int position) const
    {
        std::array<const float*, ov25::ParallelFilterCore::streamCount> pointers{};
        for (std::size_t k = 0; k < data.size(); ++k)
            pointers[k] = data[k].data() + position;
        return pointers;
    }
};

// A busy voice: noisy stereo audio loud enough to saturate, a cutoff sweeping
// over several octaves with an envelope part, resonance, drive modulation and a
// high-pass pitch; the stereo-detect inputs differ from stereoFrom on.
inline Streams busyVoice(int length, std::uint32_t seed, int stereoFrom)
{
    Streams s(length);
    std::uint32_t state = seed;
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((state >> 8) * (1.0 / 16777216.0) * 2.0 - 1.0);
    };
    for (int i = 0; i < length; ++i) {
        const double t = i / 48000.0;
        const auto n = static_cast<std::size_t>(i);
        s.data[0][n] = static_cast<float>(3.0 * std::sin(2.0 * 3.141592653589793 * 110.0 * t)) + noise();
        s.data[1][n] = static_cast<float>(3.0 * std::sin(2.0 * 3.141592653589793 * 165.0 * t)) + noise();
        s.data[2][n] = 0.0f;
        s.data[3][n] = i >= stereoFrom ? 1.0f : 0.0f;
        s.data[4][n] = static_cast<float>(0.55 + 0.2 * std::sin(2.0 * 3.141592653589793 * 3.0 * t));
        s.data[5][n] = 0.6f;
        s.data[6][n] = static_cast<float>(0.05 * std::sin(2.0 * 3.141592653589793 * 7.0 * t));
        s.data[7][n] = 0.8f;
        s.data[8][n] = static_cast<float>(0.1 * std::exp(-t * 20.0));
        s.data[9][n] = 0.15f;
        s.data[10][n] = static_cast<float>(0.1 + 0.1 * std::sin(2.0 * 3.141592653589793 * 2.0 * t));
    }
    return s;
}

inline ov25::ParallelFilterSettings activeSettings(float model = 1.0f)
{
    ov25::ParallelFilterSettings settings;
    settings.processOn = 1.0f;
    settings.moduleOn = 1.0f;
    settings.values[2] = model;
    return settings;
}

// Runs the kernel over [from, from + count) of the streams into out.
inline void runCore(ov25::ParallelFilterCore& core, const Streams& in, int from, int count,
                    const ov25::ParallelFilterSettings& settings, std::vector<float>& left, std::vector<float>& right)
{
    const auto pointers = in.at(from);
    core.runKernel(count, pointers.data(), left.data() + from, right.data() + from, settings);
}

}  // namespace filtertest
