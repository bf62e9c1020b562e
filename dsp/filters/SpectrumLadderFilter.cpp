/*
 * Solves a four-stage nonlinear ladder one sample at a time. set() caches its raw arguments,
 * applies the band-limit cutoff correction, and derives the stage gain g, the step w, eulerStep,
 * the feedback k, the drive b and the output gain. processChannel() splits each input sample into
 * oversample sub-steps and advances one channel's state with the selected method. It passes each
 * sub-step through the two anti-alias sections when a profile is on and keeps only the last
 * sub-step. transfer() supplies every method with the stage nonlinearity and its slope.
 */
#include "dsp/filters/SpectrumLadderFilter.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {
namespace {

using namespace filtermath;

// Cutoff correction of the band-limited solver: nominal cutoff at 48 kHz to the
// cutoff that makes the oversampled, filtered ladder land on it.
constexpr double kCorrectionKnots[6] = {300, 1000, 3642, 8000, 14000, 20000};
// Rows are profiles 1 and 2, indexed by profile - 1. Each entry is the cutoff to request at 48 kHz
// for the knot above it.
constexpr double kCorrection[2][6] = {
    {300.1660985608837, 1001.8087356455319, 3684.715279264264, 8326.633547148982, 15632.002704287994,
     25502.374651408627},
    {300.137911422541, 1001.3990663512085, 3678.114898175225, 8291.87759385618, 15510.954910129454, 25181.864053781104},
};

// Drive amount 0..1 to ladder drive, matched to the character filter's own ladder.
constexpr double kMatchKnots[5] = {0, 0.126, 0.252, 0.5, 1};
constexpr double kMatchDrive[5] = {0.275306276845107, 0.5414071835178881, 0.9395185481289074, 2.011994556815276,
                                   6.039988168027448};

double clean(double x) noexcept { return flushBelow(x, 1e-30); }

}  // namespace

double SpectrumLadderFilter::interpolate(const double* x, const double* y, int n, double point, bool limitEnds) noexcept
{
    // Knots must increase strictly, because interval widths divide. One knot gives a constant and
    // none gives 0.
    if (n < 2)
        return n == 1 ? y[0] : 0.0;
    const auto h = [&](int i) { return x[i + 1] - x[i]; };
    const auto d = [&](int i) { return (y[i + 1] - y[i]) / h(i); };
    const auto endTangent = [&](int i0, int i1) {
        // i0 the end interval, i1 its neighbour
        const double d0 = d(i0);
        if (!limitEnds || n < 3)
            return d0;
        const double h0 = h(i0);
        const double h1 = h(i1);
        // The three-point end estimate is set to 0 when its sign differs from the end secant, and
        // cut to three times that secant when steeper, which keeps the end piece monotone.
        double m = ((2.0 * h0 + h1) * d0 - h0 * d(i1)) / (h0 + h1);
        if (m * d0 <= 0.0)
            m = 0.0;
        else if (std::abs(m) > 3.0 * std::abs(d0))
            m = 3.0 * d0;
        return m;
    };
    const auto tangent = [&](int i) {
        if (i == 0)
            return endTangent(0, 1);
        if (i == n - 1)
            return endTangent(n - 2, n - 3);
        const double d0 = d(i - 1);
        const double d1 = d(i);
        // The tangent is 0 at a local extremum or flat step. Otherwise it is a weighted harmonic
        // mean of the neighbouring secants, which lies between them and keeps each piece monotone.
        if (d0 * d1 <= 0.0)
            return 0.0;
        const double w1 = 2.0 * h(i) + h(i - 1);
        const double w2 = h(i) + 2.0 * h(i - 1);
        return (w1 + w2) / (w1 / d0 + w2 / d1);
    };
    // Outside the knots the curve follows the end tangent linearly. With limitEnds false that
    // tangent is the end secant, so a cutoff above the last correction knot keeps the last
    // interval's slope.
    if (point <= x[0])
        return y[0] + tangent(0) * (point - x[0]);
    if (point >= x[n - 1])
        return y[n - 1] + tangent(n - 1) * (point - x[n - 1]);
    int i = 0;
    // A linear search that stops at n - 2, so i + 1 is always a valid knot.
    while (i < n - 2 && point > x[i + 1])
        ++i;
    const double hi = h(i);
    const double t = (point - x[i]) / hi;
    const double t2 = t * t;
    const double t3 = t2 * t;
    // Tangents are scaled by the interval width because t runs 0..1 over the interval.
    return (2.0 * t3 - 3.0 * t2 + 1.0) * y[i] + (t3 - 2.0 * t2 + t) * hi * tangent(i)
           + (-2.0 * t3 + 3.0 * t2) * y[i + 1] + (t3 - t2) * hi * tangent(i + 1);
}

void SpectrumLadderFilter::prepare(double sampleRate, int oversampling) noexcept
{
    rate = rateWithin(sampleRate, 8000.0, 384000.0);
    // Values below 2 become 1 and values above 4 become 4, so 3 is kept.
    oversample = oversampling < 2 ? 1 : (oversampling > 4 ? 4 : oversampling);
    updateSections();
    keyValid = false;
    reset();
}

void SpectrumLadderFilter::reset() noexcept
{
    channels[0] = {};
    channels[1] = {};
    newtonSteps = 0;
    feedbackPasses = 0;
}

void SpectrumLadderFilter::setShapeAmount(double amount) noexcept
{
    shapeAmount = std::max(finiteOr(amount, 0.0), 0.0);
}

void SpectrumLadderFilter::setBandLimitedProfile(int newProfile) noexcept
{
    const int p = std::min(std::max(newProfile, 0), 2);
    // The sections and the cached set() result both depend on the profile, so a change redesigns
    // the sections and invalidates the key.
    if (p == profile)
        return;
    profile = p;
    bandLimited = p > 0;
    updateSections();
    keyValid = false;
}

void SpectrumLadderFilter::updateSections() noexcept
{
    const bool second = profile == 2;
    // The sections run at the oversampled rate. Their corners are fractions of the base rate,
    // capped at 0.49 of the inner rate.
    const double inner = rate * oversample;
    const double c1 = second ? 0.22156894080442305 : 0.22278101743096265;
    const double q1 = second ? 0.8816130307196177 : 0.8821914293527136;
    const double c2 = second ? 0.42840231254692784 : 0.4294546245641743;
    const double q2 = second ? 4.361115154189835 : 4.402712505952797;
    const double z1 = second ? -0.6955517300683682 : -1.0;
    const double z2 = second ? -0.6955545924814789 : -1.0;
    const auto design = [&](Section& s, double c, double q, double z) {
        const double f = std::min(0.49 * inner, c * rate);
        const double G = std::tan(kPi * f / inner);
        const double m = 1.0 / (1.0 + G / q + G * G);
        // A bilinear low-pass biquad whose zero pair lies on the unit circle at cos = z; z = -1
        // gives a double zero at Nyquist. Scaling b0 by 1 / (2 - 2z) makes the numerator and
        // denominator both sum to 4G²m at DC, so the DC gain is 1.
        s.b0 = 4.0 * G * G * m / (2.0 - 2.0 * z);
        s.b2 = s.b0;
        s.b1 = -2.0 * z * s.b0;
        s.a1 = 2.0 * (G * G - 1.0) * m;
        s.a2 = (1.0 - G / q + G * G) * m;
    };
    design(sections[0], c1, q1, z1);
    design(sections[1], c2, q2, z2);
}

void SpectrumLadderFilter::set(double cutoffHz, double resonance, double drive, double outputGain) noexcept
{
    if (keyValid && cutoffHz == keyArguments[0] && resonance == keyArguments[1] && drive == keyArguments[2]
        && outputGain == keyArguments[3])
        return;
    keyValid = true;
    keyArguments[0] = cutoffHz;
    keyArguments[1] = resonance;
    keyArguments[2] = drive;
    keyArguments[3] = outputGain;
    double cutoff = limit(finiteOr(cutoffHz, 1000.0), 10.0, 0.49 * rate);
    if (bandLimited) {
        const double* mapped = kCorrection[profile - 1];
        // The correction is tabulated at 48 kHz, so the cutoff is scaled to that rate, corrected
        // and scaled back. Below 300 Hz it is simply proportional to the first entry.
        const double l = cutoff * 48000.0 / rate;
        const double corrected =
            l <= 300.0 ? l * mapped[0] / 300.0 : interpolate(kCorrectionKnots, mapped, 6, l, false);
        // The correction can reach past the oversampled Nyquist without oversampling;
        // tan() would then turn negative.
        cutoff = std::min(corrected * rate / 48000.0, 0.49 * rate * oversample);
    }
    const double inner = rate * oversample;
    // g is the trapezoidal integrator gain. w is the cutoff in radians per sub-sample and serves
    // as the explicit methods' step, and eulerStep is the exact one-pole step.
    g = std::tan(kPi * cutoff / inner);
    w = 2.0 * kPi * cutoff / inner;
    eulerStep = 1.0 - std::exp(-w);
    // Resonance 0..1 maps to k = 0..16/3.
    k = limit(finiteOr(resonance, 0.0), 0.0, 1.0) * 16.0 / 3.0;
    b = limit(finiteOr(drive, 1.0), 0.001, 200.0);
    gain = limit(finiteOr(outputGain, 1.0), 0.0, 10.0);
}

void SpectrumLadderFilter::setMatched(double cutoffHz, double resonance, double driveAmount) noexcept
{
    const double amount = limit(finiteOr(driveAmount, 0.0), 0.0, 1.0);
    set(cutoffHz, resonance, interpolate(kMatchKnots, kMatchDrive, 5, amount, true), 1.2589254117941673);
}

SpectrumLadderFilter::Transfer SpectrumLadderFilter::transfer(int stage, double x) const noexcept
{
    // Each shape returns T(x) with slope 1 at 0, because dividing by b undoes the drive. It also
    // returns T'(x) for Newton's method.
    const double bx = b * x;
    const auto tanhShape = [&](double scale) {
        const double t = std::tanh(scale * bx);
        return Transfer{t / (scale * b), 1.0 - t * t};
    };
    const auto rational = [&] {
        const double d = 1.0 + std::abs(bx);
        return Transfer{x / d, 1.0 / (d * d)};
    };
    switch (shapeNumber) {
    case 1: return rational();
    case 2: return {std::asinh(bx) / b, 1.0 / std::sqrt(1.0 + bx * bx)};
    case 3: return {std::atan(bx) / b, 1.0 / (1.0 + bx * bx)};
    case 4: {
        const double r = 1.0 + bx * bx;
        return {x / std::sqrt(r), 1.0 / (r * std::sqrt(r))};
    }
    case 5:
    case 6:
    case 7:
    case 8: {
        // Shapes 5..8 give one stage a steeper tanh at scale 2.5 and the other stages the rational
        // curve. The table picks stage 0, 3, 1 or 2.
        constexpr int tanhStage[4] = {0, 3, 1, 2};
        return stage == tanhStage[shapeNumber - 5] ? tanhShape(2.5) : rational();
    }
    case 9: {
        // Shape 9 squashes the argument before tanh, and its slope includes the 1 / d² factor from
        // that squashing.
        const double d = 1.0 + shapeAmount * std::abs(bx);
        const double t = std::tanh(bx / d);
        return {t / b, (1.0 - t * t) / (d * d)};
    }
    case 10: {
        const double a = std::min(shapeAmount, 1.0);
        const double t = std::tanh(bx);
        const double d = 1.0 + std::abs(bx);
        return {(a * t + (1.0 - a) * bx / d) / b, a * (1.0 - t * t) + (1.0 - a) / (d * d)};
    }
    // Shape 0 and any number not listed use plain tanh.
    default: return tanhShape(1.0);
    }
}

void SpectrumLadderFilter::derivative(const double* s, double x, double* d) const noexcept
{
    // The right-hand side is in units of the cutoff; callers multiply it by w or eulerStep.
    d[0] = transfer(0, x - k * s[3]).value - transfer(0, s[0]).value;
    for (int j = 1; j < 4; ++j)
        d[j] = transfer(j, s[j - 1]).value - transfer(j, s[j]).value;
}

double SpectrumLadderFilter::processSequential(Channel& c, double x) noexcept
{
    const double e = eulerStep;
    // Feedback uses the last stage's value from the previous sub-step. Each later stage then steps
    // from the stage before it, already updated.
    double u = x - k * c.s[3];
    for (int j = 0; j < 4; ++j) {
        c.s[j] = clean(c.s[j] + e * (transfer(j, u).value - transfer(j, c.s[j]).value));
        u = c.s[j];
    }
    return c.s[3];
}

double SpectrumLadderFilter::processOde(Channel& c, double a, double z) noexcept
{
    double* s = c.s;
    double k1[4];
    // Method 3 takes one exponential Euler step of the whole system, driven by the end input z.
    if (solver == 3) {
        derivative(s, z, k1);
        const double e = eulerStep;
        for (int j = 0; j < 4; ++j)
            s[j] = clean(s[j] + e * k1[j]);
        return s[3];
    }
    derivative(s, a, k1);
    // a and z are the inputs at the start and end of the sub-step, and the midpoint stages use
    // their average.
    const double mid = 0.5 * (a + z);
    double t[4];
    double k2[4];
    for (int j = 0; j < 4; ++j)
        t[j] = s[j] + 0.5 * w * k1[j];
    derivative(t, mid, k2);
    // Method 2 stops after the midpoint step. Method 1 and any other number go on to the
    // fourth-order Runge-Kutta step.
    if (solver == 2) {
        for (int j = 0; j < 4; ++j)
            s[j] = clean(s[j] + w * k2[j]);
        return s[3];
    }
    double k3[4];
    double k4[4];
    for (int j = 0; j < 4; ++j)
        t[j] = s[j] + 0.5 * w * k2[j];
    derivative(t, mid, k3);
    for (int j = 0; j < 4; ++j)
        t[j] = s[j] + w * k3[j];
    derivative(t, z, k4);
    for (int j = 0; j < 4; ++j)
        s[j] = clean(s[j] + w / 6.0 * (k1[j] + 2.0 * k2[j] + 2.0 * k3[j] + k4[j]));
    return s[3];
}

double SpectrumLadderFilter::processInternal(Channel& c, double x) noexcept
{
    // An outer Newton iteration solves v + k·y3(v) = x for the stage-0 input v. With feedback on
    // it starts from the previous sub-step's estimate; with k = 0 it is just x in one pass.
    double v = k != 0.0 ? c.estimate : x;
    const int passes = k != 0.0 ? 5 : 1;
    double y[4] = {};
    for (int pass = 0; pass < passes; ++pass) {
        feedbackPasses = std::max(feedbackPasses, pass + 1);
        double B = 1.0;
        double u = v;
        for (int j = 0; j < 4; ++j) {
            const Transfer in = transfer(j, u);
            // Implicit trapezoidal stage, y = s + g (T(u) - T(y)); Newton solves y + g T(y) =
            // target.
            const double target = c.s[j] + g * in.value;
            double yj = limit(finiteOr(c.s[j], 0.0), -32.0, 32.0);
            double slope = 0.0;
            for (int step = 0; step < 8; ++step) {
                const Transfer out = transfer(j, yj);
                // Each Newton step divides the residual by its derivative 1 + g T'(y). A NaN step
                // becomes 0, steps are clamped to ±2, and there are at most eight.
                const double t = limit(finiteOr((yj + g * out.value - target) / (1.0 + g * out.slope), 0.0), -2.0, 2.0);
                yj -= t;
                newtonSteps = std::max(newtonSteps, step + 1);
                if (std::abs(t) < 1e-11)
                    break;
            }
            slope = transfer(j, yj).slope;
            y[j] = yj;
            // B accumulates dy3/dv by the chain rule; each stage contributes g T'(u) / (1 + g
            // T'(y)).
            B *= g * in.slope / (1.0 + g * slope);
            u = yj;
        }
        if (k == 0.0)
            break;
        // The outer step divides the residual k·y3 + v - x by its derivative k·B + 1.
        const double t = limit(finiteOr((k * y[3] + v - x) / (k * B + 1.0), 0.0), -2.0, 2.0);
        v -= t;
        if (std::abs(t) < 1e-10)
            break;
    }
    c.estimate = finiteOr(v, 0.0);
    for (int j = 0; j < 4; ++j)
        c.s[j] = clean(2.0 * y[j] - c.s[j]);
    return y[3];
}

float SpectrumLadderFilter::processChannel(float input, int channel) noexcept
{
    Channel& c = channels[channel <= 0 ? 0 : 1];
    const double x = limit(finiteOr(input, 0.0), -32.0, 32.0);
    newtonSteps = 0;
    feedbackPasses = 0;
    const bool lastOnly = profile == 2;
    // Sub-step inputs ramp linearly from the previous sample to x, while profile 2 holds the
    // previous sample until the last sub-step. With oversample 1 the only sub-step uses x, and
    // processOde starts from previousInput.
    const auto inputAt = [&](int i) {
        if (i >= oversample)
            return x;
        if (i <= 0 || lastOnly)
            return c.previousInput;
        return lerp(c.previousInput, x, static_cast<double>(i) / oversample);
    };
    double y = 0.0;
    for (int i = 1; i <= oversample; ++i) {
        switch (solver) {
        case 4: y = processSequential(c, inputAt(i)); break;
        case 0: y = processInternal(c, inputAt(i)); break;
        default: y = processOde(c, inputAt(i - 1), inputAt(i)); break;
        }
        ladderOutput = y;
        if (bandLimited) {
            for (int n = 0; n < 2; ++n) {
                const Section& s = sections[n];
                double* z = c.z[n];
                // A transposed direct-form II biquad; the two sections run in series.
                const double out = s.b0 * y + z[0];
                z[0] = clean(s.b1 * y - s.a1 * out + z[1]);
                z[1] = clean(s.b2 * y - s.a2 * out);
                y = out;
            }
        }
    }
    c.previousInput = x;
    double out = y;
    // Profile 2 delays the output by one sample, so the first sample after reset is 0.
    if (lastOnly) {
        out = c.delayed;
        c.delayed = finiteOr(y, 0.0);
    }
    out *= gain;
    return std::isfinite(out) ? static_cast<float>(out) : 0.0f;
}

}  // namespace orvane
