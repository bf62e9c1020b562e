#include "modules/fx/expanded/SpectrumEffectSet.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "dsp/primitives/CoreFxSpec.h"

namespace orvane {

namespace {

// The dynamics blocks run their detectors at a rate within 8000..384000 Hz.
double detectorRate(double rate) noexcept { return std::clamp(rate, 8000.0, 384000.0); }

// Each mode's control defaults, from the type's control specs (built once).
const std::array<SpectrumEffectSet::Controls, SpectrumEffectSet::kModeCount>& modeDefaults()
{
    static const auto table = [] {
        std::array<SpectrumEffectSet::Controls, SpectrumEffectSet::kModeCount> t{};
        for (int m = 0; m < SpectrumEffectSet::kModeCount; ++m) {
            const CoreFxSpec spec = coreFxSpec(35, m);
            for (int i = 0; i < SpectrumEffectSet::kControlCount; ++i)
                t[static_cast<std::size_t>(m)][static_cast<std::size_t>(i)] =
                    spec.controls[static_cast<std::size_t>(i)].defaultValue;
        }
        return t;
    }();
    return table;
}

float dbToGain(double db) noexcept { return static_cast<float>(std::pow(10.0, db / 20.0)); }

}  // namespace

void SpectrumEffectSet::prepare(double sampleRate)
{
    rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    tank.prepare(rate);
    // The up/down block forgets its crossover design with the rate, so that applying
    // its parameters again designs the bands for this rate.
    upDown.prepare(detectorRate(rate));
    upDown.set(upDown.parameters());
    peak.prepare(detectorRate(rate));
    chorus.prepare(rate);
    for (auto& vowel : vowels)
        vowel.prepare(std::max(rate, 1000.0));
    for (auto& oversampler : oversamplers)
        oversampler.prepare(rate, 4);
    // Coefficients that belong to the old rate (equalizer, dynamics, vowels) follow the
    // new one.
    if (configured)
        set(currentMode, lastControls, lastAmountScale, oversampling, lastDirectBands);
    reset();
}

void SpectrumEffectSet::reset() noexcept
{
    previousInputs = {};
    for (auto& oversampler : oversamplers)
        oversampler.reset();
    equalizer.reset();
    tank.reset();
    upDown.reset();
    peak.reset();
    for (auto& vowel : vowels)
        vowel.reset();
    chorus.reset();
}

void SpectrumEffectSet::set(int mode, const Controls& given, float amountScale, bool oversample,
                            bool directBands) noexcept
{
    currentMode = std::clamp(mode, 0, kModeCount - 1);
    oversampling = oversample;
    configured = true;
    lastControls = given;
    lastAmountScale = amountScale;
    lastDirectBands = directBands;

    Controls c = given;
    const Controls& defaults = modeDefaults()[static_cast<std::size_t>(currentMode)];
    for (std::size_t i = 0; i < c.size(); ++i)
        if (!std::isfinite(c[i]))
            c[i] = defaults[i];

    switch (currentMode) {
    case 0: {
        // Nearest circuit, halves away from zero, limited as a float before it becomes
        // an integer.
        const int circuit = static_cast<int>(std::clamp(std::round(c[0]), 1.0f, 7.0f));
        drive = CharacteristicDrive(c[1], circuit);
        const float makeup = c[2] >= 0.5f ? characteristicDriveMakeup(circuit, c[1]) : 1.0f;
        gain = makeup * dbToGain(static_cast<double>(c[3]) + 10.5);
        break;
    }
    case 1: {
        ContourEqualizer::Values values{};
        std::copy_n(c.begin(), values.size(), values.begin());
        equalizer.set(rate, values, c[15] / 100.0f);
        break;
    }
    case 2: {
        std::array<float, DiffusionTank::kTableControls> values{};
        std::copy_n(c.begin(), values.size(), values.begin());
        tank.set(DiffusionTank::fromTableUnits(values));
        break;
    }
    case 3:
        upDown.set(UpDownDynamics::fromTableUnits(std::span<const float, 25>(c.data(), 25), amountScale, directBands));
        break;
    case 4: peak.set(c[0], c[1], c[2], c[3], c[4], c[5], c[6] >= 0.5f); break;
    case 5:
        for (auto& vowel : vowels)
            vowel.set(c[0] / 100.0f, c[1], c[2], c[3]);
        break;
    case 6: {
        const double level = c[0] / 100.0;
        gain = level <= 0.0 ? 0.0f : dbToGain(82.0 * std::expm1(-2.0 * level) / std::expm1(-2.0) - 70.0);
        break;
    }
    case 7: {
        // The fold's drive stops at 36 dB; below 0 dB it runs at unity.
        const double g = c[0] < 0.0f ? 1.0 : std::pow(10.0, std::min(static_cast<double>(c[0]), 36.0) / 20.0);
        folderScale = 0.1 * std::pow(g, 1.25);
        folderGain = 10.0 * std::pow(g, -0.25);
        triangle = c[1] >= 0.5f;
        gain = dbToGain(c[2]);
        break;
    }
    default: chorus.set(c[0], c[1], c[2], c[3]); break;
    }
}

float SpectrumEffectSet::shape(float v) const noexcept
{
    if (currentMode == 0)
        return drive(v);
    // In double: the arcsine is steep near the fold's turns, where a float sine's
    // rounding would show.
    const double s = std::sin(folderScale * static_cast<double>(v));
    return static_cast<float>(folderGain * (triangle ? std::asin(s) : s));
}

void SpectrumEffectSet::process(float& left, float& right) noexcept
{
    switch (currentMode) {
    case 0:
    case 7: {
        float* io[2] = {&left, &right};
        for (std::size_t c = 0; c < 2; ++c) {
            const float x = *io[c];
            float y = 0.0f;
            if (oversampling) {
                // Four sub-samples on the line from the previous input to this one,
                // shaped and low-passed at four times the rate; the last one is kept.
                const float p = previousInputs[c];
                const float step = x - p;
                y = oversamplers[c].process(shape(p + 0.25f * step));
                y = oversamplers[c].process(shape(p + 0.5f * step));
                y = oversamplers[c].process(shape(p + 0.75f * step));
                y = oversamplers[c].process(shape(x));
            } else {
                y = shape(x);
            }
            previousInputs[c] = x;
            *io[c] = y * gain;
        }
        break;
    }
    case 1: equalizer.process(left, right); break;
    case 2: tank.process(left, right); break;
    case 3: upDown.process(left, right); break;
    case 4: peak.process(left, right); break;
    case 5:
        left = vowels[0].process(left);
        right = vowels[1].process(right);
        break;
    case 6:
        left *= gain;
        right *= gain;
        break;
    default: chorus.process(left, right); break;
    }
}

float SpectrumEffectSet::gainReductionDb() const noexcept
{
    if (currentMode == 3)
        return upDown.gainReductionDb();
    if (currentMode == 4)
        return peak.reductionDb();
    return 0.0f;
}

}  // namespace orvane
