/*
 * Maps a response, slope and resonance to a Q and output level for one or two state-variable
 * sections in series. set limits its inputs and returns early when the limited values and the
 * response-and-slope selector are unchanged. Otherwise it interpolates the measured knots of
 * curves_ and configures both sections alike. process drives the input and runs the first section,
 * then the second only for the 24 dB slope, then applies the level.
 */
#include "dsp/filters/VectorStateFilter.h"

#include "dsp/filters/FilterMath.h"

#include <cmath>

namespace orvane {

using namespace filtermath;

// [set][knot at resonance 0, 0.3, 0.6, 0.9]; set = slope + 2 for high-pass + 4 for
// band-pass.
const VectorStateFilter::CurveKnot VectorStateFilter::curves_[6][4] = {
    {{0.501629f, -0.122581f}, {1.94925f, -6.99317f}, {4.2375f, -10.7804f}, {19.355f, -13.4096f}},
    {{0.500732f, -0.195993f}, {1.31012f, -7.05115f}, {1.81528f, -10.9047f}, {2.65892f, -13.7077f}},
    {{0.52106f, -0.174094f}, {2.03792f, -7.1571f}, {4.43077f, -10.9629f}, {20.2404f, -13.6046f}},
    {{0.526124f, -0.406923f}, {1.38743f, -7.43525f}, {1.92022f, -11.3006f}, {2.79686f, -14.0533f}},
    {{0.513316f, -0.131876f}, {1.99641f, -7.07565f}, {4.34095f, -10.8764f}, {19.8315f, -13.5146f}},
    {{0.512723f, -0.212321f}, {1.3535f, -7.25369f}, {1.87433f, -11.1207f}, {2.72413f, -13.8634f}},
};

void VectorStateFilter::prepare(double sampleRate) noexcept
{
    rate = rateAtLeast(sampleRate, 8000.0);
    first.prepare(rate);
    second.prepare(rate);
    key.invalidate();
    reset();
}

void VectorStateFilter::reset() noexcept
{
    first.reset();
    second.reset();
    drive.reset();
}

void VectorStateFilter::set(FilterMode response, bool slope24, float cutoff, float r) noexcept
{
    // The selector 2 x response + slope keeps each response and slope pair distinct in the key.
    if (!key.update(rate, 2 * static_cast<int>(response) + (slope24 ? 1 : 0), cutoff, r, 1.0))
        return;
    slope = slope24;

    const double d = slope24 ? 2.0 : 1.0;
    // Plain resonance-to-Q mapping; for the 24 dB slope the resonance is halved before the root,
    // so each of the two sections gets a lower Q, while r = 0 gives 0.5 either way.
    const auto plainQ = [d](double v) { return 0.5 / (1.0 - std::pow(std::min(v, 0.995) / d, 0.25)); };
    const int set =
        (slope24 ? 1 : 0) + (response == FilterMode::HighPass ? 2 : 0) + (response == FilterMode::BandPass ? 4 : 0);
    const double rd = static_cast<double>(r);
    // r = 0.45 gives 45 / 30 = 1.5, so n = 1 and t = 0.5; above 0.9, n stays 2 and t 1.
    const int n = std::min(static_cast<int>(100.0 * rd / 30.0), 2);
    const double t = limit((100.0 * rd - 30.0 * n) / 30.0, 0.0, 1.0);
    const CurveKnot& k0 = curves_[set][n];
    const CurveKnot& k1 = curves_[set][n + 1];
    const double r0 = 0.3 * n;
    const double r1 = 0.3 * n + 0.3;
    const double l0 = std::log(static_cast<double>(k0.q) / plainQ(r0));
    const double l1 = std::log(static_cast<double>(k1.q) / plainQ(r1));
    // Interpolating log(measured / plain) puts Q exactly on the knot's measured Q at each knot: t
    // = 0 gives plainQ(r0) x k0.q / plainQ(r0). Above 0.9 the knot-3 ratio is held while plainQ
    // keeps rising, and the result is capped at 50.
    qValue = std::min(plainQ(rd) * std::exp(lerp(l0, l1, t)), 50.0);
    // Each knot's level is offset by 20 log10(1 + 4r) before interpolation and the offset at r is
    // removed afterwards, so at a knot the level is exactly its gainDb; at r = 0 both offsets are
    // 0 dB.
    const double gainDb = lerp(static_cast<double>(k0.gainDb) + 20.0 * std::log10(1.0 + 4.0 * r0),
                               static_cast<double>(k1.gainDb) + 20.0 * std::log10(1.0 + 4.0 * r1), t)
                          - 20.0 * std::log10(1.0 + 4.0 * rd);
    gain = std::pow(10.0, gainDb / 20.0);
    // Both sections always get the same mode, cutoff and Q; only process decides whether the
    // second one runs.
    for (StateVariableFilter* f : {&first, &second}) {
        f->setMode(response);
        f->setCutoffAndQ(cutoff, static_cast<float>(qValue));
    }
}

float VectorStateFilter::process(float x, float driveAmount) noexcept
{
    const double u = drive.apply(finiteOr(x, 0.0), driveAmount);
    float y = first.processSample(static_cast<float>(u));
    if (slope)
        y = second.processSample(y);
    return static_cast<float>(static_cast<double>(y) * gain);
}

}  // namespace orvane
