/*
 * Runs the pure analog ladder. setParameters maps cutoff and resonance to the loop feedback, the
 * stage coefficient g and three blend amounts, and marks the drive curves stale. process rebuilds
 * those curves when drive or the parameters change, runs step twice per input sample, and shapes
 * the result with input gain, bias, make-up gain and a DC blocker. step solves the node and stage
 * equations implicitly with at most two Newton passes. prepare must come first: it sets the rate
 * and DC coefficient and invalidates every key.
 */
#include "dsp/filters/PureAnalogFilter.h"

#include "dsp/filters/FilterMath.h"
#include "dsp/filters/RationalSaturator.h"

#include <array>
#include <cmath>

namespace orvane {
namespace {

using namespace filtermath;
using rational::saturate;

// Feedback curves over q = 127 x resonance.
constexpr std::array<double, 9> kResonanceKnots{0, 24, 48, 72, 88, 96, 104, 112, 127};
// Low-cutoff feedback curve; kLowExtra adds to it only at low cutoffs, and kHighCurve takes over
// as the cutoff rises.
constexpr std::array<double, 9> kLowCurve{
    0, 0.9554700255393982, 1.9243700504302979, 2.9103200435638428, 3.6142098903656006, 3.88, 4.12, 4.5, 5.05};
constexpr std::array<double, 9> kLowExtra{0, 0, 0, 0, 0, 0.07, 0.06, 0, 0};
constexpr std::array<double, 9> kHighCurve{
    0, 0.9554700255393982, 1.9243700504302979, 2.9103200435638428, 3.3, 3.5, 3.7, 3.93, 5.0};

// Drive curves over e = 127 x d.
constexpr std::array<double, 5> kDriveKnots{0, 32, 64, 96, 127};
// Input gain, bias and make-up curves over the drive knots; updateDriveCurves reads all three at
// the same segment and weight.
constexpr std::array<double, 5> kGainCurve{2.20105764, 11.27229209, 18.32464729, 24.1130747, 30.74241775};
constexpr std::array<double, 5> kBiasCurve{0, 0.06903063, 0.27285795, 0.16754056, 0.11138958};
constexpr std::array<double, 5> kMakeUpCurve{0.74463136, 0.45713796, 0.64707902, 0.79555058, 0.83659323};

// Segment and linear weight of x among the knots (the last segment beyond them).
template <std::size_t N>
std::pair<std::size_t, double> segment(const std::array<double, N>& knots, double x) noexcept
{
    std::size_t i = 0;
    // The loop stops at the last segment, so x beyond the last knot stays in segment N-2 with its
    // weight clamped to 1, and x below the first knot gets weight 0.
    while (i + 2 < N && x > knots[i + 1])
        ++i;
    return {i, limit((x - knots[i]) / (knots[i + 1] - knots[i]), 0.0, 1.0)};
}

template <std::size_t N>
double curve(const std::array<double, N>& values, std::pair<std::size_t, double> at) noexcept
{
    return lerp(values[at.first], values[at.first + 1], at.second);
}

}  // namespace

void PureAnalogFilter::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 1.0);
    // One-pole DC-blocker coefficient for a corner of 3 Hz (6 pi / rate = 2 pi x 3 / rate).
    dcCoefficient = 1.0 - std::exp(-6.0 * kPi / rate);
    cutoffKey = -1.0f;
    resonanceKey = -1.0f;
    driveKey = -1.0f;
    // Negative keys and cutoff match no limited value, so the first setParameters, the first g and
    // the first drive curves are always computed.
    effectiveCutoff = -1.0;
    recompute = true;
    reset();
}

void PureAnalogFilter::reset() noexcept
{
    dcState = 0.0;
    previousInput = 0.0;
    node = 0.0;
    nodeBefore = 0.0;
    for (int j = 0; j < 4; ++j) {
        s[j] = 0.0;
        last[j] = 0.0;
        beforeLast[j] = 0.0;
    }
    newtonPasses = 0;
}

double PureAnalogFilter::feedbackFor(float cutoffHz, float resonance) noexcept
{
    const double c = finiteOr(cutoffHz, 1000.0);
    const auto at = segment(kResonanceKnots, 127.0 * limit(finiteOr(resonance, 0.0), 0.0, 1.0));
    // w is 1 up to 400 Hz and falls to 0 at 400 x 2^2.7 (about 2600 Hz), fading kLowExtra out.
    const double w = 1.0 - limit(std::log2(std::max(c, 400.0) / 400.0) / 2.7, 0.0, 1.0);
    const double low = curve(kLowCurve, at) + w * curve(kLowExtra, at);
    const double high = curve(kHighCurve, at);
    // The high curve blends in linearly from 1500 to 14000 Hz; at resonance 1 and 1000 Hz, q = 127
    // lands on the last segment at weight 1, so fb = 5.05.
    return low + limit((c - 1500.0) / 12500.0, 0.0, 1.0) * (high - low);
}

void PureAnalogFilter::setParameters(float cutoffHz, float resonance) noexcept
{
    const float c = static_cast<float>(limit(finiteOr(cutoffHz, 1000.0), 10.0, 0.4 * rate));
    // Non-finite or non-positive resonance counts as 0.
    const float r = std::isfinite(resonance) && resonance > 0.0f ? std::min(resonance, 1.0f) : 0.0f;
    if (c == cutoffKey && r == resonanceKey)
        return;
    cutoffKey = c;
    resonanceKey = r;
    fb = feedbackFor(c, r);
    // The drive curves depend on fb and the amounts below, so process must rebuild them even when
    // drive is unchanged.
    recompute = true;
    const double cd = c;
    // highAmount rises from 0 at fb 4 to 1 at fb 5.05, the largest curve value; lowCutoffAmount is
    // 1 up to 1200 Hz and 0 at 14000 Hz; lowFeedbackAmount is 1 up to fb 2.6 and 0 from fb 4.
    highAmount = limit((fb - 4.0) / 1.05, 0.0, 1.0);
    lowCutoffAmount = limit(std::log(14000.0 / std::max(cd, 1200.0)) / 2.4567357728, 0.0, 1.0);
    lowFeedbackAmount = limit((4.0 - fb) / 1.4, 0.0, 1.0);
    const double F = std::max(fb - 4.0, 0.0);
    // Lowered by 0.15% per resonance step above q = 96 (4.65% at resonance 1) and raised by at
    // most about 2% as the feedback passes 4.
    const double fe =
        cd * (1.0 - 0.0015 * std::max(127.0 * static_cast<double>(r) - 96.0, 0.0)) * (1.0 + 0.03 * F / (1.0 + 0.5 * F));
    if (fe != effectiveCutoff) {
        effectiveCutoff = fe;
        // Warped at twice the sample rate, because step runs twice per input sample.
        g = std::tan(kPi * fe / (2.0 * rate));
    }
}

void PureAnalogFilter::updateDriveCurves(float drive) noexcept
{
    const double H = highAmount;
    // d is 0 at drive 1 and reaches 1 at drive 2^3.986 (about 15.85), so drives above that, up to
    // the limit of 32, change nothing.
    const double d = limit(std::log2(static_cast<double>(drive)) / 3.9863137139, 0.0, 1.0);
    const auto at = segment(kDriveKnots, 127.0 * d);
    // m scales the input gain with highAmount, and the make-up gain divides by it to hold the
    // level.
    const double m = 1.0 + H * (0.0069751 - 0.4200222 * d);
    gainIn = curve(kGainCurve, at) * m;
    biasValue = curve(kBiasCurve, at) + 0.60881522 * d * H;
    const double v = limit((fb - 3.88) / 0.12, 0.0, 1.0);
    const double smooth = v * v * (3.0 - 2.0 * v);
    // boost1 in dB is a Gaussian in fb centred on 3.7, active only above fb 3.88 through the
    // smoothstep (full from 4.0), and shrinking with drive as (1 - d)^2.
    const double boost1 = (1.0 - d) * (1.0 - d)
                          * std::max(6.59184848 * std::exp(-std::pow((fb - 3.7) / 0.70676695, 2.0)) - 0.2238, 0.0)
                          * smooth;
    const double boost2 = (0.84637384 * d + 1.11752641 * lowCutoffAmount) * lowFeedbackAmount;
    makeUp = curve(kMakeUpCurve, at) * 0.8821730914942011 * (1.0 + H * (0.57449202 - 0.9453953 * d)) / m
             * std::pow(10.0, boost1 / 20.0) * std::pow(10.0, boost2 / 20.0);
    // P(bias) is subtracted in process, so a zero ladder output gives zero before the DC blocker.
    biasSaturated = saturate(biasValue);
}

float PureAnalogFilter::process(float input, float drive) noexcept
{
    const double x = limit(finiteOr(input, 0.0), -16.0, 16.0);
    const float dr = std::isfinite(drive) && drive >= 1.0f ? std::min(drive, 32.0f) : 1.0f;
    if (dr != driveKey || recompute) {
        driveKey = dr;
        recompute = false;
        updateDriveCurves(dr);
    }
    if (fb > 4.0 && std::abs(s[0]) + std::abs(s[3]) < 1e-20)
        s[0] = 0.001;  // a seed, so a silent loop above feedback 4 starts to oscillate
    (void)step((x + previousInput) / 2.0);
    // The discarded step just above, fed the mean of the previous and current inputs, is the
    // midpoint sample of the doubled rate; this second step at x gives the output.
    const double y = step(x);
    previousInput = x;
    const double z = saturate(y * gainIn + biasValue);
    const double u = (z - biasSaturated) * makeUp;
    // One-pole low-pass of u; subtracting it leaves the high-passed output.
    dcState = flushBelow(dcState + dcCoefficient * (u - dcState), 1e-20);
    const double out = u - dcState;
    return std::isfinite(out) ? static_cast<float>(out) : 0.0f;
}

double PureAnalogFilter::step(double x) noexcept
{
    using rational::slope;
    // The Newton start point: node and stages extrapolated linearly from the last two steps.
    double v = 2.0 * node - nodeBefore;
    double y[4];
    for (int j = 0; j < 4; ++j)
        y[j] = 2.0 * last[j] - beforeLast[j];
    int passes = 0;
    while (passes < 2) {
        ++passes;
        double q[4];
        double r[4];
        for (int j = 0; j < 4; ++j) {
            const double a = j == 0 ? v : y[j - 1];
            // Newton step for stage j's trapezoidal equation y = s + g (P(a) - P(y)): r is the
            // correction at the current input a, q the change of y per change of a.
            const double d = 1.0 + g * slope(y[j]);
            q[j] = g * slope(a) / d;
            r[j] = (s[j] + g * (saturate(a) - saturate(y[j])) - y[j]) / d;
        }
        const double z = 0.7 * x - fb * y[3];
        // R and the product of the q values are the fourth stage's correction and its sensitivity
        // to the node, so next solves v = P(0.7 x - fb y4) linearised in v, limited to P's range
        // of -1..1, and 0 when not finite.
        const double R = r[3] + q[3] * (r[2] + q[2] * (r[1] + q[1] * r[0]));
        const double pz = slope(z);
        const double next =
            limit(finiteOr(v + ((saturate(z) - v) - R * fb * pz) / (1.0 + q[0] * q[1] * q[2] * q[3] * fb * pz), 0.0),
                  -1.0, 1.0);
        double update = next - v;
        double largest = std::abs(update);
        v = next;
        for (int j = 0; j < 4; ++j) {
            // The node change passes down the chain, scaled by each stage's q.
            update = r[j] + q[j] * update;
            y[j] += update;
            largest = std::max(largest, std::abs(update));
        }
        // Stop once every change is below 0.02; a NaN change stops too, since the comparison
        // fails.
        if (!(largest >= 0.02))
            break;
    }
    newtonPasses = passes;
    nodeBefore = node;
    node = v;
    for (int j = 0; j < 4; ++j) {
        y[j] = finiteOr(y[j], 0.0);
        // Trapezoidal integrator state update (2 y - s), with tiny values flushed.
        s[j] = flushBelow(2.0 * y[j] - s[j], 1e-20);
        beforeLast[j] = last[j];
        last[j] = y[j];
    }
    return y[3];
}

}  // namespace orvane
