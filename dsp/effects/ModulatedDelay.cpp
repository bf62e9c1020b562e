/*
 * Sizes, clears and reads the stereo delay lines. prepare allocates both lines for the given rate
 * and reset zeroes them. The LFO helpers turn the shared phase into a modulated delay in samples,
 * and readDelay interpolates at that distance behind the write position.
 */
#include "dsp/effects/ModulatedDelay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

double ModulatedDelay::limitSampleRate(double rate) noexcept
{
    // Written as !(rate >= 1) so that NaN also takes the minimum.
    if (!(rate >= 1.0))
        return 1.0;
    return std::min(rate, 384000.0);
}

void ModulatedDelay::prepare(double newSampleRate, double lengthSeconds)
{
    sampleRate = newSampleRate;
    // Example: 0.05 s at 48 kHz gives 2400 + 8 = 2408 samples per line.
    const auto length = static_cast<std::size_t>(std::trunc(lengthSeconds * sampleRate)) + 8u;
    bufferLeft.assign(length, 0.0f);
    bufferRight.assign(length, 0.0f);
    writeIndex = 0;
    phase = 0.0;
}

void ModulatedDelay::reset() noexcept
{
    std::fill(bufferLeft.begin(), bufferLeft.end(), 0.0f);
    std::fill(bufferRight.begin(), bufferRight.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0;
}

double ModulatedDelay::lfo(double phaseOffset) const noexcept
{
    double p = phase + phaseOffset;
    // Subtracting the floor wraps negative sums as well: -0.25 becomes 0.75.
    p -= std::floor(p);
    return std::sin(2.0 * std::numbers::pi * p);
}

void ModulatedDelay::advancePhase(float rateHz) noexcept
{
    phase += static_cast<double>(rateHz) / sampleRate;
    if (phase >= 1.0)
        phase -= std::floor(phase);
}

double ModulatedDelay::delaySamples(float delayMs, float depthMs, double lfoValue) const noexcept
{
    // Floor of 0.5 ms: delay 2 ms with depth 3 ms at lfo -1 gives -1 ms, read as 0.5 ms, which is
    // 24 samples at 48 kHz.
    return 0.001 * sampleRate * std::max(static_cast<double>(delayMs) + static_cast<double>(depthMs) * lfoValue, 0.5);
}

float ModulatedDelay::readDelay(const std::vector<float>& buffer, std::int32_t writeIndex, double delay) noexcept
{
    if (buffer.empty())
        return 0.0f;
    const auto length = static_cast<double>(buffer.size());
    // Limited in floating point first: NaN and negative delays read the newest
    // position, delays beyond the line its oldest sample.
    if (!(delay >= 0.0))
        delay = 0.0;
    else if (delay > length)
        delay = length;
    // Example: with length 100, writeIndex 3 and delay 5.25, the position is -2.25, wrapped to
    // 97.75; that reads slots 97 and 98 with fraction 0.75.
    double position = static_cast<double>(writeIndex) - delay;
    if (position < 0.0)
        position += length;
    // Rounding of the add above can land exactly on the length.
    if (position >= length)
        position -= length;
    if (!(position >= 0.0))
        position = 0.0;
    const double whole = std::trunc(position);
    const auto last = buffer.size() - 1u;
    const std::size_t i = std::min(static_cast<std::size_t>(whole), last);
    // The last slot interpolates towards slot 0, where the circular line wraps.
    const std::size_t next = i == last ? 0u : i + 1u;
    return static_cast<float>(buffer[i] + (buffer[next] - buffer[i]) * (position - whole));
}

}  // namespace orvane
