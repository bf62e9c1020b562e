/*
 * Sets up and runs four one-pole stages inside one global feedback loop. set limits cutoff and
 * resonance and returns early when response, slope, cutoff and resonance all match the stored key.
 * Otherwise it interpolates feedback k and gain G from the resonance tables and derives the stage
 * coefficient H from a prewarped cutoff. setDirect writes the coefficients directly and
 * invalidates the key. process solves the loop in closed form, runs the stages, picks a tap per
 * response, then applies emphasis and gain, resetting on any non-finite value.
 */
#include "dsp/filters/TappedCascadeFilter.h"

#include "dsp/filters/FilterMath.h"

#include <array>
#include <cmath>

namespace orvane {
namespace {

using namespace filtermath;

// kKnots ascend, and each entry of kFeedback and kGain belongs to the knot at the same index and
// is interpolated linearly between neighbours; below 0.1587 feedback stays 0 and gain 1.176.
constexpr std::array<double, 11> kKnots{0.0, 0.1587, 0.19, 0.32, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
constexpr std::array<double, 11> kFeedback{0.0, 0.0, 0.116, 0.596, 0.854, 1.26, 1.79, 2.4, 3.01, 3.41, 3.85};
constexpr std::array<double, 11> kGain{1.176, 1.176, 1.304, 1.782, 2.026, 2.405, 2.808, 3.226, 3.577, 3.77, 3.95};

}  // namespace

void TappedCascadeFilter::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    // Limited values are never negative, so -1 can match no key and the next set recomputes.
    keyCutoff = -1.0;
    keyResonance = -1.0;
    reset();
}

void TappedCascadeFilter::reset() noexcept
{
    for (double& state : s)
        state = 0.0;
    previousTap = 0.0;
}

void TappedCascadeFilter::set(FilterMode newResponse, bool slope24, double cutoffHz, double resonance) noexcept
{
    const double fc = limit(finiteOr(cutoffHz, 1000.0), 20.0, 0.45 * rate);
    const double r = limit(finiteOr(resonance, 0.0), 0.0, 1.0);
    if (newResponse == keyResponse && slope24 == keySlope && fc == keyCutoff && r == keyResonance)
        return;
    keyResponse = newResponse;
    keySlope = slope24;
    keyCutoff = fc;
    keyResonance = r;
    response = newResponse;
    slope = slope24;

    // The first knot above r; at r = 1 none lies above, so the last segment is used.
    std::size_t i = 1;
    // Example: r = 0.45 stops at i = 5 (knot 0.5), t = 0.5, k = (0.854 + 1.26) / 2 = 1.057; r = 1
    // stops at i = 10 because i + 1 < 11 fails, giving t = 1 and k = 3.85.
    while (i + 1 < kKnots.size() && kKnots[i] <= r)
        ++i;
    const double t = limit((r - kKnots[i - 1]) / (kKnots[i] - kKnots[i - 1]), 0.0, 1.0);
    k = lerp(kFeedback[i - 1], kFeedback[i], t);
    const double G = lerp(kGain[i - 1], kGain[i], t);
    const double F = fc / rate;
    // The tan argument is capped at 0.47 pi so tw stays finite and H = tw / (1 + tw) stays below
    // 1.
    const double tw = std::tan(kPi * std::min(F * (1.0 + 1.8 * F * F + 0.018 * k / (k + 1.0)), 0.47));
    H = tw / (1.0 + tw);
    // Unrolling the stages gives y3 = T(H^3 s0 + H^2 s1 + H s2 + s3) + H^4 e, so dividing by 1 + k
    // H^4 makes e = in - k y3 hold exactly in process.
    normaliser = 1.0 / (1.0 + k * H * H * H * H);
    const bool steepLow = response == FilterMode::LowPass && slope;
    u = steepLow ? 0.9 : 0.25;
    if (response == FilterMode::BandPass)
        gain = G * (0.674 - 0.08 * r * r - 0.012 * std::min(fc / 1000.0, 3.0));
    else if (steepLow)
        gain = G * (1.063 - 0.14 * r * r);
    else
        gain = G;
}

void TappedCascadeFilter::setDirect(const Direct& direct) noexcept
{
    // set never writes useFirstTap, so the first-tap form chosen here stays in force after later
    // set calls.
    useFirstTap = direct.firstTap;
    response = direct.response;
    H = finiteOr(direct.stageCoefficient, 0.0);
    k = finiteOr(direct.feedback, 0.0);
    normaliser = finiteOr(direct.normaliser, 1.0);
    gain = finiteOr(direct.outputGain, 1.0);
    u = finiteOr(direct.emphasis, 0.0);
    // A later set() recomputes everything.
    keyCutoff = -1.0;
}

float TappedCascadeFilter::process(float x) noexcept
{
    const double in = finiteOr(x, 0.0);
    const double T = 1.0 - H;
    const double e = normaliser * (in - k * T * (H * (H * (H * s[0] + s[1]) + s[2]) + s[3]));
    double y[4];
    double stageIn = e;
    for (int j = 0; j < 4; ++j) {
        y[j] = s[j] + H * (stageIn - s[j]);
        s[j] = zeroBelow(2.0 * y[j] - s[j], 1e-30);
        stageIn = y[j];
    }
    double tap;
    if (useFirstTap) {
        tap = response == FilterMode::HighPass ? e - y[0] : y[0];
    } else {
        // With L one stage's low-pass, y0 = L e and y1 = L^2 e: high-pass is (1 - L)^2, notch 1 -
        // 2L + 2L^2, peak 1 - 4L + 4L^2, and band-pass L(1 - L) or, when steep, L^2(1 - L)^2.
        switch (response) {
        case FilterMode::HighPass: tap = e - 2.0 * y[0] + y[1]; break;
        case FilterMode::BandPass: tap = slope ? y[1] - 2.0 * y[2] + y[3] : y[0] - y[1]; break;
        case FilterMode::Notch: tap = e - 2.0 * y[0] + 2.0 * y[1]; break;
        case FilterMode::Peak: tap = e - 4.0 * y[0] + 4.0 * y[1]; break;
        default: tap = slope ? y[3] : y[1]; break;
        }
    }
    // previousTap is saved only after use, so u weights the difference from the last sample's tap.
    const double out = (tap + u * (tap - previousTap)) * gain;
    previousTap = tap;
    // reset also clears previousTap, so the sample after a blow-up starts from silence.
    if (!std::isfinite(out) || !std::isfinite(s[0]) || !std::isfinite(s[1]) || !std::isfinite(s[2])
        || !std::isfinite(s[3])) {
        reset();
        return 0.0f;
    }
    return static_cast<float>(out);
}

}  // namespace orvane
