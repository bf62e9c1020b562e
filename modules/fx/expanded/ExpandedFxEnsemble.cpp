// Ensemble (type 23): two to six modulated delay voices per channel read out of the
// slot's input history, with slow random drift, a second LFO, an anti-aliased tanh
// drive, a two-pole tone low-pass, a low cut, cross-fed feedback into the history and
// a mid/side width. Modes: 0 "Multi Voice", 1 "Tri Chorus", 2..5 "Dimension I".."IV".

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <numbers>

#include "modules/fx/expanded/ExpandedFxEnsemble.h"
#include "dsp/primitives/OnePole.h"
#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

using fx_signal::limitSample;
using fx_signal::limitState;

namespace {

// 2 pi rounded to single precision, as the tone coefficient has always used it.
constexpr double kTwoPiSingle = 6.2831854820251465;
constexpr float kTwoPiF = 2.0f * std::numbers::pi_v<float>;

// Periods of the six drift lines (seconds) and the voices' LFO rate ratios: spread
// so that no two voices line up for long.
constexpr double kDriftSeconds[6] = {0.23, 0.301, 0.372, 0.443, 0.514, 0.585};
constexpr double kVoiceRates[6] = {0.673, 0.76, 0.847, 0.934, 1.021, 1.108};
constexpr double kVoiceStartPhases[6] = {0.0, 0.173, 0.346, 0.519, 0.692, 0.865};

}  // namespace

void ExpandedFxEnsemble::prepare(double sampleRate) noexcept
{
    driftCoefficient = static_cast<float>(onePoleTimeConstant(0.45, sampleRate));
}

void ExpandedFxEnsemble::reset() noexcept
{
    for (std::size_t k = 0; k < voicePhases.size(); ++k)
        voicePhases[k] = kVoiceStartPhases[k];
    driftValues = {};
    driftTargets = {};
    driftCountdowns = {};
    colour = {};
}

void ExpandedFx::ensemble(float& left, float& right) noexcept
{
    ExpandedFxEnsemble& e = ensembleState;
    fx_signal::ColourStage& colour = e.colour;
    const double fs = sampleRate;
    const int mode = parameters.mode;

    const float rate = controls[0];   // Hz
    const float depth = controls[1];  // ms
    const float delayMs = controls[2];
    const float feedback = controls[3];    // %
    const float width = controls[4];       // %
    const float tone = detail[0];          // Hz
    const float lowCut = detail[1];        // Hz
    const float drift = detail[2];         // %
    const float stereoPhase = detail[3];   // degrees
    const float secondRate = detail[4];    // Hz
    const float secondDepth = detail[5];   // ms
    const float crossFeed = detail[9];     // %
    const float centerLevel = detail[10];  // dB
    const float drive = detail[11];        // dB

    int voices = 4;  // the dimension modes
    if (mode == 1)
        voices = 3;
    else if (mode == 0)
        voices = static_cast<int>(std::clamp(std::round(controls[5]), 2.0f, 6.0f));

    if (sampleCounter % 32 == 0) {
        colour.toneCoefficient =
            static_cast<float>(1.0 - std::exp(-kTwoPiSingle * std::min(0.45 * fs, static_cast<double>(tone)) / fs));
        colour.lowCutCoefficient = static_cast<float>(1.0 - std::exp(-static_cast<double>(lowCut * kTwoPiF) / fs));
        colour.driveGain = static_cast<float>(std::pow(10.0, static_cast<double>(drive) * 0.05));
    }

    // Drift: six smoothed random lines, each drawing a new target when its period ends.
    for (std::size_t k = 0; k < 6; ++k) {
        const std::int32_t before = e.driftCountdowns[k];
        e.driftCountdowns[k] = before - 1;
        if (before < 1) {
            e.driftTargets[k] = randomBipolar();
            e.driftCountdowns[k] = static_cast<std::int32_t>(fs * kDriftSeconds[k]);
        }
        e.driftValues[k] = limitState(e.driftValues[k] + (e.driftTargets[k] - e.driftValues[k]) * e.driftCoefficient);
    }

    const float depthScale = mode <= 1 ? depth : depth * static_cast<float>(mode - 1) * 0.25f;
    const int shape = static_cast<int>(std::trunc(controls[6]));
    const float spread = std::min(depth, 4.0f);
    if (mode == 1 && (!e.centerSet || std::bit_cast<std::uint32_t>(centerLevel) != e.centerLevelBits)) {
        e.centerGain = std::pow(10.0f, centerLevel / 20.0f);
        e.centerLevelBits = std::bit_cast<std::uint32_t>(centerLevel);
        e.centerSet = true;
    }
    const float centerWeight = mode == 1 ? 1.6f * e.centerGain : 0.0f;

    // A voice whose phase offset is the same on both sides (the centre voice of Tri
    // Chorus, every voice at STEREO PHASE 0) takes its left LFO value on the right.
    std::array<float, 6> leftOffsets{};
    std::array<float, 6> leftLfo{};

    float wet[2] = {0.0f, 0.0f};
    for (int p = 0; p < 2; ++p) {
        float weighted = 0.0f;
        float weights = 0.0f;
        for (int i = 0; i < voices; ++i) {
            const auto vi = static_cast<std::size_t>(i);
            // Voice depth and stereo phase offset; in Tri Chorus the centre voice sits
            // at the same phase on both sides and the outer ones nearly so.
            float m = depthScale;
            float c = stereoPhase * static_cast<float>(p) / 360.0f;
            if (mode == 1) {
                m = depthScale * detail[6 + vi] / 100.0f;  // DEPTH L, C, R
                c = i == 1 ? 0.0f : stereoPhase * static_cast<float>(p) / 360.0f * 0.15f;
            }

            // The voice's LFO at offset c.
            const auto voiceLfo = [&]() noexcept -> float {
                const auto q = static_cast<float>(
                    fx_signal::wrapPhase(static_cast<double>(c) + static_cast<double>(i) / voices + lfoPhase));
                switch (shape) {
                case 3: return 2.0f * q - 1.0f;
                case 2: return q < 0.5f ? 1.0f : -1.0f;
                case 1: return 1.0f - 4.0f * std::fabs(q - 0.5f);
                default: {
                    const auto own =
                        static_cast<float>(fx_signal::wrapPhase(0.27 * static_cast<double>(c) + e.voicePhases[vi]));
                    return 0.88f * std::sin(kTwoPiF * q) + 0.12f * std::sin(kTwoPiF * own);
                }
                }
            };
            const bool asLeft =
                p == 1 && std::bit_cast<std::uint32_t>(c) == std::bit_cast<std::uint32_t>(leftOffsets[vi]);
            const float o = asLeft ? leftLfo[vi] : voiceLfo();
            if (p == 0) {
                leftOffsets[vi] = c;
                leftLfo[vi] = o;
            }

            const float second = std::sin(kTwoPiF * static_cast<float>(secondLfoPhase) + 2.119f * static_cast<float>(i)
                                          + 0.31f * static_cast<float>(p));
            const float h = static_cast<float>(i) / static_cast<float>(voices - 1);

            float t = 0.0f;
            if (mode == 1) {
                if (i == 1)
                    t = centerWeight;
                else
                    t = i == 2 * p ? 1.0f : 0.15f;  // own side 1, opposite side 0.15
            } else {
                t = 0.15f + 0.85f * (p == 0 ? 1.0f - h : h);
            }

            // The dimension modes let odd voices read the other channel.
            const int historyRow = mode <= 1 ? p : (p ^ (i & 1));

            const float ms = std::max(e.driftValues[vi] * m * drift * 0.002f + secondDepth * second + m * o
                                          + (h - 0.5f) * spread * 0.16f + delayMs,
                                      0.5f);
            const auto samples = static_cast<float>(static_cast<double>(ms) * fs / 1000.0);
            const float v = read(historyRow, samples);
            weighted += v * t;
            weights += t;
        }
        wet[p] = weighted / weights;
    }

    float out[2] = {0.0f, 0.0f};
    const double g = colour.driveGain;
    for (std::size_t p = 0; p < 2; ++p) {
        float x = wet[p];
        const double previous = colour.driveHistory[p];
        colour.driveHistory[p] = x;
        if (g > 1.00001) {
            const double y = fx_signal::meanTanh(g * static_cast<double>(x), g * previous, 0.0, colour.driveMemo[p]);
            x = static_cast<float>(y / g);
        }

        auto& stages = colour.toneLowpass[p];
        const float tc = colour.toneCoefficient;
        stages[0] = limitState(stages[0] + tc * (x - stages[0]));
        stages[1] = limitState(stages[1] + tc * (stages[0] - stages[1]));
        const float z = tone < 19999.0f ? stages[1] : x;
        float& lowState = colour.lowCutState[p];
        lowState = limitState(lowState + colour.lowCutCoefficient * (z - lowState));
        out[p] = z - lowState;
    }

    // Feedback into the frame the input stage has just written.
    const float cross = crossFeed / 100.0f;
    const float fb = feedback / 100.0f;
    const auto w = static_cast<std::size_t>(writeIndex);
    history[0][w] = limitSample(history[0][w] + fb * (out[0] * (1.0f - cross) + cross * out[1]));
    history[1][w] = limitSample(history[1][w] + fb * (out[1] * (1.0f - cross) + cross * out[0]));

    const float mid = (out[0] + out[1]) / 2.0f;
    const float side = width / 100.0f * (out[0] - out[1]) / 2.0f;
    left = mid + side;
    right = mid - side;

    lfoPhase = fx_signal::wrapPhase(lfoPhase + static_cast<double>(rate) / fs);
    secondLfoPhase = fx_signal::wrapPhase(secondLfoPhase + static_cast<double>(secondRate) / fs);
    for (std::size_t k = 0; k < static_cast<std::size_t>(voices); ++k)
        e.voicePhases[k] = fx_signal::wrapPhase(e.voicePhases[k] + static_cast<double>(rate) * kVoiceRates[k] / fs);
}

}  // namespace orvane
