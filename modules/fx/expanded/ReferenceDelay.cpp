/*
 * Runs a stereo feedback delay. prepare sizes both lines for the rate. set converts times,
 * feedback and tone into sample counts and band-pass coefficients. process reads, filters and
 * writes both lines once per frame.
 */
#include "modules/fx/expanded/ReferenceDelay.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

float finiteOr(float x, float fallback) noexcept { return std::isfinite(x) ? x : fallback; }

}  // namespace

void ReferenceDelay::prepare(double sampleRate)
{
    rate = sampleRate >= 1.0 ? sampleRate : 1.0;  // NaN gives 1
    // At 48000 Hz the length is floor(144480) + 8 = 144488 samples.
    const auto length = static_cast<std::int32_t>(std::floor(rate * 3.01)) + 8;
    for (auto& line : lines)
        line.prepare(0);
    // Right first: the left line's size marks the delay as prepared.
    lines[1].prepare(length);
    lines[0].prepare(length);
    reset();
}

void ReferenceDelay::reset() noexcept
{
    for (auto& line : lines)
        line.rewind();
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
        // For example, 250 ms at 48000 Hz reads 12000 samples back.
        delays[side] = static_cast<float>(ms * rate / 1000.0);
    }
    feedback = std::clamp(finiteOr(parameters.feedback, 0.0f), 0.0f, 0.94f);
    pingPong = parameters.pingPong;
}

void ReferenceDelay::process(float& left, float& right) noexcept
{
    if (lines[0].length() == 0)
        return;
    // Each line read `delay` writes back (linear between its two neighbours), then
    // band-passed; the writes are flushed and held within [-32, 32] by the lines.
    const float r = bandPass.process(lines[0].readLinear(delays[0]), 0);
    const float o = bandPass.process(lines[1].readLinear(delays[1]), 1);
    // Ping-pong feeds the mono sum into the left line and the left output straight into the right
    // line. As a result, feedback scales a repeat once per left-right round trip.
    if (pingPong) {
        lines[0].write(0.5f * (left + right) + o * feedback);
        lines[1].write(r);
    } else {
        lines[0].write(left + r * feedback);
        lines[1].write(right + o * feedback);
    }
    left = r;
    right = o;
}

}  // namespace orvane
