/*
 * Finishes a stereo chain. set stores level, width and the two switches, and redesigns the four
 * high-pass sections only when a frequency changes. process optionally cuts lows on both channels,
 * high-passes the side when mono bass is on, then scales the side by width and both channels by
 * level.
 */
#include "modules/fx/expanded/VectorOutputStage.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

constexpr float kButterworthQ = 0.70710677f;

}  // namespace

void VectorOutputStage::prepare(double sampleRate) noexcept
{
    rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    design();
    reset();
}

void VectorOutputStage::reset() noexcept
{
    for (auto& s : lowCut)
        s.reset();
    for (auto& s : sideHighPass)
        s.reset();
}

void VectorOutputStage::design() noexcept
{
    // ParametricSection limits the frequency to [10 Hz, 0.45 x rate] itself.
    for (auto& s : lowCut)
        s.set(rate, ParametricSection::kHighPass, lowCutHz, 0.0f, kButterworthQ);
    for (auto& s : sideHighPass)
        s.set(rate, ParametricSection::kHighPass, crossoverHz, 0.0f, kButterworthQ);
}

void VectorOutputStage::set(const std::array<float, 32>& c) noexcept
{
    const float levelDb = std::isfinite(c[0]) ? std::clamp(c[0], -60.0f, 24.0f) : 0.0f;
    // Converts the level to linear gain: -6 dB gives about 0.501.
    levelGain = std::pow(10.0f, levelDb / 20.0f);
    width = std::isfinite(c[1]) ? std::clamp(c[1], 0.0f, 200.0f) / 100.0f : 1.0f;
    monoBass = c[2] >= 0.5f;
    cutEnabled = c[5] >= 0.5f;
    const float crossover = std::isfinite(c[3]) ? c[3] : 10.0f;
    const float cut = std::isfinite(c[4]) ? c[4] : 10.0f;
    // Redesigning only on a change avoids repeating the design when the same frequencies are set
    // again.
    if (crossover != crossoverHz || cut != lowCutHz) {
        crossoverHz = crossover;
        lowCutHz = cut;
        design();
    }
}

void VectorOutputStage::process(float& left, float& right) noexcept
{
    float l = left;
    float r = right;
    if (cutEnabled) {
        // The two sections in cascade form a fourth-order high-pass; channel indices keep left and
        // right states apart.
        l = lowCut[1].process(lowCut[0].process(l, 0), 0);
        r = lowCut[1].process(lowCut[0].process(r, 1), 1);
    }
    // The single side signal uses channel 0 of both crossover sections. Below the crossover only
    // the mid remains, so both channels carry it alike.
    float side = (l - r) / 2.0f;
    if (monoBass)
        side = sideHighPass[1].process(sideHighPass[0].process(side, 0), 0);
    const float mid = (l + r) / 2.0f;
    left = levelGain * (mid + width * side);
    right = levelGain * (mid - width * side);
}

}  // namespace orvane
