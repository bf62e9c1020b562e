/*
 * Runs a stereo phaser: each channel's input plus a scaled copy of its own last output passes
 * through eight first-order all-pass sections in series, and set turns the frequency, spread and
 * feedback controls into shared coefficients and a loop gain. Call prepare before set, because the
 * coefficients are derived from the clamped rate.
 */
#include "modules/fx/expanded/VectorPhase.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/FilterMath.h"

namespace orvane {

namespace {

constexpr double kPi = 3.14159265358979323846;

using filtermath::finiteOr;

}  // namespace

void VectorPhase::prepare(double sampleRate) noexcept
{
    rate_ = std::isfinite(sampleRate) ? std::clamp(sampleRate, 8000.0, 384000.0) : 48000.0;
    reset();
}

void VectorPhase::reset() noexcept
{
    states_ = {};
    previous_ = {};
}

void VectorPhase::set(float frequencyHz, float spreadPercent, float feedbackPercent, bool invert) noexcept
{
    // The FREQUENCY scale bends slightly below linear and tops out near 10 kHz.
    const double f = finiteOr(frequencyHz, 800.0);
    const double bent =
        f < 20.0 ? 20.00232334090625
                 : std::min(std::pow(std::min(f, 20000.0), 0.9826847330365117) * 1.053363169881247, 10001.146);
    const double h = kPi * std::min(0.249 * rate_, bent);
    const double s = std::clamp(finiteOr(spreadPercent, 0.0) / 100.0, 0.0, 1.0);
    // These are the four pair factors around the centre. Spread 50 % gives 0.625, 0.75, 1.5 and
    // 2.5; spread 0 puts all eight stages on the centre.
    const double factors[4] = {1.0 - 0.75 * s, 1.0 - 0.5 * s, 1.0 + s, 1.0 + 3.0 * s};
    for (std::size_t i = 0; i < 4; ++i) {
        const double q = std::sin(h * factors[i] / rate_);
        // For a bent frequency of 1000 Hz at 48 kHz, q = sin(pi x 1000 / 48000) ≈ 0.0654 and c ≈
        // -0.769. Both stages of a pair share that coefficient.
        coefficients_[2 * i] = coefficients_[2 * i + 1] = (2.0 * q - 1.0) / (2.0 * q + 1.0);
    }
    feedback_ = std::clamp(finiteOr(feedbackPercent, 0.0) / 100.0, 0.0, 1.0) * 0.99;
    sign_ = invert ? -1.0 : 1.0;
}

void VectorPhase::process(float& left, float& right) noexcept
{
    float* io[2] = {&left, &right};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const double x = std::isfinite(*io[ch]) ? static_cast<double>(*io[ch]) : 0.0;
        double v = x + feedback_ * previous_[ch];
        for (std::size_t k = 0; k < kStages; ++k) {
            double& s = states_[ch][k];
            const double c = coefficients_[k];
            // This is a first-order all-pass: s carries x[n-1] - c y[n-1], so y = c x[n] + x[n-1]
            // - c y[n-1].
            const double y = c * v + s;
            s = v - c * y;
            s = filtermath::flushBelow(s, 1e-30);
            v = y;
        }
        if (!std::isfinite(v))
            v = 0.0;
        previous_[ch] = v;
        *io[ch] = static_cast<float>(sign_ * v);
    }
}

}  // namespace orvane
