/*
 * Implements the chorus declared in the header. prepare sizes the four lines and derives the
 * filter gains for the rate, then reapplies the current settings. set turns milliseconds and hertz
 * into frames and cycles per frame. process runs processChannel for left, then right, and only
 * then advances the shared LFO phase.
 */
#include "modules/fx/expanded/SpectrumChorus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

namespace {

constexpr double kPi = std::numbers::pi;

// The gain of a trapezoidal (TPT) one-pole low-pass at `hz`: g = t / (1 + t).
double onePoleGain(double hz, double rate) noexcept
{
    // Capping the frequency at 0.45 of the rate keeps the tangent finite. At 48 kHz, 10 kHz gives
    // t ≈ 0.767 and g ≈ 0.434.
    const double t = std::tan(kPi * std::min(0.45 * rate, hz) / rate);
    return t / (1.0 + t);
}

double lowpassStep(double x, double& state, double g) noexcept
{
    const double v = (x - state) * g;
    const double y = v + state;
    // The trapezoidal integrator keeps y + v as its state.
    state = y + v;
    return y;
}

}  // namespace

void SpectrumChorus::prepare(double sampleRate)
{
    rate = std::isfinite(sampleRate) ? std::max(sampleRate, 1000.0) : 48000.0;
    // 50 ms plus 8 spare frames: 2408 frames at 48 kHz.
    const auto length = static_cast<std::size_t>(std::ceil(0.05 * rate)) + 8;
    for (Line& line : lines)
        line.buffer.assign(length, 0.0);
    lowpassGain = onePoleGain(10000.0, rate);
    smootherGain = onePoleGain(160.0, rate);
    // 241 frames at 48 kHz.
    secondOffset = std::floor(0.005 * rate) + 1.0;
    set(stereo, triangle, 13.1, 2.2, 0.58, 0.0, 0.0);
    reset();
}

void SpectrumChorus::reset() noexcept
{
    for (Line& line : lines) {
        std::fill(line.buffer.begin(), line.buffer.end(), 0.0);
        line.writeIndex = 0;
        line.lastOutput = 0.0;
        line.lowpass = 0.0;
    }
    phase = 0.0;
    smoothers = {};
}

void SpectrumChorus::set(bool stereoOn, bool triangleOn, double delayMs, double depthMs, double rateHz,
                         double feedbackAmount, double startDegrees) noexcept
{
    stereo = stereoOn;
    triangle = triangleOn;
    const double perMs = rate / 1000.0;
    baseDelay = (std::isfinite(delayMs) ? std::clamp(delayMs, 0.6, 20.0) : 13.1) * perMs;
    depth = (std::isfinite(depthMs) ? std::clamp(depthMs, 0.0, 10.0) : 2.2) * perMs;
    increment = (std::isfinite(rateHz) ? std::clamp(rateHz, 0.1, 5.0) : 0.58) / rate;
    feedback = std::isfinite(feedbackAmount) ? std::clamp(feedbackAmount, 0.0, 0.9) : 0.0;
    // Start angles beyond ±360 degrees stop at ±1 cycle.
    if (!std::isfinite(startDegrees))
        startOffset = 0.0;
    else if (startDegrees < -360.0)
        startOffset = -1.0;
    else if (startDegrees > 360.0)
        startOffset = 1.0;
    else
        startOffset = startDegrees / 360.0;
}

bool SpectrumChorus::processChannel(int channel, float& sample) noexcept
{
    const auto c = static_cast<std::size_t>(channel);
    const double m = phase + startOffset + (stereo && channel == 1 ? 0.25 : 0.0);
    double o = std::sin(2.0 * kPi * m);
    if (triangle)
        o = std::asin(o) * 2.0 / kPi;
    for (double& state : smoothers[c])
        o = lowpassStep(o, state, smootherGain);

    const double x = sample;
    const std::array<double, 2> delays{baseDelay + depth * o, baseDelay + secondOffset - depth * o};
    double sum = 0.0;
    for (std::size_t k = 0; k < 2; ++k) {
        Line& line = lines[2 * c + k];
        const auto length = static_cast<int>(line.buffer.size());
        // With the delay at least 1 and at most length-3, both reads reach back 1..length-2
        // frames, so a single wrap keeps the index in range.
        const double d = std::clamp(delays[k], 1.0, static_cast<double>(length - 3));
        const auto n = static_cast<int>(d);
        const double f = d - n;
        // A fraction of 0.25 gives a coefficient of 0.6.
        const double coefficient = (1.0 - f) / (1.0 + f);
        const auto at = [&line, length](int back) noexcept {
            int i = line.writeIndex - back;
            if (i < 0)
                i += length;
            return line.buffer[static_cast<std::size_t>(i)];
        };
        const double y = coefficient * at(n) + at(n + 1) - coefficient * line.lastOutput;
        line.lastOutput = y;
        const double z = lowpassStep(y, line.lowpass, lowpassGain);
        double written = x - feedback * z;
        // Returns before the write, so this line is left half updated; process then resets
        // everything.
        if (!std::isfinite(written) || std::fabs(written) > 1e12)
            return false;
        if (std::fabs(written) < 1e-28)
            written = 0.0;
        line.buffer[static_cast<std::size_t>(line.writeIndex)] = written;
        line.writeIndex = line.writeIndex + 1 < length ? line.writeIndex + 1 : 0;
        sum += z;
    }
    // 0.7071 is 1/√2, scaling the sum of the two lines.
    sample = static_cast<float>(0.7071067811865476 * sum);
    return true;
}

void SpectrumChorus::process(float& left, float& right) noexcept
{
    if (lines[0].buffer.empty())
        return;  // never prepared
    // A failure on the left skips the right channel; both outputs are zeroed.
    if (!processChannel(0, left) || !processChannel(1, right)) {
        reset();
        left = 0.0f;
        right = 0.0f;
        return;
    }
    phase += increment;
    // Keeps the phase in 0..1.
    phase -= std::floor(phase);
}

}  // namespace orvane
