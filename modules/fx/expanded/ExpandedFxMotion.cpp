// Motion (type 18): amplitude, pan, pitch and filter modulation, ring modulation and
// single-sideband frequency shifting, all driven by the slot's two phases: `lfoPhase`
// is the modulation LFO (the rotor's horn in "Rotary"), `secondLfoPhase` the rotor's
// drum, the ring carrier or the shifter's carrier.
// Modes: 0 "Tremolo", 1 "Harmonic Tremolo" (lows and highs in opposite phase),
// 2 "Auto Pan", 3 "Vibrato" (a swept read 8 ms back), 4 "Rotary" (horn and drum
// through a crossover, a smoothed rotor and a drive), 5 "Auto Wah" (an envelope-swept
// band-pass), 6 "Ring Mod", 7 "Frequency Shifter" (a 63-tap Hilbert pair).

#include "modules/fx/expanded/ExpandedFxMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/primitives/OnePole.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

using fx_signal::limitSample;
using fx_signal::limitState;

namespace {

using enum ExpandedFxMotion::Control;
using enum ExpandedFxMotion::Mode;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The low rotor (drum) turns at 0.731 of the horn's rate.
constexpr double kDrumRatio = 0.731;

// The wah's band-pass never tunes below 40 Hz.
constexpr float kLowestWahHz = 40.0f;

// SHAPE rounded half away from zero, limited while still a float.
int shapeOf(float shape) noexcept
{
    if (!(shape >= 0.0f))
        return 0;  // also NaN: the sine
    return static_cast<int>(std::round(std::min(shape, 3.0f)));
}

}  // namespace

void ExpandedFxMotion::prepare(double sampleRate) noexcept
{
    rotarySmoothing = static_cast<float>(onePoleTimeConstant(0.65, sampleRate));
    constexpr float kPi = std::numbers::pi_v<float>;
    for (int i = 0; i < kHilbertTaps; ++i) {
        HilbertTap tap;
        if (i % 2 == 0) {
            tap.coefficient = 2.0f / (kPi * static_cast<float>(i - kHilbertCentre));
            tap.window = 0.54f - 0.46f * std::cos(2.0f * kPi * static_cast<float>(i) / 62.0f);
        }
        hilbertKernel[static_cast<std::size_t>(i)] = tap;
        hilbertTaps[static_cast<std::size_t>(i)] = tap.coefficient * tap.window;
    }
}

void ExpandedFx::motion(float& left, float& right) noexcept
{
    ExpandedFxMotion& s = motionState;
    const double fs = sampleRate;
    const int mode = parameters.mode;

    const float rate = controls[kRate];
    const float depth = controls[kDepth] * 0.01f;
    const float frequency = controls[kFrequency];
    const int shape = shapeOf(controls[kShape]);
    const double stereo = static_cast<double>(controls[kStereo]) / 360.0;
    const float driveShift = controls[kDriveShift];

    if (mode == kRotary)
        s.rotarySpeed += (static_cast<double>(rate) - s.rotarySpeed) * static_cast<double>(s.rotarySmoothing);

    // The shifter's carrier, shared by both channels.
    float carrierCos = 1.0f;
    float carrierSin = 0.0f;
    std::size_t ringIndex = 0;
    if (mode == kFrequencyShifter) {
        const double angle = kTwoPi * secondLfoPhase;
        carrierCos = static_cast<float>(std::cos(angle));
        carrierSin = static_cast<float>(std::sin(angle));
        ringIndex = static_cast<std::size_t>(sampleCounter % ExpandedFxMotion::kHilbertTaps);
    }

    const double framesPerMs = fs / 1000.0;
    float* io[2] = {&left, &right};
    for (std::size_t c = 0; c < 2; ++c) {
        const int historyRow = static_cast<int>(c);
        auto& filters = channelFilters[c];
        const double offset = static_cast<double>(c) * stereo;
        const float l = lfo(lfoPhase + offset, shape);
        const float x = *io[c];
        float y = x;
        switch (mode) {
        case kTremolo: y = x * (1.0f - depth * (0.5f + 0.5f * l)); break;
        case kHarmonicTremolo: {
            // Lows and highs swell in opposite phase around the crossover.
            const float low = lowpass(x, frequency, filters[0]);
            y = low * (1.0f - depth * (0.5f + 0.5f * l)) + (x - low) * (1.0f - depth * (0.5f - 0.5f * l));
            break;
        }
        case kAutoPan: {
            const float w = lfo(lfoPhase, shape);
            y = c == 0 ? x * (1.0f - depth * w) : x * (1.0f + depth * w);
            break;
        }
        case kVibrato: y = read(historyRow, (8.0 + 6.0 * static_cast<double>(depth * l)) * framesPerMs); break;
        case kRotary: {
            // The drum (low band, a Doppler of 0.7 ms) and the horn (high band, 1.5 ms)
            // each read the history at their own swept time.
            const auto h = static_cast<float>(std::sin(kTwoPi * fx_signal::wrapPhase(secondLfoPhase + offset)));
            const float drum = read(historyRow, (6.0 + 0.7 * static_cast<double>(depth * h)) * framesPerMs);
            const float drumLow = lowpass(drum, frequency, filters[0]);
            const float horn = read(historyRow, (3.0 + 1.5 * static_cast<double>(depth * l)) * framesPerMs);
            const float hornLow = lowpass(horn, frequency, filters[1]);
            const float drive = 1.0f + 0.03f * driveShift;
            const float mixed =
                drumLow * (1.0f - 0.12f * depth * (h + 1.0f)) + (horn - hornLow) * (1.0f - 0.32f * depth * (l + 1.0f));
            y = std::tanh(drive * mixed) / drive;
            y = lowpass(y, static_cast<float>(std::min(0.45 * fs, 10000.0)), filters[3]);
            float& stored = history[c][static_cast<std::size_t>(writeIndex)];
            stored = limitSample(stored + controls[kFeedback] * y * 0.0045f);
            break;
        }
        case kAutoWah: {
            const float f = frequency * std::exp2(6.0f * depth * inputEnvelope);
            const float g =
                f < kLowestWahHz
                    ? static_cast<float>(std::tan(std::numbers::pi * kLowestWahHz / fs))
                    : static_cast<float>(std::tan(std::numbers::pi * std::min(static_cast<double>(f), 0.4 * fs) / fs));
            const float k = 0.3f + 0.7f * (1.0f - depth);
            // Band-pass output of a trapezoidal state-variable filter.
            float& s1 = filters[1];
            float& s2 = filters[2];
            const float bp = (s1 + g * (x - s2)) / (1.0f + g * (k + g));
            s1 = limitState(2.0f * bp - s1);
            s2 = limitState(2.0f * (s2 + g * bp) - s2);
            y = bp;
            break;
        }
        case kRingMod: {
            const auto carrier = static_cast<float>(std::sin(kTwoPi * secondLfoPhase + kTwoPi * offset));
            y = x * (1.0f - depth) + depth * x * carrier;
            break;
        }
        case kFrequencyShifter: {
            auto& ring = s.hilbertRing[c];
            ring[ringIndex] = x;
            ring[ringIndex + ExpandedFxMotion::kHilbertTaps] = x;
            // ring[ringIndex + 63 - i] is the sample written i frames ago.
            const float* past = ring.data() + ringIndex + ExpandedFxMotion::kHilbertTaps;
            float quadrature = 0.0f;
            for (std::size_t i = 0; i < ExpandedFxMotion::kHilbertTaps; i += 2)
                quadrature += s.hilbertTaps[i] * *(past - i);
            const float inPhase = *(past - ExpandedFxMotion::kHilbertCentre);
            const float shifted = inPhase * carrierCos - quadrature * carrierSin;
            y = x * (1.0f - depth) + depth * shifted;
            break;
        }
        default: break;
        }
        *io[c] = y;
    }

    const double lfoRate = mode == kRotary ? s.rotarySpeed : static_cast<double>(rate);
    lfoPhase = fx_signal::wrapPhase(lfoPhase + lfoRate / fs);

    const double carrierHz = std::min(static_cast<double>(frequency), 0.4 * fs);
    double secondRate = carrierHz;
    if (mode == kFrequencyShifter) {
        // DRIVE / SHIFT picks the direction (under 50 down, else up) or, with the
        // blend switch, sweeps from +FREQUENCY at 0 through 0 to -FREQUENCY at 100.
        if (parameters.shiftBlend)
            secondRate = carrierHz * (50.0 - static_cast<double>(driveShift)) * 0.02;
        else
            secondRate = driveShift < 50.0f ? -carrierHz : carrierHz;
    } else if (mode == kRotary) {
        secondRate = kDrumRatio * s.rotarySpeed;
    }
    secondLfoPhase = fx_signal::wrapPhase(secondLfoPhase + secondRate / fs);
}

}  // namespace orvane
