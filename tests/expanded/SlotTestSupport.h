#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "dsp/primitives/CoreFxSpec.h"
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

inline ExpandedFxParameters defaultsOf(FxType type) { return orvane::expandedFxDefaults(static_cast<int>(type)); }

// Engine-path parameters (types 34..55) in physical units: every control of the
// type's spec at its default except the (index, value) pairs given, controls 0..15
// through the normalized controls and 16..31 through the detail values, as a host
// stores them.
inline ExpandedFxParameters engineSettings(FxType type, int mode,
                                           const std::vector<std::pair<int, double>>& physical = {})
{
    ExpandedFxParameters p = defaultsOf(type);
    p.mode = mode;
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(static_cast<int>(type), mode);
    std::array<double, orvane::CoreFxSpec::kMaxControls> values{};
    for (int i = 0; i < spec.count; ++i)
        values[static_cast<std::size_t>(i)] = spec.controls[static_cast<std::size_t>(i)].defaultValue;
    for (const auto& [index, value] : physical)
        values[static_cast<std::size_t>(index)] = value;
    for (int i = 0; i < spec.count; ++i) {
        const auto n = static_cast<std::size_t>(i);
        const auto x = static_cast<float>(orvane::unmapCoreControl(spec.controls[n], values[n]));
        if (i < 16)
            p.controls[n] = x;
        else
            p.detail[n - 16] = x;
    }
    return p;
}

// Engine-type (34..55) parameters with the given physical control values in control
// order, through the inverse of the normalized law; the other controls at 0.
inline ExpandedFxParameters engineParameters(FxType type, int mode, const std::vector<double>& physical)
{
    ExpandedFxParameters p = defaultsOf(type);
    p.mode = mode;
    const orvane::CoreFxSpec spec = orvane::coreFxSpec(static_cast<int>(type), mode);
    for (float& c : p.controls)
        c = 0.0f;
    std::size_t i = 0;
    for (double v : physical) {
        p.controls[i] = static_cast<float>(orvane::unmapCoreControl(spec.controls[i], v));
        ++i;
    }
    return p;
}

// A record of an engine type in `mode` whose every control and detail value is
// non-finite or huge (or, one in seven, ordinary), at an infinite tempo.
inline ExpandedFxParameters hostileRecord(FxType type, int mode)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, 0.5f,
                            std::numeric_limits<float>::quiet_NaN()};
    ExpandedFxParameters p = defaultsOf(type);
    p.mode = mode;
    for (std::size_t i = 0; i < p.controls.size(); ++i)
        p.controls[i] = values[i % 7];
    for (std::size_t i = 0; i < p.detail.size(); ++i)
        p.detail[i] = values[(i + 3) % 7];
    p.tempo = inf;
    return p;
}

// Runs `frames` frames whose input and modulation cycle through NaN, +-infinity,
// 1e30 and an ordinary value, then clears the modulation. Returns the first frame
// whose output, or newest history sample, left [-32, 32] (or was not a number),
// -1 when none did.
inline long playHostile(ExpandedFx& slot, long frames)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float inputs[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, 0.7f};
    const auto bounded = [](float x) { return std::fabs(x) <= 32.0f; };
    long bad = -1;
    for (long n = 0; n < frames && bad < 0; ++n) {
        const auto i = static_cast<std::size_t>(n);
        for (std::size_t k = 0; k < 16; ++k)
            slot.modulation()[k] = inputs[(i + k) % 5];
        float l = inputs[i % 5], r = inputs[(i + 2) % 5];
        slot.processSample(l, r);
        if (!bounded(l) || !bounded(r) || !bounded(slot.readInteger(0, 1)) || !bounded(slot.readInteger(1, 1)))
            bad = n;
    }
    slot.modulation() = {};
    return bad;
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

// Mean power of x[from, to) in dB.
inline double levelDb(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    return 10.0 * std::log10(energy(x, from, to) / static_cast<double>(to - from));
}

// A sine of `hz` at `rate`, starting at phase 0.
inline std::vector<float> tone(std::size_t length, double hz, double rate, double amplitude)
{
    std::vector<float> x(length);
    for (std::size_t n = 0; n < length; ++n)
        x[n] =
            static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * static_cast<double>(n) / rate));
    return x;
}

// Runs two stereo processors (anything with process(float&, float&)) over the same
// input and asserts that their outputs agree within `tolerance` (0: bit for bit).
template <class A, class B>
void expectSameOutput(A& a, B& b, const Stereo& in, float tolerance = 0.0f)
{
    for (std::size_t n = 0; n < in.left.size(); ++n) {
        float la = in.left[n], ra = in.right[n], lb = la, rb = ra;
        a.process(la, ra);
        b.process(lb, rb);
        if (tolerance == 0.0f) {
            ASSERT_EQ(la, lb) << "frame " << n;
            ASSERT_EQ(ra, rb) << "frame " << n;
        } else {
            ASSERT_NEAR(la, lb, tolerance) << "frame " << n;
            ASSERT_NEAR(ra, rb, tolerance) << "frame " << n;
        }
    }
}

}  // namespace slot_test
