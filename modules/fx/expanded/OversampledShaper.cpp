/*
 * Runs one channel of a 4x oversampled waveshaper in double precision. up1 and up2 split each
 * sample into four sub-samples, shape shapes each one, and down1 then down2 fold them back into
 * one. Every chain call advances that chain's states, so the order of calls in process is part of
 * the filter.
 */
#include "modules/fx/expanded/OversampledShaper.h"

#include <algorithm>
#include <cmath>

#include "modules/fx/expanded/ReferenceFxShapes.h"

namespace orvane {

namespace {

// The half-band all-pass coefficients: chain A, then chain B.
constexpr std::array<double, 3> kChainA{0.04536216434896102, 0.33714968797907396, 0.7080641363635387};
constexpr std::array<double, 3> kChainB{0.1680874812345023, 0.5223778543083539, 0.8974455911727723};

// A stored state: tiny values become 0 (and anything non-finite is cleared).
double storedState(double s) noexcept { return std::fabs(s) >= 1e-25 && std::fabs(s) <= 1e30 ? s : 0.0; }

// Each coefficient gives one first-order all-pass section, and the sections run in series: y = c x
// + s, then the new s = x - c y. With c = 0 a section is a one-sample delay.
double allPassChain(const std::array<double, 3>& coefficients, std::array<double, 3>& states, double x) noexcept
{
    for (std::size_t i = 0; i < 3; ++i) {
        const double c = coefficients[i];
        const double y = c * x + states[i];
        states[i] = storedState(x - c * y);
        x = y;
    }
    return x;
}

}  // namespace

double OversampledShaper::HalfBand::chainA(double x) noexcept { return allPassChain(kChainA, a, x); }

double OversampledShaper::HalfBand::chainB(double x) noexcept { return allPassChain(kChainB, b, x); }

double OversampledShaper::DownStage::down(double p, double q) noexcept
{
    // heldB is read before it is replaced, so the B branch lags one pair behind A. Swapping these
    // two lines would drop that lag.
    const double y = 0.5 * (chainA(p) + heldB);
    heldB = chainB(q);
    return y;
}

void OversampledShaper::reset() noexcept
{
    // The casts give the list a single pointer type. Four stages of 6 states plus the two held
    // values make up the 26 doubles.
    for (HalfBand* stage : {&up1, &up2, static_cast<HalfBand*>(&down1), static_cast<HalfBand*>(&down2)}) {
        stage->a.fill(0.0);
        stage->b.fill(0.0);
    }
    down1.heldB = 0.0;
    down2.heldB = 0.0;
}

double OversampledShaper::shape(int curve, int formula, float drive, double x) noexcept
{
    if (curve < 0 || curve > 16)
        return x;
    const double d = drive;
    if (curve != 0)
        return referenceFxShape(curve, static_cast<float>(x), drive);
    switch (formula) {
    // At D = 1 and x = 1 this gives 0.5 / (0.01 + 0.6) = 0.8197. At D = 0 it is simply 0.5 x.
    case 0: return x * 0.5 / ((1.0 - 0.99 * d) + 0.6 * d * std::fabs(x));
    case 1: return std::tanh((0.515 + 1.585 * d * d) * x) * 0.97;
    default: {
        const double d2 = d * d, d4 = d2 * d2;
        // At D = 1 the slope is 2.5, so any |x| above 0.3333 reaches the limit.
        return std::clamp(x * (0.5 + 0.5 * d + 1.5 * d4 * d4), -0.8333333, 0.8333333);
    }
    }
}

float OversampledShaper::process(float x, int curve, int formula, float drive) noexcept
{
    const double u0 = up1.chainA(x);
    const double u1 = up1.chainB(x);
    const double s0 = up2.chainA(u0);
    const double s1 = up2.chainB(u0);
    const double s2 = up2.chainA(u1);
    const double s3 = up2.chainB(u1);
    const double d0 = down1.down(shape(curve, formula, drive, s0), shape(curve, formula, drive, s1));
    const double d1 = down1.down(shape(curve, formula, drive, s2), shape(curve, formula, drive, s3));
    return static_cast<float>(down2.down(d0, d1));
}

}  // namespace orvane
