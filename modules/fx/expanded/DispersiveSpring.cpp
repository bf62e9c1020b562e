#include "modules/fx/expanded/DispersiveSpring.h"
#include "dsp/primitives/OnePole.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/SpaceControls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvane {

using fx_signal::limitState;

namespace {

using namespace space;

// Stage lengths cycle through the primes up to 11 (and 1): their product, 2310, is
// the period of the shared stage counter.
constexpr int32_t stageCounterPeriod = 2310;
constexpr int32_t stageLength(int j) noexcept
{
    constexpr int32_t lengths[6] = {1, 2, 3, 5, 7, 11};
    return lengths[j % 6];
}

// How far SPRING TENSION spreads each stage's coefficient above 0.45.
constexpr float stageSpread[DispersiveSpring::stageCount] = {
    0.65f,      0.99551815f, 0.5397664f,  0.33965054f, 0.85924697f, 0.8935916f, 0.3630379f,  0.4979603f,
    0.9854685f, 0.6950123f,  0.30017075f, 0.71659696f, 0.9785823f,  0.4785732f, 0.37610948f, 0.9088089f,
    0.8413206f, 0.33015284f, 0.56072295f, 0.99833006f, 0.6281463f,  0.308642f,  0.7807606f,  0.9496403f};

// Spring lengths (seconds) at SIZE 61; SIZE scales them from 0.45 to 1.35 times.
constexpr double baseDelaySeconds[DispersiveSpring::springCount] = {0.03271, 0.04613, 0.06179};

// ln 1000: a 60 dB fall.
constexpr float sixtyDecibels = 6.9077554f;

}  // namespace

void DispersiveSpring::prepare(double rate)
{
    sampleRate = static_cast<float>(rate);
    const auto length = static_cast<int32_t>(rate * 0.25) + 32;
    for (auto& line : lines)
        line.prepare(length);
    reset();
}

void DispersiveSpring::reset() noexcept
{
    for (auto& line : lines)
        line.rewind();
    for (auto& spring : stageStates)
        for (auto& stage : spring)
            stage.fill(0.0f);
    lowBandStates.fill(0.0f);
    highBandStates.fill(0.0f);
    delays.fill(0.0f);
    lowGains.fill(0.0f);
    gains.fill(0.0f);
    highGains.fill(0.0f);
    dcStates.fill(0.0f);
    lowCutStates.fill(0.0f);
    updateCountdown = 0;
    stageCounter = 0;
    drive = 0.0f;
    driveStates.fill(0.0);
}

void DispersiveSpring::update(std::span<const float, 16> controls, std::span<const float, 24> detail) noexcept
{
    const float fs = sampleRate;
    const float limit = 0.4f * fs;
    const auto onePole = [&](float hz) { return onePoleLowpassSingle(std::min(limit, hz), fs); };
    lowCrossoverCoefficient = onePole(detail[detailLowCrossover]);
    highCrossoverCoefficient = onePole(detail[detailHighCrossover]);
    lowCutCoefficient = onePole(controls[controlLowCut]);
    dcCoefficient = onePole(8.0f);

    drive = std::pow(10.0f, detail[detailTankDrive] / 20.0f);

    // Dispersion delay: the chain's group delay at low frequencies, where each stage
    // delays by L (1 + a) / (1 - a) samples.
    float dispersion = 0.0f;
    for (int j = 0; j < stageCount; ++j) {
        const float a = 0.45f + detail[detailSpringTension] * 0.01f * 0.48f * stageSpread[j];
        stageCoefficients[j] = a;
        dispersion += (1.0f + a) * static_cast<float>(stageLength(j)) / (1.0f - a);
    }

    const auto h = static_cast<float>(fx_signal::dampingShape(controls[controlDamping]));
    const float decaySeconds = controls[controlDecay];
    for (int k = 0; k < springCount; ++k) {
        delays[k] = std::round(static_cast<float>(fs * baseDelaySeconds[k]) * (controls[controlSize] * 0.009f + 0.45f));
        // Gain per pass through line and stages for 60 dB of decay in DECAY seconds.
        const float g = std::exp((delays[k] + dispersion) / fs * -sixtyDecibels / decaySeconds);
        gains[k] = g;
        lowGains[k] = std::pow(g, 1.0f / detail[detailLowDecay]);
        highGains[k] = std::pow(g, 1.0f / (detail[detailHighDecay] * h));
    }
}

void DispersiveSpring::process(float& left, float& right, std::span<const float, 16> controls,
                               std::span<const float, 24> detail) noexcept
{
    // Springs in use: rounded and limited while still a float, so that no value
    // (a NaN included) reaches the integer conversion outside 1..3.
    const float springs = std::round(detail[detailSprings]);
    const int used = springs >= 3.0f ? 3 : (springs >= 2.0f ? 2 : 1);
    const bool freeze = controls[controlFreeze] >= 0.5f;

    const bool updating = updateCountdown <= 0;
    --updateCountdown;
    if (updating) {
        update(controls, detail);
        updateCountdown = 31;
    }

    // Input: an 8 Hz DC blocker, then LOW CUT.
    float input[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        float x = input[c];
        dcStates[c] = limitState(dcStates[c] + dcCoefficient * (x - dcStates[c]));
        x -= dcStates[c];
        lowCutStates[c] = limitState(lowCutStates[c] + lowCutCoefficient * (x - lowCutStates[c]));
        input[c] = x - lowCutStates[c];
    }
    left = 0.0f;
    right = 0.0f;

    const float root = std::sqrt(static_cast<float>(used));
    int32_t cell[stageCount];
    for (int j = 0; j < stageCount; ++j)
        cell[j] = stageCounter % stageLength(j);

    // Every spring runs, so one taken out of use rings out unheard and returns with
    // what is left of its tail.
    for (int k = 0; k < springCount; ++k) {
        float y = lines[k].readLinear(delays[k]);
        auto& stages = stageStates[k];
        for (int j = 0; j < stageCount; ++j) {
            const float a = stageCoefficients[j];
            float& memory = stages[j][cell[j]];
            const float out = memory - a * y;
            memory = limitState(y + a * out);
            y = out;
        }
        y = fx_signal::driveSample(y, driveStates[k], drive, freeze);

        const float lo = lowBandStates[k] =
            limitState(lowBandStates[k] + lowCrossoverCoefficient * (y - lowBandStates[k]));
        const float hi = highBandStates[k] =
            limitState(highBandStates[k] + highCrossoverCoefficient * (y - highBandStates[k]));
        const float feedback = freeze ? y : lowGains[k] * lo + gains[k] * (hi - lo) + highGains[k] * (y - hi);

        // The first spring takes the left input fully and the right at half weight,
        // the middle one both at 0.75, the last the right fully.
        const float weight = 0.25f * static_cast<float>(k);
        const float injection =
            k < used && !freeze ? 0.22f * (input[0] * (1.0f - weight) + input[1] * (0.5f + weight)) : 0.0f;
        lines[k].write(feedback + injection);

        if (k < used) {
            const float pan = used >= 2 ? 2.0f * static_cast<float>(k) / static_cast<float>(used - 1) - 1.0f : 0.0f;
            left += y * (1.0f - 0.75f * pan) / root;
            right += y * (1.0f + 0.75f * pan) / root;
        }
    }

    left = fx_signal::limitSample(left);
    right = fx_signal::limitSample(right);
    stageCounter = stageCounter + 1 == stageCounterPeriod ? 0 : stageCounter + 1;
}

}  // namespace orvane
