#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

namespace {

enum Control : std::size_t
{
    Bits = 0,
    SampleRate,
    Wow,
    Noise,
    Crackle,
    Tone,
    Dropout
};
enum Mode : int
{
    Bitcrusher = 0,
    SampleReducer,
    Cassette,
    Vinyl,
    Vhs
};

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kWowHz = 0.45;
constexpr double kFlutterHz = 7.1;
constexpr double kDropoutHz = 0.37;

using fx_signal::wrapPhase;

}  // namespace

void ExpandedFx::lofi(float& left, float& right) noexcept
{
    ExpandedFxLoFi& s = loFiState;
    const int mode = parameters.mode;
    const auto c = [this](Control k) noexcept { return controls[k]; };

    // Vinyl crackle: a rare click of random height, decaying in every mode.
    if (mode == Vinyl && randomBipolar() > 0.9998f - 5e-6f * c(Crackle))
        s.clickLevel = 0.2f * randomBipolar();
    s.clickLevel *= 0.98f;
    const float click = mode == Vinyl ? s.clickLevel : 0.0f;

    // Sample and hold on a period of whole frames (at least 1: a SAMPLE RATE at or
    // above the slot's holds nothing), so the hold follows the frame counter.
    const auto period = static_cast<std::uint64_t>(std::max(1.0, std::floor(sampleRate / c(SampleRate))));
    const bool take = sampleCounter % period == 0;
    const float levels = std::exp2(std::round(c(Bits)) - 1.0f);

    // Tape: wow and flutter move the read 4 ms back by up to 2.5 + 0.5 ms; VHS drops
    // out near the top of a slow sine of the frame counter (in double, so that the
    // timing holds after hours).
    const double flutter = 0.2 * std::sin(kTwoPi * secondLfoPhase);
    const bool dropout = mode == Vhs
                         && std::sin(kTwoPi * kDropoutHz * static_cast<double>(sampleCounter) / sampleRate)
                                > 0.99 - 0.001 * static_cast<double>(c(Dropout));
    const float drive = mode == Vhs ? 1.6f : 1.2f;

    float* io[2] = {&left, &right};
    for (int ch = 0; ch < 2; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        float x = *io[i];
        if (mode == Bitcrusher || mode == SampleReducer) {
            if (take) {
                if (mode == Bitcrusher)
                    x = std::round(std::clamp(x, -1.0f, 1.0f) * levels) / levels;
                s.hold[i] = x;
            }
            x = s.hold[i];
        } else {
            const double wow = std::sin(kTwoPi * lfoPhase + (ch == 0 ? 0.0 : 0.08));
            const double delayMs = 4.0 + c(Wow) * 0.025 * (wow + flutter);
            const float e = read(ch, delayMs * sampleRate / 1000.0);
            x = 0.85f * std::tanh(drive * e);
            if (dropout)
                x *= 0.15f;
        }
        x += c(Noise) * 3e-4f * randomBipolar() + click;
        *io[i] = lowpass(x, c(Tone), channelFilters[i][0]);
    }

    lfoPhase = wrapPhase(lfoPhase + kWowHz / sampleRate);
    secondLfoPhase = wrapPhase(secondLfoPhase + kFlutterHz / sampleRate);
}

}  // namespace orvane
