/*
 * prepare derives everything that depends on the rate: line length, high-pass poles, five low-pass
 * coefficient sets and the Lagrange table. It then resets. set only stores clamped LFO settings.
 * process high-passes each channel and writes it into its line. It reads the line back at an
 * LFO-modulated delay through read, then filters it through the low-passes. process leaves the
 * frame untouched until prepare has sized the lines.
 */
#include "modules/fx/expanded/BucketChorus.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/FilterMath.h"
#include "dsp/primitives/Flush.h"

namespace orvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Pole rates (1/s) of the two input high-pass stages: about 7.3 Hz and 14.3 Hz.
constexpr double kHighPassRates[2] = {45.647956579448596, 89.68731316507262};

// The output low-passes, in order: cutoff (Hz) and D, where alpha = sin(w0) / D (D is
// twice the section's Q).
constexpr double kSections[5][2] = {
    {3473.110553966372, 1.0540410673337894}, {5588.477484697908, 1.488455549791323},
    {9924.500954618512, 3.7120158112258443}, {12361.781492954728, 3.954728379961934},
    {8180.61276416722, 2.4265106988775003},
};

// Output gain that brings the passband back to unity after the chain.
constexpr double kOutputGain = 1.0181318978994898;

constexpr double kTiny = 1e-28;

using filtermath::finiteOr;

}  // namespace

void BucketChorus::prepare(double sampleRate)
{
    // A non-finite rate falls back to 48000 before clamping.
    rate = std::clamp(std::isfinite(sampleRate) ? sampleRate : 48000.0, 8000.0, 384000.0);
    // 50 ms plus margin: at 48 kHz, 2400 + 32 = 2432 samples, far above the roughly 6.3 ms the LFO
    // reaches at full depth.
    const auto length = static_cast<std::size_t>(std::ceil(0.05 * rate)) + 32;
    for (auto& line : lines)
        line.assign(length, 0.0f);

    // At 48 kHz the first pole is exp(-45.648 / 48000), about 0.99905.
    for (std::size_t s = 0; s < 2; ++s)
        highPassPoles[s] = std::exp(-kHighPassRates[s] / rate);

    for (std::size_t s = 0; s < sections.size(); ++s) {
        // Capping at 0.45 of the rate keeps w0 below pi; at 8 kHz the 9924.5 Hz section drops to
        // 3600 Hz.
        const double f = std::min(0.45 * rate, kSections[s][0]);
        const double w0 = 2.0 * kPi * f / rate;
        const double cosW = std::cos(w0);
        const double alpha = std::sin(w0) / kSections[s][1];
        const double a0 = 1.0 + alpha;
        Section& q = sections[s];
        // The standard biquad low-pass, every coefficient divided by a0.
        q.b0 = 0.5 * (1.0 - cosW) / a0;
        q.b1 = (1.0 - cosW) / a0;
        q.b2 = q.b0;
        q.a1 = -2.0 * cosW / a0;
        q.a2 = (1.0 - alpha) / a0;
    }

    // Row r: the Lagrange weights for the position r / 512 between the tap at offset 0
    // and the next older one, over the taps at delays n - 5 .. n + 6.
    weights.assign(kTableRows, {});
    // Lagrange basis over nodes k - 5: row 0 (f = 0) gives weight 1 to tap 5 and row 512 (f = 1)
    // weight 1 to tap 6, so rows 0..512 cover both ends of the interval.
    for (int r = 0; r < kTableRows; ++r) {
        const double f = r / 512.0;
        for (int k = 0; k < kTaps; ++k) {
            double w = 1.0;
            for (int m = 0; m < kTaps; ++m)
                if (m != k)
                    w *= (f - (m - 5)) / static_cast<double>(k - m);
            weights[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = w;
        }
    }
    reset();
}

void BucketChorus::reset() noexcept
{
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);
    position = 0;
    phase = 0.0;
    highPassInputs = {};
    highPassOutputs = {};
    sectionStates = {};
}

void BucketChorus::set(float rateHz, float depth, float stereoPhaseDeg, float startPhaseDeg) noexcept
{
    // Depth is halved because half swings each way: 0.633 becomes 0.3165 ms.
    lfoRateHz = std::clamp(finiteOr(rateHz, 0.452f), 0.01, 10.0);
    depthMs = std::clamp(finiteOr(depth, 0.633f), 0.0, 6.0) * 0.5;
    stereoOffset = std::clamp(finiteOr(stereoPhaseDeg, 23.3f), 0.0, 180.0) / 360.0;
    startOffset = std::clamp(finiteOr(startPhaseDeg, 0.0), 0.0, 360.0) / 360.0;
}

double BucketChorus::read(int channel, double delay) const noexcept
{
    const std::vector<float>& line = lines[static_cast<std::size_t>(channel)];
    const int length = static_cast<int>(line.size());
    if (length == 0)
        return 0.0;
    // With n between 6 and length - 8, the taps span delays n - 5 .. n + 6, so every tap lies 1 to
    // length - 2 samples behind the write position.
    const double d = std::clamp(std::isfinite(delay) ? delay : 6.0, 6.0, static_cast<double>(length - 8));
    const int n = static_cast<int>(std::floor(d));
    const double f = (d - n) * 512.0;
    // Row is capped at 511 so row + 1 stays in the table; d = 100.3 gives n = 100, f = 153.6, row
    // 153, u = 0.6.
    const int row = std::min(static_cast<int>(std::floor(f)), kTableRows - 2);
    const double u = f - row;
    const auto& lower = weights[static_cast<std::size_t>(row)];
    const auto& upper = weights[static_cast<std::size_t>(row) + 1];
    // position - n + 5 is above -length, so a single wrap suffices.
    int index = position - n + 5;
    if (index < 0)
        index += length;
    double sum = 0.0;
    for (int k = 0; k < kTaps; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double w = lower[i] + u * (upper[i] - lower[i]);
        sum += w * static_cast<double>(line[static_cast<std::size_t>(index)]);
        if (--index < 0)
            index += length;
    }
    return sum;
}

void BucketChorus::process(float& left, float& right) noexcept
{
    if (lines[0].empty())
        return;
    float* io[2] = {&left, &right};
    for (std::size_t c = 0; c < 2; ++c) {
        // Non-finite input becomes 0 so the line and filter states stay finite.
        double x = std::isfinite(*io[c]) ? static_cast<double>(*io[c]) : 0.0;
        for (std::size_t s = 0; s < 2; ++s) {
            const double a = highPassPoles[s];
            const double y =
                filtermath::zeroBelow(a * highPassOutputs[c][s] + 0.5 * (1.0 + a) * (x - highPassInputs[c][s]), kTiny);
            highPassInputs[c][s] = x;
            highPassOutputs[c][s] = y;
            x = y;
        }
        // Written before the read, so delays are counted from this sample.
        lines[c][static_cast<std::size_t>(position)] = static_cast<float>(x);

        double m = phase + startOffset + (c == 1 ? stereoOffset : 0.0);
        // A triangle from -1 at whole cycles to +1 at half cycles. At 48 kHz with depthMs 0.3165,
        // the delay swings about 142.3 .. 172.7 samples.
        const double triangle = 1.0 - 4.0 * std::fabs(m - std::floor(m) - 0.5);
        const double delay = rate * 0.001 * (depthMs * triangle + kCentreMs);
        double y = read(static_cast<int>(c), delay);
        for (std::size_t s = 0; s < sections.size(); ++s) {
            const Section& q = sections[s];
            auto& z = sectionStates[c][s];
            const double out = q.b0 * y + z[0];
            z[0] = filtermath::zeroBelow(q.b1 * y - q.a1 * out + z[1], kTiny);
            z[1] = filtermath::zeroBelow(q.b2 * y - q.a2 * out, kTiny);
            y = out;
        }
        const double result = kOutputGain * y;
        *io[c] = std::isfinite(result) ? static_cast<float>(result) : 0.0f;
    }
    if (++position >= static_cast<int>(lines[0].size()))
        position = 0;
    // The phase advances by rate / sample rate each sample and is kept in 0..1.
    phase += lfoRateHz / rate;
    phase -= std::floor(phase);
}

}  // namespace orvane
