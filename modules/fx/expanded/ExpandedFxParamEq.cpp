/*
 * Runs the slot's four-band parametric equalizer: each channel passes through its four peaking
 * sections in series, and every 32 frames each band is redesigned from three controls (frequency,
 * gain, Q) plus a band switch at controls 12..15. A bell design keeps its arguments, so an
 * unchanged band skips the trigonometry.
 */
#include "modules/fx/expanded/ExpandedFx.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/primitives/Flush.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

void ExpandedFxParamEq::Biquad::bell(float rate, float frequency, float gainDb, float q) noexcept
{
    // Exact comparison against the stored arguments; any change, however small, redesigns.
    if (valid && rate == designedRate && frequency == designedFrequency && gainDb == designedGain && q == designedQ)
        return;
    designedRate = rate;
    designedFrequency = frequency;
    designedGain = gainDb;
    designedQ = q;
    valid = true;

    const float f = std::isfinite(frequency) ? frequency : 10.0f;
    // Example: at rate 48000 a 30000 Hz request designs at 21600 Hz, w ≈ 2.83 rad.
    const float w = 2.0f * std::numbers::pi_v<float> * (f < 10.0f ? 10.0f : std::min(f, 0.45f * rate)) / rate;
    const float alpha = std::sin(w) / (2.0f * (std::isfinite(q) ? std::max(q, 0.2f) : 0.2f));
    const float cosW = std::cos(w);
    const auto design = [&](float g) noexcept {
        const float a = std::pow(10.0f, g / 40.0f);
        const float a0 = 1.0f + alpha / a;
        b0 = (1.0f + alpha * a) / a0;
        b1 = -2.0f * cosW / a0;
        // In a peaking design the a1 and b1 terms are both -2 cos w / a0.
        a1 = b1;
        b2 = (1.0f - alpha * a) / a0;
        a2 = (1.0f - alpha / a) / a0;
        return std::isfinite(b0) && std::isfinite(b1) && std::isfinite(b2) && std::isfinite(a2);
    };
    // At 0 dB a is 1, so the fallback design is a flat pass.
    if (!design(std::isfinite(gainDb) ? gainDb : 0.0f))
        design(0.0f);
}

float ExpandedFxParamEq::Biquad::process(float x) noexcept
{
    const float y = b0 * x + s1;
    // y is formed from the old s1 before s1 and s2 are updated; the update order matters.
    s1 = flushToZero(s2 + b1 * x - a1 * y);
    s2 = flushToZero(b2 * x - a2 * y);
    return fx_signal::limitSample(y);
}

void ExpandedFxParamEq::reset() noexcept
{
    for (auto& channel : equalizerBands)
        for (Biquad& band : channel)
            band.s1 = band.s2 = 0.0f;
}

void ExpandedFx::paramEq(float& left, float& right) noexcept
{
    auto& bands = paramEqState.equalizerBands;
    if (sampleCounter % 32 == 0) {
        // Mode k + 1 ("Bypass Band k") or a band switch below 0.5 flattens band k.
        const auto rate = static_cast<float>(sampleRate);
        for (int k = 0; k < 4; ++k) {
            const auto i = static_cast<std::size_t>(k);
            // For example, mode 2 flattens band 1, which uses controls 3..5 and switch 13.
            const bool off = parameters.mode == k + 1 || controls[12 + i] < 0.5f;
            const float frequency = controls[3 * i];
            const float gain = off ? 0.0f : controls[3 * i + 1];
            const float q = controls[3 * i + 2];
            bands[0][i].bell(rate, frequency, gain, q);
            bands[1][i].bell(rate, frequency, gain, q);
        }
    }
    for (auto& band : bands[0])
        left = band.process(left);
    for (auto& band : bands[1])
        right = band.process(right);
}

}  // namespace orvane
