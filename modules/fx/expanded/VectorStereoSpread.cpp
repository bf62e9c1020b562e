/*
 * Adds a slowly rotating, delayed difference signal to a stereo frame. prepare allocates the line
 * and sets default taps, and set validates the controls and hands them to configure, which turns
 * the base delay into four tap positions in samples. process writes the mono sum, reads the taps
 * and advances the phase; it has no effect until prepare has run.
 */
#include "modules/fx/expanded/VectorStereoSpread.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kBaseMs = 15.0;
constexpr double kTapRatio = 1.18;

}  // namespace

void VectorStereoSpread::prepare(double rate)
{
    sampleRate = std::isfinite(rate) ? std::max(rate, 1000.0) : 48000.0;
    // The longest tap is (15 + 100) x 1.18^3 ≈ 189 ms plus one sample, so 0.21 s plus 8 samples
    // holds it.
    line.assign(static_cast<std::size_t>(std::ceil(0.21 * sampleRate)) + 8, 0.0f);
    configure(kBaseMs, 0.0f, kDefaultMotionRadians / sampleRate, 0.0);
    reset();
}

void VectorStereoSpread::reset() noexcept
{
    clearLine();
    runningPhase = 0.0;
}

void VectorStereoSpread::clearLine() noexcept
{
    std::fill(line.begin(), line.end(), 0.0f);
    writeIndex = 0;
}

void VectorStereoSpread::set(float sizeMs, float amountPercent, float motionHz, float startDegrees) noexcept
{
    const double size = std::isfinite(sizeMs) ? sizeMs : 0.0;
    const double u = size < 0.0 ? kBaseMs : std::min(size, 100.0) + kBaseMs;
    const float a = std::isfinite(amountPercent) ? std::clamp(amountPercent, 0.0f, 100.0f) * 0.005f : 0.5f;
    const double motion =
        std::clamp(static_cast<double>(std::isfinite(motionHz) ? motionHz : kDefaultMotionHz), 0.01, 4.0);
    const double start = std::isfinite(startDegrees) ? std::clamp(static_cast<double>(startDegrees), 0.0, 360.0) : 0.0;
    configure(u, a, kTwoPi * motion / sampleRate, start * std::numbers::pi / 180.0);
}

void VectorStereoSpread::configure(double baseMs, float amountValue, double incrementRadians,
                                   double startRadians) noexcept
{
    double scale = baseMs;
    for (double& t : taps) {
        // At 48 kHz a 15 ms base gives taps of 721, about 850.6, about 1003.5 and about 1184.0
        // samples.
        t = 1.0 + 0.001 * sampleRate * scale;
        scale *= kTapRatio;
    }
    amount = amountValue;
    increment = incrementRadians;
    startOffset = startRadians;
}

void VectorStereoSpread::process(float& left, float& right) noexcept
{
    if (line.empty())
        return;
    // The sample is written before the taps are read, so the taps measure back from the current
    // frame.
    line[static_cast<std::size_t>(writeIndex)] = (left + right) / 2.0f;
    const float r0 = fx_signal::readBehind(line, writeIndex, taps[0]);
    const float r1 = fx_signal::readBehind(line, writeIndex, taps[1]);
    const float r2 = fx_signal::readBehind(line, writeIndex, taps[2]);
    const float r3 = fx_signal::readBehind(line, writeIndex, taps[3]);
    const double angle = runningPhase + startOffset;
    const auto s = static_cast<float>(std::sin(angle));
    const auto c = static_cast<float>(std::cos(angle));
    const float o = amount * ((r0 - r2) * s - (r1 - r3) * c);
    left += o;
    right -= o;

    if (++writeIndex >= static_cast<std::int32_t>(line.size()))
        writeIndex = 0;
    runningPhase += increment;
    // After set the increment is at most 2 pi x 4 / 1000 per sample, so one subtraction keeps the
    // phase below 2 pi.
    if (runningPhase >= kTwoPi)
        runningPhase -= kTwoPi;
}

}  // namespace orvane
