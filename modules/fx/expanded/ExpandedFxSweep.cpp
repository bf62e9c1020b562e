// Sweep (type 24) and Comb (type 25).
//
// The phaser runs 2 to 16 first-order all-pass stages per channel, spread in octaves
// around a swept centre, with envelope and slow motion modulation and a driven,
// band-limited feedback path; the output is the mean of the dry and phased signal.
// Modes: 0..4 "2 Stages" .. "16 Stages". Stage coefficients are worked out every 16
// frames and ramp linearly in between.
//
// The flanger reads a swept delay out of the slot's input history, drives it and
// mixes it with a reference: the dry input ("Classic", "Negative" with the swept
// sample inverted) or the history 10 ms back ("Through Zero", where the swept time
// crosses the reference). A band-limited share of the swept sample is fed back into
// the history. Both finish with a mid/side width.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/ExpandedFxSweep.h"

namespace orvane {

using fx_signal::limitSample;
using fx_signal::limitState;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kStageCounts[5] = {2, 4, 8, 12, 16};

// Tone and low-cut coefficients and the drive gain of the feedback path.
void updateColour(fx_signal::ColourStage& colour, double fs, float toneHz, float lowCutHz, float driveDb) noexcept
{
    colour.toneCoefficient =
        static_cast<float>(1.0 - std::exp(-kTwoPi * std::min(0.45 * fs, static_cast<double>(toneHz)) / fs));
    colour.lowCutCoefficient = static_cast<float>(1.0 - std::exp(-kTwoPi * static_cast<double>(lowCutHz) / fs));
    colour.driveGain = static_cast<float>(std::pow(10.0, static_cast<double>(driveDb) / 20.0));
}

// The band-limited feedback signal: the tone low-pass of x minus its own low-pass at
// the low cut.
float feedbackBand(fx_signal::ColourStage& colour, std::size_t channel, float x) noexcept
{
    float& tone = colour.toneLowpass[channel][0];
    tone = limitState(tone + colour.toneCoefficient * (x - tone));
    float& low = colour.lowCutState[channel];
    low = limitState(low + colour.lowCutCoefficient * (tone - low));
    return tone - low;
}

}  // namespace

void ExpandedFx::phaser(float& left, float& right) noexcept
{
    ExpandedFxSweep& s = sweepState;
    const double fs = sampleRate;

    const float rate = controls[0];      // Hz
    const float depth = controls[1];     // %
    const float center = controls[2];    // Hz
    const float feedback = controls[3];  // %
    const float stereo = controls[4];    // degrees
    const int shape = static_cast<int>(std::trunc(controls[5]));
    const float output = controls[6];       // dB
    const float spread = detail[0];         // octaves
    const float envelopeDepth = detail[4];  // %
    const float depthMotion = detail[5];    // %
    const float rateMotion = detail[6];     // %
    const float motionRate = detail[7];     // Hz

    const int stages = kStageCounts[std::clamp(parameters.mode, 0, 4)];
    const double motion = std::sin(kTwoPi * secondLfoPhase);

    if (sampleCounter % 16 == 0) {
        updateColour(s.colour, fs, detail[1], detail[2], detail[3]);
        const double b = 1.0 + static_cast<double>(depthMotion) * 0.005 * motion;
        const double envelopeOctaves =
            static_cast<double>(envelopeDepth) * std::clamp(12.0 * static_cast<double>(inputEnvelope), 0.0, 1.0) * 0.02;
        const double span = stages < 3 ? 1.0 : static_cast<double>(stages - 1);
        const double highest = 0.4 * fs;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const double k = lfo(lfoPhase + static_cast<double>(ch) * stereo / 360.0, shape);
            const double sweep = std::exp2(k * depth * 0.025 * b + envelopeOctaves);
            for (int i = 0; i < stages; ++i) {
                double fc = center * sweep * std::exp2((i / span - 0.5) * spread);
                fc = fc < 20.0 ? 20.0 : std::min(fc, highest);  // a NaN stays NaN and is caught below
                const double t = std::tan(std::numbers::pi * fc / fs);
                float target = static_cast<float>((t - 1.0) / (t + 1.0));
                if (!std::isfinite(target))
                    target = 0.0f;
                const auto si = static_cast<std::size_t>(i);
                if (sampleCounter != 0) {
                    s.phaserSteps[ch][si] = (target - s.phaserCoefficients[ch][si]) / 16.0f;
                } else {
                    s.phaserCoefficients[ch][si] = target;
                    s.phaserSteps[ch][si] = 0.0f;
                }
            }
        }
    }

    const float outputGain = fx_signal::decibelsToGain(output);
    float* samples[2] = {&left, &right};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const float x = *samples[ch];
        float v = x + s.phaserFeedback[ch] * feedback * 0.01f;
        auto& states = s.phaserStates[ch];
        auto& coefficients = s.phaserCoefficients[ch];
        const auto& steps = s.phaserSteps[ch];
        for (std::size_t i = 0; i < static_cast<std::size_t>(stages); ++i) {
            coefficients[i] += steps[i];
            const float a = coefficients[i];
            const float y = a * v + states[i];
            states[i] = limitState(v - a * y);
            v = y;
        }
        v = fx_signal::driveSample(v, s.colour.driveHistory[ch], s.colour.driveGain, false);
        s.phaserFeedback[ch] = limitState(feedbackBand(s.colour, ch, v));
        *samples[ch] = (x + v) / 2.0f * outputGain;
    }

    lfoPhase = fx_signal::wrapPhase(lfoPhase + rate * (1.0 + rateMotion * 0.005 * motion) / fs);
    secondLfoPhase = fx_signal::wrapPhase(secondLfoPhase + motionRate / fs);
}

void ExpandedFx::flanger(float& left, float& right) noexcept
{
    ExpandedFxSweep& s = sweepState;
    const double fs = sampleRate;
    const int mode = parameters.mode;

    const float rate = controls[0];      // Hz
    const float depth = controls[1];     // ms
    const float delayMs = controls[2];   // ms
    const float feedback = controls[3];  // %
    const float stereo = controls[4];    // degrees
    const float width = controls[5];     // %
    const int shape = static_cast<int>(std::trunc(controls[6]));
    const float secondDepth = detail[3];  // ms
    const float secondRate = detail[4];   // Hz
    const float tzInvert = detail[5];     // 0..1

    if (sampleCounter % 32 == 0)
        updateColour(s.colour, fs, detail[0], detail[1], detail[2]);

    float sign = 1.0f;
    if (mode == 2)
        sign = -1.0f;
    else if (mode == 1)
        sign = 1.0f - 2.0f * tzInvert;

    const double samplesPerMs = fs / 1000.0;
    float* io[2] = {&left, &right};
    float y[2] = {0.0f, 0.0f};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const int historyRow = static_cast<int>(ch);
        const double l = lfo(lfoPhase + static_cast<double>(ch) * stereo / 360.0, shape);
        const double o = std::sin(kTwoPi * secondLfoPhase + 0.93 * static_cast<double>(ch));
        const double swept = secondDepth * o + depth * l;
        double sweptMs = 0.0;
        float reference = *io[ch];
        if (mode == 1) {
            reference = read(historyRow, 10.0 * samplesPerMs);
            sweptMs = swept + 10.0;
        } else {
            sweptMs = std::max(swept + delayMs, 0.1);
        }
        float w = read(historyRow, std::max(sweptMs, 0.1) * samplesPerMs);
        w = fx_signal::driveSample(w, s.colour.driveHistory[ch], s.colour.driveGain, false);

        const float band = feedbackBand(s.colour, ch, w);
        float& written = history[ch][static_cast<std::size_t>(writeIndex)];
        written = limitSample(written + band * feedback * 0.01f);

        y[ch] = (reference + sign * w) / 2.0f;
    }

    const float mid = (y[0] + y[1]) / 2.0f;
    const float side = width * 0.01f * (y[0] - y[1]) / 2.0f;
    left = mid + side;
    right = mid - side;

    lfoPhase = fx_signal::wrapPhase(lfoPhase + rate / fs);
    secondLfoPhase = fx_signal::wrapPhase(secondLfoPhase + secondRate / fs);
}

}  // namespace orvane
