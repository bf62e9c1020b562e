/*
 * A stereo waveshaper with a resonant state-variable filter. set turns the controls into the
 * curve, its gains and the filter coefficients. process runs, per frame, the optional pre-filter,
 * the curve (over four interpolated sub-steps when oversampling), the output gain, the optional
 * post-filter and the optional dark low-pass. The filter's make-up gain comes from a piecewise
 * cubic over a warped Q axis. prepare should run before set, because set designs the filter at the
 * stored rate.
 */
#include "modules/fx/expanded/SpectrumShaper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/filters/FilterMath.h"

namespace orvane {

namespace {

constexpr double kPi = std::numbers::pi;

enum Control : std::size_t
{
    Drive = 0,
    Flag,
    Output,
    FilterEnable,
    Frequency,
    Q,
    ResponseSelect,
    Slope,
    Post,
    Dark
};

// The nearest whole value (halves away from zero) limited as a float before the
// conversion; a non-finite value counts as the lowest.
int selector(float v, float lowest, float highest) noexcept
{
    if (!std::isfinite(v))
        return static_cast<int>(lowest);
    // Rounds first, then clamps as a float, so an out-of-range value never overflows the int
    // conversion.
    return static_cast<int>(std::clamp(std::round(v), lowest, highest));
}

using filtermath::finiteOr;

// One trapezoidal state-variable step; returns {band, low}.
struct BandLow
{
    double band;
    double low;
};

BandLow svfStep(double x, double& ic1, double& ic2, double a1, double a2, double a3) noexcept
{
    // A trapezoidal state-variable step: both integrator states advance as 2 x output - old state.
    const double t = x - ic2;
    const double band = a1 * ic1 + a2 * t;
    const double low = ic2 + a2 * ic1 + a3 * t;
    ic1 = 2.0 * band - ic1;
    ic2 = 2.0 * low - ic2;
    // Tiny states are zeroed to keep denormals out of the feedback.
    if (std::fabs(ic1) < 1e-30)
        ic1 = 0.0;
    if (std::fabs(ic2) < 1e-30)
        ic2 = 0.0;
    return {band, low};
}

}  // namespace

double spectrumShaperFilterGainDb(double q, int sectionCount, int responseClass) noexcept
{
#include "modules/fx/expanded/SpectrumShaperFilterGainData.inc"
    const double limited = std::isfinite(q) ? std::clamp(q, 0.5, 15.0) : 0.5;
    // Warps Q onto 0..1 logarithmically: Q 0.5 gives 0 and Q 15 gives log1p(expm1 5) / 5 = 1. Ten
    // equal segments then each hold one cubic in v.
    const double u = std::clamp(std::log1p((limited - 0.5) / 14.5 * std::expm1(5.0)) / 5.0, 0.0, 1.0);
    // Example: u = 1 gives floor 10, held to segment 9 with v = 0.1, the end of the last segment.
    const int segment = std::min(static_cast<int>(std::floor(10.0 * u)), 9);
    const double v = u - 0.1 * segment;
    const auto& c = coefficients[std::clamp(sectionCount, 1, 3) - 1][std::clamp(responseClass, 0, 1)][segment];
    // Horner evaluation of the segment's cubic in dB.
    return ((c[0] * v + c[1]) * v + c[2]) * v + c[3];
}

void SpectrumShaper::prepare(double sampleRate) noexcept
{
    rate = std::isfinite(sampleRate) ? std::clamp(sampleRate, 8000.0, 384000.0) : 48000.0;
    for (OversamplingLowpass& o : oversamplers)
        o.prepare(rate, 4);
    const double g = std::tan(kPi * std::min(0.49 * rate, 6000.0) / rate);
    // The dark filter uses damping k = 1; its cutoff is held under 0.49 x rate so the tangent
    // stays finite.
    darkA1 = 1.0 / (1.0 + g * (1.0 + g));  // k = 1
    darkA2 = g * darkA1;
    darkA3 = g * darkA2;
    reset();
}

void SpectrumShaper::reset() noexcept
{
    for (OversamplingLowpass& o : oversamplers)
        o.reset();
    previous = {};
    sectionStates = {};
    darkStates = {};
}

void SpectrumShaper::set(int newMode, const Controls& c, bool oversample) noexcept
{
    mode = std::clamp(newMode, 0, 7);
    drive = std::clamp(finiteOr(c[Drive], 0.0), 0.0, 48.0);
    flag = c[Flag] >= 0.5f;
    oversampling = oversample;

    // Cubic Drive and Phase Fold come out 10.5 dB louder than the circuits on their
    // own, so those get the offset and these do not.
    const bool ownCurve = mode == 2 || mode == 7;
    // Example: OUTPUT 0 dB in mode 0 gives 10^(10.5 / 20), about 3.35.
    gain = std::pow(10.0, (finiteOr(c[Output], 0.0) + (ownCurve ? 0.0 : 10.5)) / 20.0);
    if (mode <= 6 && flag)  // auto gain (mode 7 reads the flag as its triangle switch)
        gain *= characteristicDriveMakeup(mode + 1, static_cast<float>(drive));
    const double driveGain = std::pow(10.0, drive / 20.0);
    // The characteristic circuits are numbered from 1, so mode m uses circuit m + 1.
    curve = CharacteristicDrive(static_cast<float>(drive), mode + 1);
    foldGain = std::pow(driveGain, 1.25) * 0.15707963267948966;
    foldLevel = std::pow(driveGain, -0.25) * 10.0;
    cubicGain = 0.1 * driveGain;

    filterOn = c[FilterEnable] >= 0.5f;
    response = selector(c[ResponseSelect], 0.0f, 4.0f);
    sections = selector(c[Slope], 1.0f, 3.0f);
    post = c[Post] >= 0.5f;
    dark = c[Dark] >= 0.5f;

    const double q = std::clamp(finiteOr(c[Q], 0.5), 0.5, 15.0);
    k = 1.0 / q;
    // All-pass and notch keep unity gain; band-pass uses response class 1 and the other responses
    // class 0.
    compensation = response == AllPass || response == Notch
                       ? 1.0
                       : std::pow(10.0, spectrumShaperFilterGainDb(q, sections, response == BandPass ? 1 : 0) / 20.0);
    double f = finiteOr(c[Frequency], 10.0);
    // A frequency under 10 Hz becomes 10 Hz, and one above 0.49 x rate is held there so tan stays
    // finite.
    f = f < 10.0 ? 10.0 : std::min(f, 0.49 * rate);
    const double g = std::tan(kPi * f / rate);
    a1 = 1.0 / (1.0 + g * (k + g));
    a2 = g * a1;
    a3 = g * a2;
}

double SpectrumShaper::shape(double x) const noexcept
{
    switch (mode) {
    case 7: {
        const double s = std::sin(foldGain * x);
        return foldLevel * (flag ? std::asin(s) : s);
    }
    case 2: {
        const double v = std::clamp(cubicGain * x, -1.0, 1.0);
        return 15.0 * (v - v * v * v / 3.0);
    }
    default: return curve(static_cast<float>(x));
    }
}

double SpectrumShaper::filter(int channel, double x) noexcept
{
    auto& states = sectionStates[static_cast<std::size_t>(channel)];
    double y = x;
    // The sections run in cascade, each with the same coefficients, so the slope grows with the
    // section count.
    for (int s = 0; s < sections; ++s) {
        Section& st = states[static_cast<std::size_t>(s)];
        const BandLow r = svfStep(y, st.ic1, st.ic2, a1, a2, a3);
        // The high-pass output follows from the state-variable identity input = high + k x band +
        // low.
        const double high = y - k * r.band - r.low;
        switch (response) {
        case LowPass: y = r.low; break;
        case BandPass: y = r.band; break;
        case HighPass: y = high; break;
        case Notch: y = r.low + high; break;
        // low + high - k x band equals input - 2k x band, the all-pass.
        default: y = r.low + high - k * r.band; break;  // all-pass
        }
    }
    return y * compensation;
}

void SpectrumShaper::processFilter(float& left, float& right) noexcept
{
    left = static_cast<float>(filter(0, left));
    right = static_cast<float>(filter(1, right));
}

void SpectrumShaper::process(float& left, float& right) noexcept
{
    if (filterOn && !post)
        processFilter(left, right);
    float* io[2] = {&left, &right};
    for (std::size_t c = 0; c < 2; ++c) {
        const float in = *io[c];
        // The curve sees the input limited to plus or minus 32; a non-finite input becomes 0.
        const double x = std::isfinite(in) ? std::clamp(static_cast<double>(in), -32.0, 32.0) : 0.0;
        double y;
        if (oversampling) {
            const double p = previous[c];
            float last = 0.0f;
            // Four points go linearly from the previous input to this one, ending exactly at x.
            // Each is shaped and low-passed, and only the fourth output is kept.
            for (int i = 1; i <= 4; ++i)
                last = oversamplers[c].process(static_cast<float>(shape(p + i / 4.0 * (x - p))));
            y = last;
        } else {
            y = shape(x);
        }
        // The limited input is stored, so the next frame's interpolation starts from what the
        // curve actually saw.
        previous[c] = x;
        *io[c] = static_cast<float>(y * gain);
    }
    if (filterOn && post)
        processFilter(left, right);
    // The dark low-pass runs last, after the post-filter.
    if (dark) {
        for (std::size_t c = 0; c < 2; ++c) {
            Section& st = darkStates[c];
            *io[c] = static_cast<float>(svfStep(*io[c], st.ic1, st.ic2, darkA1, darkA2, darkA3).low);
        }
    }
}

}  // namespace orvane
