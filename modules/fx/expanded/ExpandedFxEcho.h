#pragma once

#include <array>
#include <cstdint>

#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

// State of the slot's Echo (type 15); its processing is ExpandedFx::echo in
// ExpandedFxEcho.cpp.
struct ExpandedFxEcho
{
    float regenLevel = 0.0f;
    std::array<float, 2> regenCoefficients{};  // rise, fall
    float characterCoefficient = 0.0f;
    std::array<float, 2> saturationState{};
    float wowValue = 0.0f;
    float wowTarget = 0.0f;
    std::int32_t wowCountdown = 0;
    float flutterValue = 0.0f;
    float flutterTarget = 0.0f;
    std::int32_t flutterCountdown = 0;
    float wowCoefficient = 0.0f;      // set by prepare
    float flutterCoefficient = 0.0f;  // set by prepare
    fx_signal::ColourStage colour;    // the repeats' tone, low cut and drive
    // The drive's bias and the square of its cosh and its tanh, kept until the bias moves.
    double bias = 0.0;
    double biasCoshSquared = 0.0;
    double biasTanh = 0.0;
    bool biasTermsSet = false;
    std::array<std::array<fx_signal::DiffuserLine, 3>, 2> repeatDiffusers{};  // [channel][stage]

    // Sizes the repeat diffusers and sets the wander coefficients for the rate.
    void prepare(double sampleRate);
    // Clears every state; the diffusers keep their memory but count as empty.
    void reset() noexcept;
    // Three all-pass stages on the channel's repeat diffuser (the feedback path);
    // amount 0 empties the diffuser and returns the input.
    float diffuseRepeats(int channel, float x, float amount) noexcept;
};

}  // namespace orvane
