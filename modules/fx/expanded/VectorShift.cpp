/*
 * Shifts the frequencies of a stereo signal. prepare picks a fixed coefficient row for two
 * all-pass chains whose outputs form a quadrature pair, and set maps the controls to a phase
 * increment, per-side multipliers, a sideband blend and diffusion. channel combines the pair with
 * a caller-given cosine and sine into the output sample and a limited feedback value, using the
 * row and rate chosen by prepare.
 */
#include "modules/fx/expanded/VectorShift.h"

#include <algorithm>
#include <cmath>

#include "dsp/filters/FilterMath.h"
#include "dsp/primitives/Flush.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

#include "modules/fx/expanded/VectorQuadratureData.inc"

namespace {

// Coefficients of the four diffusing all-passes of the feedback path.
constexpr float kDiffusion[4] = {0.17f, 0.30699998f, 0.444f, 0.581f};

using filtermath::finiteOr;

}  // namespace

void VectorShift::prepare(double sampleRate) noexcept
{
    const double r = std::isfinite(sampleRate) ? std::clamp(sampleRate, 8000.0, 384000.0) : 48000.0;
    rate_ = r;
    // The row nearest in log terms; a later row wins only when strictly nearer.
    std::size_t best = 0;
    double bestDistance = std::fabs(std::log(r / vectorQuadratureRates[0]));
    for (std::size_t i = 1; i < vectorQuadratureRates.size(); ++i) {
        const double distance = std::fabs(std::log(r / vectorQuadratureRates[i]));
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    coefficients_ = vectorQuadratureCoefficients[best];
    reset();
}

void VectorShift::reset() noexcept
{
    channels_ = {};
    phase_ = 0.0;
}

void VectorShift::set(const std::array<float, kControlCount>& controls) noexcept
{
    // The increment is control 0 times control 1 over 100, divided by the rate: 50 and 100 at 48
    // kHz give 50 / 48000 ≈ 0.00104. A non-finite product gives 0.
    const double increment = finiteOr(controls[0], 0.0) / 100.0 * finiteOr(controls[1], 100.0) / rate_;
    increment_ = std::isfinite(increment) ? increment : 0.0;
    const double d = std::clamp(finiteOr(controls[3], 0.0) / 100.0, -1.0, 1.0);
    const double w = std::clamp(finiteOr(controls[2], 100.0) / 100.0, 0.0, 1.0);
    // With d = 0 and w = 1 the multipliers are 1 and -1, so left outputs i c - q s and right
    // outputs i c + q s. d = 1 gives -1 on both sides, and d = -1 gives 1 on both.
    multipliers_ = {static_cast<float>((1.0 - std::fabs(d)) * w - d),
                    static_cast<float>(-(1.0 - std::fabs(d)) * w - d)};
    feedback_ = static_cast<float>(std::clamp(finiteOr(controls[4], 0.0) / 100.0, 0.0, 1.0));
    // Control 6 maps from -100..100 to 0..1 around 0.5; a value of 0 blends both sidebands
    // equally.
    balance_ = static_cast<float>(std::clamp(finiteOr(controls[6], 0.0) * 0.005 + 0.5, 0.0, 1.0));
    blur_ = static_cast<float>(std::clamp(finiteOr(controls[7], 0.0) / 100.0, 0.0, 1.0));
    monoInput_ = controls[8] >= 0.5f;
    swapSides_ = controls[9] >= 0.5f;
}

float VectorShift::channel(int ch, float v, double c, double s, float& fed) noexcept
{
    Channel& state = channels_[static_cast<std::size_t>(ch)];
    // Six sections y[n] = x[n-2] + a (y[n-2] - x[n]) in series; outputs of magnitude
    // 1e-25 or less are stored as 0.
    const auto chain = [](std::array<Section, kSections>& sections, const double* a, double x) noexcept {
        for (std::size_t k = 0; k < kSections; ++k) {
            Section& z = sections[k];
            double y = z.x2 + a[k] * (z.y2 - x);
            if (std::fabs(y) <= 1e-25)
                y = 0.0;
            z.x2 = z.x1;
            z.x1 = x;
            z.y2 = z.y1;
            z.y1 = y;
            x = y;
        }
        return x;
    };
    const double q = chain(state.a, coefficients_.data(), v);
    const double branchB = chain(state.b, coefficients_.data() + kSections, v);
    // Branch B is used one sample late: i is its output from the previous call, while q is the
    // current output of branch A.
    const double i = state.delayedB;
    state.delayedB = branchB;

    const double ic = i * c;
    const double qs = q * s;
    const float out = flushToZero(static_cast<float>(ic - multipliers_[static_cast<std::size_t>(ch)] * qs));

    // Feedback: the two sidebands blended by BALANCE, then four all-passes blended in
    // by BLUR, each feeding the next.
    float u = static_cast<float>((ic - qs) * (1.0 - balance_) + (ic + qs) * balance_);
    for (std::size_t k = 0; k < 4; ++k) {
        const float g = kDiffusion[k];
        float& z = state.diffusion[k];
        const float y = z - g * u;
        z = flushToZero(u + g * y);
        // With blur 0 the diffusers are bypassed, though each still updates its state; with blur 1
        // each one's all-pass output feeds the next.
        u = blur_ * y + (1.0f - blur_) * u;
    }
    fed = fx_signal::limitState(u);
    return out;
}

}  // namespace orvane
