#include "modules/fx/expanded/ReferenceDelay.h"

#include <algorithm>
#include <cmath>

#include "dsp/primitives/Flush.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

namespace {

float finiteOr(float x, float fallback) noexcept
{
    return std::isfinite(x) ? x : fallback;
}

// A sample written into a line: flushed, and held within the slot's limit so that a
// runaway input cannot circulate.
float lineSample(float x) noexcept
{
    return fx_signal::limitSample(flushToZero(x));
}

}  // namespace

void ReferenceDelay::prepare(double sampleRate)
{
    rate = sampleRate >= 1.0 ? sampleRate : 1.0;  // NaN gives 1
    const auto length = static_cast<std::size_t>(std::floor(rate * 3.01)) + 8;
    for (auto& line : lines)
        line.clear();
    // Right first: the left line's size marks the delay as prepared.
    lines[1].assign(length, 0.0f);
    lines[0].assign(length, 0.0f);
    reset();
}

void ReferenceDelay::reset() noexcept
{
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    bandPass.reset();
}

void ReferenceDelay::set(const DelayFxParameters& parameters, float toneHz, float q) noexcept
{
    double factor = 1.0;
    if (parameters.tempoSync && std::isfinite(parameters.tempoBpm))
        factor = parameters.tempoBpm < 20.0 ? 6.0 : 120.0 / std::min(parameters.tempoBpm, 400.0);

    bandPass.set(rate, ParametricSection::kBandPass, finiteOr(toneHz, 1200.0f), 0.0f, finiteOr(q, 0.7f));

    const float times[2] = {finiteOr(parameters.leftTimeMs, 250.0f), finiteOr(parameters.rightTimeMs, 375.0f)};
    for (std::size_t side = 0; side < 2; ++side) {
        const double ms = std::clamp(static_cast<double>(times[side]) * factor, 1.0, 3000.0);
        delays[side] = static_cast<float>(ms * rate / 1000.0);
    }
    feedback = std::clamp(finiteOr(parameters.feedback, 0.0f), 0.0f, 0.94f);
    pingPong = parameters.pingPong;
}

float ReferenceDelay::read(std::size_t side) const noexcept
{
    const std::vector<float>& line = lines[side];
    const auto length = static_cast<double>(line.size());
    double position = static_cast<double>(writeIndex) - static_cast<double>(delays[side]);
    position -= length * std::floor(position / length);  // wrapped into 0..length
    auto i = static_cast<std::size_t>(position);
    const auto fraction = static_cast<float>(position - static_cast<double>(i));
    if (i >= line.size())
        i = 0;
    const std::size_t next = i + 1 < line.size() ? i + 1 : 0;
    return line[i] + fraction * (line[next] - line[i]);
}

void ReferenceDelay::process(float& left, float& right) noexcept
{
    if (lines[0].empty())
        return;
    const float r = bandPass.process(read(0), 0);
    const float o = bandPass.process(read(1), 1);
    const auto w = static_cast<std::size_t>(writeIndex);
    if (pingPong) {
        lines[0][w] = lineSample(0.5f * (left + right) + o * feedback);
        lines[1][w] = lineSample(r);
    } else {
        lines[0][w] = lineSample(left + r * feedback);
        lines[1][w] = lineSample(right + o * feedback);
    }
    if (++writeIndex >= static_cast<std::int32_t>(lines[0].size()))
        writeIndex = 0;
    left = r;
    right = o;
}

}  // namespace orvane
