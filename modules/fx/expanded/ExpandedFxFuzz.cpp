/*
 * Drives the slot's stereo frame through one of three distortion paths: a characteristic drive
 * circuit when fuzzCharacter is 1 or more, otherwise a two-band split fed either to the classic
 * curves (fuzzEngine 0) or to a sine or triangle folder. Every path passes its drive inputs
 * through the drive lambda, which can oversample four times by ramping from the inputs kept in
 * fuzzState.previous. The drive smoother advances on every call, whichever path runs. Channel
 * filter 3 is the tone low-pass in every path, filters 0 and 1 split the bands, and filter 2
 * follows the DC.
 */
#include "modules/fx/expanded/ExpandedFx.h"

#include <algorithm>
#include <cmath>

#include "modules/fx/expanded/CharacteristicDrive.h"

namespace orvane {

namespace {

enum Control : std::size_t
{
    Drive = 0,
    Tone,
    Bias,
    Sag,
    LowGain,
    HighGain,
    Crossover
};
enum Mode : int
{
    Fuzz = 0,
    HardClip,
    Rectifier,
    Multiband
};

// The tone low-pass is left out at the top of its range.
constexpr float kToneOpen = 19999.0f;

float decibels(float db) noexcept { return std::pow(10.0f, db / 20.0f); }

}  // namespace

void ExpandedFx::fuzz(float& left, float& right) noexcept
{
    ExpandedFxFuzz& s = fuzzState;
    const bool oversample = parameters.cubicReads;
    const float toneHz = controls[Tone];
    const float smoothedDrive = fuzzDriveSmoother.advance();
    float* io[2] = {&left, &right};

    // The curve of one channel's drive inputs (a, b) minus its value at rest, once or
    // four times on ramps from the previous frame's inputs through the oversampling
    // low-pass.
    const auto drive = [&](std::size_t c, float a, float b, const auto& curve) noexcept -> float {
        float y = 0.0f;
        if (oversample) {
            const float pa = s.previous[c][0];
            const float pb = s.previous[c][1];
            for (int k = 1; k <= 4; ++k) {
                const float t = 0.25f * static_cast<float>(k);
                y = s.oversamplers[c].process(curve(pa + t * (a - pa), pb + t * (b - pb)));
            }
        } else {
            y = curve(a, b);
        }
        // Stored on both branches, so switching oversampling on ramps from the real last inputs
        // rather than from stale ones.
        s.previous[c] = {a, b};
        return y;
    };

    // A characteristic drive circuit replaces everything else.
    if (parameters.fuzzCharacter >= 1) {
        // Values above 7 use circuit 7.
        const int circuit = std::min(parameters.fuzzCharacter, 7);
        const float u = modulationInputs[0];
        float d = smoothedDrive + 48.0f * (std::isfinite(u) ? u : 0.0f);
        // A NaN sum falls to 0 dB of drive; otherwise the modulated drive stays within 0..48.
        d = std::isfinite(d) ? std::clamp(d, 0.0f, 48.0f) : 0.0f;
        const float makeup = parameters.fuzzAutoLevel ? characteristicDriveMakeup(circuit, d) : 1.0f;
        const CharacteristicDrive transfer(d, circuit);
        for (std::size_t c = 0; c < 2; ++c) {
            float y = drive(c, *io[c], 0.0f, [&transfer](float x, float) noexcept { return transfer(x); });
            if (toneHz < kToneOpen)
                y = lowpass(y, toneHz, channelFilters[c][3]);
            *io[c] = makeup * y;
        }
        return;
    }

    // Two bands split at CROSSOVER, each with its gain.
    const float lowGain = decibels(controls[LowGain]);
    const float highGain = decibels(controls[HighGain]);
    const float crossover = controls[Crossover];
    const float bias = controls[Bias] * 0.003f;
    const float sag = 0.025f * inputEnvelope * controls[Sag];
    std::array<std::array<float, 2>, 2> bands{};
    for (std::size_t c = 0; c < 2; ++c) {
        const float x = *io[c];
        bands[c][0] = lowGain * lowpass(x, crossover, channelFilters[c][0]);
        // The high band is the input minus a second low-pass at the same crossover, so at unity
        // gains the two bands sum back to the input.
        bands[c][1] = highGain * (x - lowpass(x, crossover, channelFilters[c][1]));
    }

    if (parameters.fuzzEngine == 0) {
        // Supply sag lowers the drive as the input envelope rises.
        const float o = decibels(controls[Drive]) / (1.0f + sag);
        const int mode = parameters.mode;
        const auto curveOf = [mode](float f) noexcept -> float {
            switch (mode) {
            case HardClip: return std::clamp(f, -1.0f, 1.0f);
            case Rectifier: return 2.0f * std::fabs(std::tanh(f));
            default: return std::tanh(4.0f * f) * (0.65f + 0.35f * std::tanh(2.0f * std::fabs(f)));
            }
        };
        // Subtracting the curve's output at zero input keeps BIAS from leaving a constant offset
        // in silence; the multiband curve gives 0 at zero input, so its rest is 0.
        const float rest = mode == Multiband ? 0.0f : curveOf(bias);
        const auto curve = [&](float lo, float hi) noexcept -> float {
            if (mode == Multiband)
                return 0.65f * std::tanh(o * lo) + 0.35f * std::sin(o * hi);
            return curveOf((lo + hi) * o + bias) - rest;
        };
        // The DC follower sits at 12 Hz, or at 0.45 of the rate if that is lower; subtracting its
        // output removes the offset that the rectifier and bias leave.
        const float dcHz = static_cast<float>(std::min(0.45 * sampleRate, 12.0));
        for (std::size_t c = 0; c < 2; ++c) {
            const float y = drive(c, bands[c][0], bands[c][1], curve);
            const float z = lowpass(y, dcHz, channelFilters[c][2]);
            *io[c] = 0.75f * lowpass(y - z, toneHz, channelFilters[c][3]);
        }
        return;
    }

    // The sine (1) or triangle (2) folder: the sag takes dB off the drive.
    const float sagDb = 20.0f * std::log10(1.0f + sag);
    const float e = std::min(std::max(controls[Drive] - sagDb, 0.0f), 36.0f);
    const float g = decibels(e);
    // With no drive, e = 0 gives g = 1, t = 0.1 and level = 10, so a small input leaves at unity
    // (10 x sin(0.1 u) is about u); more drive folds sooner while level falls as g^-0.25.
    const float t = 0.1f * std::pow(g, 1.25f);
    const float level = 10.0f * std::pow(g, -0.25f);
    const bool triangle = parameters.fuzzEngine == 2;
    const auto fold = [&](float u) noexcept {
        const float v = std::sin(t * (bias + u));
        return level * (triangle ? std::asin(v) : v);
    };
    // As in the classic curves, the folder's output at zero input is removed, so bias adds no
    // offset.
    const float rest = fold(0.0f);
    const auto curve = [&](float lo, float hi) noexcept { return fold(lo + hi) - rest; };
    for (std::size_t c = 0; c < 2; ++c) {
        float y = drive(c, bands[c][0], bands[c][1], curve);
        if (toneHz < kToneOpen)
            y = lowpass(y, toneHz, channelFilters[c][3]);
        *io[c] = y;
    }
}

}  // namespace orvane
