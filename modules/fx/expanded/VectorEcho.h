#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

// The Vector Echo of the expanded slot (type 45): two delay lines of up to 16 seconds
// with a band-pass in each feedback path, routed as independent stereo echoes, as a
// bounce between the sides or as two echoes in series. The clock modes take their
// times in quarter notes of the tempo, rounded to powers of two.
//
// Each line's memory starts in a row of the slot's input history (which holds 6.9
// seconds) and continues in a tail the echo owns, so the echo allocates only the
// remainder of its 16 seconds. The echo keeps its own write position in those rows;
// the slot's algorithms that also use the rows never run in the same frame.
//
// Everything the echo writes into its lines is limited to [-32, 32] (a non-finite or
// subnormal value becoming 0): at full feedback the band-pass has unity gain at its
// centre, so a held tone whose period fits the delay would otherwise grow without
// bound.
class VectorEcho
{
public:
    static constexpr int kControlCount = 32;

    // Takes the history rows anew (null rows or a length <= 0: the echo uses only
    // its own storage), (re)allocates the tails and clears every state. The rate is
    // clamped to 8000..384000 (non-finite: 48000). May allocate; if it throws, the
    // echo is left empty and passes nothing until prepared again.
    void prepare(double sampleRate, float* leftHistory, float* rightHistory, std::int32_t historyLength);

    // Write position, filled count and filter states to 0 (the memory keeps its
    // samples, which no read reaches until they are written again).
    void reset() noexcept;

    // Controls in physical units: LEFT, RIGHT (ms, or quarter notes in the clock
    // modes), FEEDBACK %, TONE Hz, BANDWIDTH octaves, LEFT OFFSET, RIGHT OFFSET.
    // Mode 0..5: routing mode / 2 (stereo, bounce, serial), clock when odd.
    void set(const std::array<float, kControlCount>& controls, std::int32_t mode, double tempoBpm) noexcept;

    // One stereo frame in place; nothing happens before prepare.
    void process(float& left, float& right) noexcept;

    // The line's (0 left, 1 right) sample at its delay; 0 until that many samples
    // have been written.
    [[nodiscard]] float read(int line) const noexcept;

    // Samples per line (ceil(16 x rate) + 8), 0 before prepare.
    [[nodiscard]] std::int32_t capacity() const noexcept { return capacity_; }
    [[nodiscard]] double delaySamples(int line) const noexcept { return delays_[static_cast<std::size_t>(line)]; }

private:
    struct BandPass
    {
        double b0 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;

        double process(double x) noexcept;
    };

    [[nodiscard]] float sample(int line, std::int32_t index) const noexcept;
    void write(int line, float value) noexcept;

    // ---- storage ----
    double rate_ = 48000.0;
    std::int32_t capacity_ = 0;      // C samples per line
    std::int32_t historyCount_ = 0;  // S: the first S samples are the history row
    std::array<float*, 2> rows_{};
    std::array<std::vector<float>, 2> tails_{};

    // ---- settings ----
    std::int32_t routing_ = 0;  // 0 stereo, 1 bounce, 2 serial
    std::array<double, 2> delays_{1.0, 1.0};
    float feedback_ = 0.0f;

    // ---- running state ----
    std::int32_t writeIndex_ = 0;
    std::int32_t filledCount_ = 0;
    std::array<BandPass, 2> filters_{};
};

}  // namespace orvane
