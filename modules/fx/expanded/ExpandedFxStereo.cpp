// Stereo (type 17): width, Haas delay, detuned doubling, mono bass, mid/side
// balance and channel polarity, each followed by a rotation of the stereo image, an
// output gain and a balance. Modes: 0 "Width", 1 "Haas", 2 "Doubler", 3 "Mono Bass",
// 4 "Mid / Side", 5 "Polarity". With the record's trim switch on, the trim front end
// replaces the whole algorithm (ExpandedFxTrim.cpp).

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/ExpandedFxStereo.h"

namespace orvane {

using fx_signal::applyWidth;

namespace {

using enum ExpandedFxStereo::Control;

constexpr int kModeHaas = 1;
constexpr int kModeDoubler = 2;
constexpr int kModeMonoBass = 3;
constexpr int kModeMidSide = 4;
constexpr int kModePolarity = 5;

// The doubler's shifter window.
constexpr float kDoublerWindowMs = 35.0f;

}  // namespace

void ExpandedFx::stereo(float& left, float& right) noexcept
{
    ExpandedFxStereo& state = stereoState;
    const float width = controls[kWidth];
    const float h = controls[kBalance] * 0.01f;

    switch (parameters.mode) {
    case kModeHaas:
        right = read(1, static_cast<double>(controls[kDelay]) * sampleRate / 1000.0);
        applyWidth(left, right, width);
        break;
    case kModeDoubler: {
        const float cents = controls[kDetune] * 0.01f;
        left = pitch(0, 0, -cents, kDoublerWindowMs, 0.0f);
        right = pitch(1, 1, cents, kDoublerWindowMs, 0.0f);
        advancePitchVoice(0, -cents, kDoublerWindowMs);
        advancePitchVoice(1, cents, kDoublerWindowMs);
        applyWidth(left, right, width);
        break;
    }
    case kModeMonoBass: {
        // The side's low end (below BASS) is taken out, so the bass sits in the middle.
        const float mid = (left + right) / 2.0f;
        float side = (left - right) / 2.0f;
        const float low = lowpass(side, controls[kBass], channelFilters[0][0]);
        side = width * 0.01f * (side - low);
        left = mid + side;
        right = mid - side;
        break;
    }
    case kModeMidSide: {
        const float mid = (left + right) / 2.0f * (1.0f - std::max(h, 0.0f));
        const float side = (left - right) / 2.0f * (width * 0.01f * (1.0f + std::min(h, 0.0f)));
        left = mid + side;
        right = mid - side;
        break;
    }
    case kModePolarity:
        applyWidth(left, right, width);
        if (width < 100.0f)
            left = -left;
        else
            right = -right;
        break;
    default:  // "Width"
        applyWidth(left, right, width);
        break;
    }

    if (controls[kRotation] != state.rotationDegrees) {
        state.rotationDegrees = controls[kRotation];
        const float r = state.rotationDegrees * std::numbers::pi_v<float> / 180.0f;
        state.rotationCos = std::cos(r);
        state.rotationSin = std::sin(r);
    }
    if (controls[kOutput] != state.outputDb) {
        state.outputDb = controls[kOutput];
        state.outputGain = std::pow(10.0f, state.outputDb / 20.0f);
    }
    const float rotatedLeft = left * state.rotationCos - right * state.rotationSin;
    const float rotatedRight = left * state.rotationSin + right * state.rotationCos;
    left = rotatedLeft * (state.outputGain * (1.0f - std::max(h, 0.0f)));
    right = rotatedRight * (state.outputGain * (1.0f + std::min(h, 0.0f)));
}

}  // namespace orvane
