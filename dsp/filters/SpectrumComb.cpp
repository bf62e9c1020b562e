/*
 * Implements a tuned comb filter. set() clamps its arguments and returns at once when they match
 * the cached key; otherwise it derives the loop gains, the filter coefficients and a fractional
 * delay in samples. process() reads the line at that delay, forms the loop signal for the chosen
 * variant, writes it back and advances writeIndex. prepare() sizes the line; until then process()
 * passes the input straight through.
 */
#include "dsp/filters/SpectrumComb.h"

#include "dsp/filters/FilterMath.h"

#include <array>
#include <cmath>
#include <complex>

namespace orvane {
namespace {

using namespace filtermath;

// These are the pitches of the three table rows. Below the middle pitch the corner blends the
// lower two rows, and from it on the upper two, with linear extrapolation past either end.
constexpr std::array<double, 3> kReferencePitch{44.8448971, 129.1720475, 612.9263277};

// All-pass corner (Hz) at dispersion 0, 0.125, ..., 1 for the three reference pitches.
constexpr std::array<std::array<double, 9>, 3> kDispersion{{
    {8000, 3066.629, 1184.666, 450.8307, 171.6129, 64.4325, 22.8162, 7.41332, 1.345347},
    {8000, 3222.996, 1294.546, 520.194, 208.5336, 82.96056, 32.41048, 12.05929, 3.875161},
    {8000, 3885.64, 1923.89, 878.9951, 419.4451, 199.1477, 87.575, 42.7517, 18.38779},
}};

// Cubic Hermite through the logarithms of one row (tangents half the difference of
// the neighbours, one-sided at the ends), exponentiated.
double rowCorner(const std::array<double, 9>& row, int i, double t) noexcept
{
    // Interpolating the logarithms and then exponentiating keeps the corner positive. i must be
    // 0..7 so that i + 1 stays within the nine columns.
    const auto y = [&](int j) { return std::log(row[static_cast<std::size_t>(j)]); };
    const auto tangent = [&](int j) {
        if (j == 0)
            return y(1) - y(0);
        if (j == 8)
            return y(8) - y(7);
        return 0.5 * (y(j + 1) - y(j - 1));
    };
    const double y0 = y(i);
    const double y1 = y(i + 1);
    const double m0 = tangent(i);
    const double m1 = tangent(i + 1);
    const double t2 = t * t;
    const double t3 = t2 * t;
    return std::exp((2.0 * t3 - 3.0 * t2 + 1.0) * y0 + (t3 - 2.0 * t2 + t) * m0 + (-2.0 * t3 + 3.0 * t2) * y1
                    + (t3 - t2) * m1);
}

std::size_t lineLength(double rate) noexcept
{
    // The line holds 0.11 s at the rate, capped at the 384 kHz size, plus eight samples. At 48 kHz
    // that is 5280 + 8 = 5288.
    return static_cast<std::size_t>(std::ceil(0.11 * std::min(rate, 384000.0))) + 8;
}

}  // namespace

double SpectrumComb::dispersionFrequency(double pitchHz, double amount) noexcept
{
    // The amount maps to column position 0..8, and i is capped at 7 so that amount 1 gives i = 7,
    // t = 1, the last column. For example, amount 0.3 gives a = 2.4, i = 2, t = 0.4.
    const double a = limit(finiteOr(amount, 0.0), 0.0, 1.0) * 8.0;
    const int i = std::min(static_cast<int>(a), 7);
    const double t = a - i;
    const double pitch = finiteOr(pitchHz, kReferencePitch[1]);
    double result;
    if (pitch < kReferencePitch[1]) {
        // The divisor is the gap between the first two reference pitches, so w is 0 at the first
        // and 1 at the second; lower pitches give a negative w.
        const double w = (pitch - kReferencePitch[0]) / 84.3271504;
        const double r0 = rowCorner(kDispersion[0], i, t);
        result = r0 + w * (rowCorner(kDispersion[1], i, t) - r0);
    } else {
        const double w = (pitch - kReferencePitch[1]) / 483.7542802;
        const double r1 = rowCorner(kDispersion[1], i, t);
        result = r1 + w * (rowCorner(kDispersion[2], i, t) - r1);
    }
    // Extrapolation can fall below zero, and this floor keeps tan() in set() positive.
    return std::max(result, 0.01);
}

void SpectrumComb::prepare(double sampleRate)
{
    rate = rateAtLeast(sampleRate, 1000.0);
    line.assign(lineLength(rate), 0.0);
    writeIndex = 0;
    initialised = false;
    clearLoop();
}

void SpectrumComb::reset() noexcept
{
    for (double& v : line)
        v = 0.0;
    clearLoop();
}

void SpectrumComb::clearLoop() noexcept
{
    dcState = 0.0;
    toneState = 0.0;
    toneState2 = 0.0;
    allPassState = 0.0;
}

void SpectrumComb::set(int newVariant, double frequencyHz, double feedback, double toneHz, double dispersion) noexcept
{
    const int v = std::min(std::max(newVariant, 0), 4);
    const double f = limit(finiteOr(frequencyHz, 129.0), 10.0, std::min(0.4 * rate, 20000.0));
    const double fb = limit(finiteOr(feedback, 0.0), 0.0, 1.0);
    const double tone = limit(finiteOr(toneHz, 8000.0), 10.0, std::min(0.49 * rate, 22000.0));
    const double disp = limit(finiteOr(dispersion, 0.0), 0.0, 1.0);
    if (initialised && v == keyVariant && f == keyFrequency && fb == keyFeedback && tone == keyTone
        && disp == keyDispersion)
        return;
    initialised = true;
    keyVariant = v;
    keyFrequency = f;
    keyFeedback = fb;
    keyTone = tone;
    keyDispersion = disp;
    variant = v;

    feedbackGain = fb * (v <= 1 ? 0.99 : 0.9975);
    // The output level falls as feedback rises: it is 1 at fb = 0 and about 0.2187 at fb = 1, held
    // within 0.2..1.
    outputGain =
        v == 1 ? 1.0 : limit(1.0 - 0.53789287 * fb + 1.26895856 * fb * fb - 1.51236595 * fb * fb * fb, 0.2, 1.0);
    dcG = std::tan(3.0 * kPi / rate);
    toneG = std::tan(kPi * tone / rate);
    // The target loop delay in samples, e.g. 48000 / 100 Hz = 480. The corrections below subtract
    // filter delays so that the whole loop stays at rate / f.
    delay = rate / f;
    dispersive = v >= 2 && disp > 0.0;
    if (v == 2) {
        // Phase of the loop's tone low-pass at the comb frequency (negative: a lag),
        // taken out of the line.
        const std::complex<double> z = std::polar(1.0, -2.0 * kPi * f / rate);
        // This is the trapezoidal one-pole's response at f, with z standing for e^-jw. arg(h)
        // divided by w is its phase delay in samples, a negative value.
        const std::complex<double> h = toneG * (1.0 + z) / ((toneG + 1.0) + (toneG - 1.0) * z);
        delay += rate * std::arg(h) / (2.0 * kPi * f);
    }
    if (dispersive) {
        const double fd = std::min(dispersionFrequency(f, disp), 0.45 * rate);
        const double T = std::tan(kPi * fd / rate);
        allPassC = (1.0 - T) / (1.0 + T);
        // theta = atan(tan(w/2) / T) is half the all-pass phase lag at f, so rate·theta / (π f) is
        // its phase delay in samples. The sine terms add a fixed correction to that delay.
        const double theta = std::atan(std::tan(kPi * f / rate) / T);
        delay -= rate
                 * (theta - 0.00782475 * std::sin(4.0 * theta) + 0.00129346 * std::sin(8.0 * theta)
                    + 0.00105371 * std::sin(12.0 * theta))
                 / (kPi * f);
    }
    const double top = line.empty() ? std::ceil(0.11 * rate) + 4.0 : static_cast<double>(line.size()) - 4.0;
    // A non-finite delay becomes 2. The floor of 2 keeps n - 1 in read() at 1 or more, and the top
    // keeps n + 2 inside the line.
    delay = limit(finiteOr(delay, 2.0), 2.0, top);
}

double SpectrumComb::read() const noexcept
{
    if (line.empty())
        return 0.0;
    const std::size_t size = line.size();
    const auto n = static_cast<std::size_t>(delay);
    const double f = delay - static_cast<double>(n);
    const auto ago = [&](std::size_t m) { return line[(writeIndex + size - m) % size]; };
    // Four-point Lagrange weights over the samples n-1 to n+2 ago. At f = 0 the ago(n) weight is 1
    // and the others are 0, so the stored sample comes back exactly.
    return -f * (f - 1.0) * (f - 2.0) / 6.0 * ago(n - 1) + (f + 1.0) * (f - 1.0) * (f - 2.0) / 2.0 * ago(n)
           - f * (f + 1.0) * (f - 2.0) / 2.0 * ago(n + 1) + f * (f + 1.0) * (f - 1.0) / 6.0 * ago(n + 2);
}

float SpectrumComb::process(float input) noexcept
{
    if (line.empty())
        return std::isfinite(input) ? input : 0.0f;
    const double d = read();
    const double x = finiteOr(input, 0.0);
    double e;
    if (variant == 1) {
        // The line holds the dry input, and this variant skips the loop filters, the runaway check
        // and the output scaling.
        line[writeIndex] = x;
        e = x + feedbackGain * d;
    } else {
        e = x + feedbackGain * d;
        if (variant >= 2) {
            // A trapezoidal one-pole low-pass at 3 Hz; l is its output, so e - l is the loop
            // signal without DC.
            const double vDc = (e - dcState) * dcG / (1.0 + dcG);
            const double l = dcState + vDc;
            dcState = zeroBelow(l + vDc, 1e-28);
            const double vTone = ((e - l) - toneState) * toneG / (1.0 + toneG);
            const double h = toneState + vTone;
            toneState = zeroBelow(h + vTone, 1e-28);
            if (variant == 2) {
                e = h;
            } else if (variant == 3) {
                const double v2 = (h - toneState2) * toneG / (1.0 + toneG);
                const double h2 = toneState2 + v2;
                toneState2 = zeroBelow(h2 + v2, 1e-28);
                e = 2.0 * (h - h2);
            } else {
                e = e - l - h;
            }
        }
        double z = e;
        if (dispersive) {
            // A first-order all-pass, (-c + z^-1) / (1 - c z^-1). Only the line receives its
            // output; the returned sample is taken from e.
            z = allPassState - allPassC * e;
            allPassState = e + allPassC * z;
        }
        if (!std::isfinite(z) || std::abs(z) > 1e12 || !std::isfinite(allPassState)) {
            reset();
            return 0.0f;
        }
        line[writeIndex] = std::abs(z) < 1e-28 ? 0.0 : z;
        e *= (variant == 0 ? 1.0 : 1.15) * outputGain;
    }
    writeIndex = writeIndex + 1 == line.size() ? 0 : writeIndex + 1;
    return std::isfinite(e) ? static_cast<float>(e) : 0.0f;
}

}  // namespace orvane
