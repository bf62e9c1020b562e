#pragma once

#include <array>
#include <vector>

namespace orvane {

// A stereo chorus in the manner of a bucket-brigade delay: each channel is high-passed
// by two first-order stages (as the coupling capacitors of such a circuit do), written
// into a short line and read back around 3.28 ms by a triangle LFO through 12-point
// Lagrange interpolation, then darkened by five low-pass sections like the clock
// filters around a bucket-brigade chip. The right channel's LFO runs at a stereo
// offset from the left's.
//
// Only prepare allocates (the lines and the interpolation table).
class BucketChorus
{
public:
    static constexpr int kTaps = 12;        // interpolation points, offsets +5 .. -6
    static constexpr int kTableRows = 513;  // fractional positions r / 512
    static constexpr double kCentreMs = 3.2805872372880405;

    // Limits the rate to 8000..384000 Hz, sizes both lines to ceil(0.05 x rate) + 32
    // samples, designs the output low-passes, fills the interpolation table and clears
    // every state.
    void prepare(double sampleRate);

    // Clears the lines, the filters, the write position and the LFO phase; the
    // settings stay.
    void reset() noexcept;

    // LFO rate 0.01..10 Hz (non-finite: 0.452), DEPTH 0..6 ms (non-finite: 0.633) of
    // which half swings each way, the right channel's offset 0..180 degrees
    // (non-finite: 23.3) and the start phase 0..360 degrees (negative or non-finite: 0).
    void set(float rateHz, float depthMs, float stereoPhaseDeg, float startPhaseDeg) noexcept;

    // One stereo frame in place.
    void process(float& left, float& right) noexcept;

    // A channel's line `delay` samples behind the write position (within process, the
    // sample just written), delay limited to 6 .. length - 8, through the
    // interpolation table.
    [[nodiscard]] double read(int channel, double delay) const noexcept;

    [[nodiscard]] double sampleRate() const noexcept { return rate; }
    [[nodiscard]] int lineLength() const noexcept { return static_cast<int>(lines[0].size()); }

private:
    // A low-pass section in transposed direct form II, coefficients shared by both
    // channels.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    // ---- settings ----
    double rate = 48000.0;
    double lfoRateHz = 0.452;
    double depthMs = 0.3165;
    double stereoOffset = 23.3 / 360.0;  // cycles
    double startOffset = 0.0;            // cycles

    // ---- derived at prepare ----
    std::array<double, 2> highPassPoles{};
    std::array<Section, 5> sections{};
    std::vector<std::array<double, kTaps>> weights;  // kTableRows rows

    // ---- running state ----
    std::array<std::vector<float>, 2> lines{};
    int position = 0;
    double phase = 0.0;
    std::array<std::array<double, 2>, 2> highPassInputs{};                // [channel][stage]
    std::array<std::array<double, 2>, 2> highPassOutputs{};               // [channel][stage]
    std::array<std::array<std::array<double, 2>, 5>, 2> sectionStates{};  // [channel][section]
};

}  // namespace orvane
