#pragma once

#include <array>
#include <vector>

namespace orvane {

// A stereo chorus of two modulated delay circuits per channel: line A swept by the
// LFO, line B by its inverse from a 5 ms longer base, each read through a first-order
// all-pass interpolator and a gentle low-pass, each with its own (negative) feedback
// path. The LFO (sine or triangle, the right channel a quarter cycle on in stereo)
// is smoothed by four one-pole stages so that the sweep carries no corners.
//
// prepare allocates the lines; set and process do not. A feedback path that runs
// away (a non-finite value or one beyond 1e12 written into a line) clears the whole
// chorus, which then outputs one frame of silence.
class SpectrumChorus
{
public:
    // Rate (non-finite: 48000; at least 1000): sizes the lines to 50 ms and clears.
    // Allocates.
    void prepare(double sampleRate);
    // Lines, interpolators, low-passes, LFO phase and smoothers cleared.
    void reset() noexcept;

    // DELAY 0.6..20 ms (non-finite 13.1), DEPTH 0..10 ms (non-finite 2.2), RATE
    // 0.1..5 Hz (non-finite 0.58), feedback 0..0.9 (negative or non-finite 0), START
    // PHASE in degrees (-360..360; non-finite 0).
    void set(bool stereo, bool triangle, double delayMs, double depthMs, double rateHz, double feedback,
             double startDegrees) noexcept;

    void process(float& left, float& right) noexcept;

private:
    struct Line
    {
        std::vector<double> buffer;
        int writeIndex = 0;
        double lastOutput = 0.0;  // the all-pass interpolator's previous output
        double lowpass = 0.0;
    };

    // One channel's two lines and LFO smoothers; false when the feedback ran away.
    bool processChannel(int channel, float& sample) noexcept;

    // settings
    double rate = 48000.0;
    double increment = 0.58 / 48000.0;  // cycles per frame
    double startOffset = 0.0;           // cycles
    bool stereo = true;
    bool triangle = false;
    double baseDelay = 0.0131 * 48000.0;  // frames
    double depth = 0.0022 * 48000.0;      // frames
    double feedback = 0.0;
    double lowpassGain = 0.0;   // g_lp of the output low-passes
    double smootherGain = 0.0;  // g_s of the LFO smoothers
    double secondOffset = 0.0;  // frames line B sits beyond line A's base

    // state
    std::array<Line, 4> lines{};  // left A, left B, right A, right B
    double phase = 0.0;
    std::array<std::array<double, 4>, 2> smoothers{};
};

}  // namespace orvane
