#pragma once

#include "dsp/primitives/Flush.h"

#include <cstdint>
#include <vector>

namespace orvane {

// The stereo pair of modulated delay lines shared by the chorus and the dimension
// effects: two equally long circular buffers, one write position, one LFO phase in
// [0, 1) and the interpolated delay read.
class ModulatedDelay
{
public:
    // Rate a delay effect runs at: at least 1 Hz (NaN gives 1) and at most 384 kHz,
    // so a line length computed from it always fits an int32 and a sane allocation.
    [[nodiscard]] static double limitSampleRate(double sampleRate) noexcept;

    // May allocate: both lines sized trunc(lengthSeconds x sampleRate) + 8 samples,
    // then cleared. sampleRate must already be limited.
    void prepare(double sampleRate, double lengthSeconds);

    // Zeroes both lines; write position and LFO phase back to 0.
    void reset() noexcept;

    [[nodiscard]] bool isPrepared() const noexcept { return !bufferLeft.empty(); }
    [[nodiscard]] std::int32_t getLength() const noexcept { return static_cast<std::int32_t>(bufferLeft.size()); }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] double getPhase() const noexcept { return phase; }

    // sin(2 pi frac(phase + offset)) in double.
    [[nodiscard]] double lfo(double phaseOffset) const noexcept;

    // phase += rateHz / fs, dropping the integer part once it reaches 1.
    void advancePhase(float rateHz) noexcept;

    // Delay in samples for delayMs + depthMs x lfo, never below 0.5 ms.
    [[nodiscard]] double delaySamples(float delayMs, float depthMs, double lfoValue) const noexcept;

    [[nodiscard]] float readLeft(double delay) const noexcept { return readDelay(bufferLeft, writeIndex, delay); }
    [[nodiscard]] float readRight(double delay) const noexcept { return readDelay(bufferRight, writeIndex, delay); }

    // Writes one frame (flushed, so a bad value never circulates) and moves on.
    void write(float left, float right) noexcept
    {
        const auto index = static_cast<std::size_t>(writeIndex);
        bufferLeft[index] = flushToZero(left);
        bufferRight[index] = flushToZero(right);
        if (++writeIndex >= getLength())
            writeIndex = 0;
    }

    // Linear interpolation delay samples behind writeIndex; 0 for an empty buffer.
    // A delay outside [0, length] (NaN included) is limited before the position is
    // formed, and the position is wrapped once each way, so the read always ends
    // inside the buffer.
    [[nodiscard]] static float readDelay(const std::vector<float>& buffer, std::int32_t writeIndex,
                                         double delay) noexcept;

private:
    double sampleRate = 48000.0;
    double phase = 0.0;
    std::vector<float> bufferLeft;
    std::vector<float> bufferRight;
    std::int32_t writeIndex = 0;
};

}  // namespace orvane
