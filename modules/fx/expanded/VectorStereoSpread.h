#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

// A quadrature stereo spread: the mono sum runs through a short line read at four
// taps spaced by factors of 1.18; two tap differences, weighted by the sine and the
// cosine of a slowly turning phase, form a moving, delayed difference signal that is
// added to the left channel and subtracted from the right. The mono sum of the
// output is the input's: the spread only moves energy between the sides.
class VectorStereoSpread
{
public:
    // Default motion of the spread, Hz (as the float control carries it), and its
    // phase increment times the rate: 2 pi x 0.454875f.
    static constexpr float kDefaultMotionHz = 0.454875f;
    static constexpr double kDefaultMotionRadians = 2.858063868666415;

    // Sizes the line for max(rate, 1000) (not finite: 48000): ceil(0.21 x that) + 8
    // samples, zeroed; taps for SIZE 0, amount 0, the default motion, start 0 and
    // phase 0. The only operation that allocates.
    void prepare(double sampleRate);

    // Clears the line and returns the phase to 0; the settings stay.
    void reset() noexcept;
    // Clears the line only; the phase runs on.
    void clearLine() noexcept;

    // SIZE in ms (base 15 ms + SIZE, at most 100; negative: 15 ms), AMOUNT 0..100 %
    // (0.5 at 100 %), MOTION 0.01..4 Hz, START PHASE 0..360 degrees. A non-finite
    // value takes its default: 0 ms, 100 %, 0.454875 Hz, 0 degrees. The running
    // phase is not touched.
    void set(float sizeMs, float amountPercent, float motionHz, float startDegrees) noexcept;

    // The same settings in internal units: the base delay u in ms (the taps sit at
    // u, 1.18 u, 1.18^2 u and 1.18^3 u), amount 0..0.5, phase increment in radians
    // per sample and start offset in radians.
    void configure(double baseMs, float amount, double incrementRadians, double startRadians) noexcept;

    // One frame in place; nothing happens before prepare.
    void process(float& left, float& right) noexcept;

    [[nodiscard]] double rate() const noexcept { return sampleRate; }
    // Running phase, radians in [0, 2 pi).
    [[nodiscard]] double phase() const noexcept { return runningPhase; }

private:
    // ---- settings ----
    double sampleRate = 48000.0;
    std::array<double, 4> taps{};  // delays in samples
    double increment = 0.0;        // radians per sample
    double startOffset = 0.0;      // radians
    float amount = 0.0f;           // 0..0.5

    // ---- running state ----
    std::vector<float> line;
    std::int32_t writeIndex = 0;
    double runningPhase = 0.0;
};

}  // namespace orvane
