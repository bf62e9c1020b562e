// Dynamics (type 27) and CompV2 (type 28).
//
// Dynamics splits each channel with two one-pole low-passes (LOW SPLIT and HIGH
// SPLIT) into low, mid and high bands that sum back to the input exactly, follows a
// stereo-linked peak detector with ATTACK and RELEASE, and applies one of five laws:
// "Gate" (10 dB of cut per dB under THRESHOLD), "Expander" (RATIO - 1 dB per dB
// under), "Multiband Compressor" (each band compressed by its own detector and
// weighted by the record's band gains), "Dynamic EQ" (only the mid band compressed)
// and "Transient Shaper" (gain from the gap between the slot's fast and slow input
// followers). With the record's transfer switch on, the slot's transfer multiband
// replaces all of it. MAKEUP follows every mode but the transfer path.
//
// CompV2 is a stereo-linked compressor whose detector hears the input through a
// one-pole high-pass at DETECTOR HP: "Peak" follows the louder channel, "RMS" the
// mean power of the two; the "Auto Release" modes stretch RELEASE from half to two
// and a half times with the slot's input envelope. The knee is quadratic over KNEE
// dB centred on THRESHOLD.

#include <algorithm>
#include <cmath>

#include "modules/fx/expanded/ExpandedFx.h"
#include "modules/fx/expanded/ExpandedFxDynamics.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"

namespace orvane {

using fx_signal::decibelsToGain;
using fx_signal::limitState;

namespace {

using enum ExpandedFxDynamics::Mode;

// Gate and expander cuts stop here.
constexpr float kFloorDb = -90.0f;

// s += c (a - s), with the attack coefficient while the input is above the state.
float follow(float& state, float input, float attack, float release) noexcept
{
    state = limitState(state + (input > state ? attack : release) * (input - state));
    return state;
}

// Level of a detector state over the threshold, dB.
float overThresholdDb(float level, float thresholdDb) noexcept
{
    return 20.0f * std::log10(std::max(level, 1e-8f)) - thresholdDb;
}

// The compressor law: 1 - 1/RATIO dB of cut per dB over the threshold.
float compressionDb(float overDb, float ratio) noexcept
{
    return overDb > 0.0f ? -overDb * (1.0f - 1.0f / ratio) : 0.0f;
}

}  // namespace

void ExpandedFx::dynamics(float& left, float& right) noexcept
{
    if (parameters.transferMultiband) {
        multiband.setSilenceGate(parameters.transferOption);
        multiband.process(left, right);
        return;
    }

    ExpandedFxDynamics& s = dynamicsState;
    const float thresholdDb = controls[0];
    const float ratio = controls[1];
    const float attack = s.attack.forTime(controls[2], sampleRate);
    const float release = s.release.forTime(controls[3], sampleRate);
    const float lowSplitHz = controls[4];
    const float highSplitHz = std::max(1.2f * lowSplitHz, controls[5]);
    const float makeupDb = controls[6];
    const int mode = parameters.mode;

    // [band][channel]: low = P, mid = Q - P, high = x - Q with P and Q the low-passes
    // at the two splits, each limited to [5, 0.45 x rate]. Only the band modes need
    // them; a mode change resets the filters, so the others leave them at rest.
    float bands[3][2] = {};
    if (mode == kMultiband || mode == kDynamicEq) {
        const auto highest = static_cast<float>(0.45 * sampleRate);
        const float a = s.lowSplit.forCutoff(std::clamp(lowSplitHz, 5.0f, highest), sampleRate);
        const float b = s.highSplit.forCutoff(std::clamp(highSplitHz, 5.0f, highest), sampleRate);
        const float in[2] = {left, right};
        for (std::size_t c = 0; c < 2; ++c) {
            float& lowState = channelFilters[c][0];
            float& highState = channelFilters[c][1];
            lowState = limitState(lowState + a * (in[c] - lowState));
            highState = limitState(highState + b * (in[c] - highState));
            bands[0][c] = lowState;
            bands[1][c] = highState - lowState;
            bands[2][c] = in[c] - highState;
        }
    }
    const auto peakOf = [&](int band) noexcept {
        return std::max(std::fabs(bands[band][0]), std::fabs(bands[band][1]));
    };

    const float detectorInput = mode == kMultiband   ? peakOf(0)
                                : mode == kDynamicEq ? peakOf(1)
                                                     : std::max(std::fabs(left), std::fabs(right));
    const float overDb = overThresholdDb(follow(s.detectorStates[0], detectorInput, attack, release), thresholdDb);

    float gainDb = 0.0f;
    switch (mode) {
    case kGate: gainDb = overDb < 0.0f ? std::max(10.0f * overDb, kFloorDb) : 0.0f; break;
    case kExpander: gainDb = overDb < 0.0f ? std::max(overDb * (ratio - 1.0f), kFloorDb) : 0.0f; break;
    case kMultiband:
    case kDynamicEq: gainDb = compressionDb(overDb, ratio); break;
    default: {
        // Transient shaper: the fast follower runs ahead of the slow one on an attack
        // (a boost) and falls under it on a decay (a cut).
        const float lead = (fastEnvelope - inputEnvelope) / std::max(inputEnvelope, 1e-4f);
        gainDb = std::clamp(ratio * lead * 0.75f, -18.0f, 18.0f);
        break;
    }
    }
    gainReduction = std::max(0.0f, -gainDb);
    if (makeupDb != s.makeupDb) {
        s.makeupDb = makeupDb;
        s.makeup = decibelsToGain(makeupDb);
    }
    const float makeup = s.makeup;

    if (mode == kMultiband) {
        const float midDb =
            compressionDb(overThresholdDb(follow(s.detectorStates[1], peakOf(1), attack, release), thresholdDb), ratio);
        const float highDb =
            compressionDb(overThresholdDb(follow(s.detectorStates[2], peakOf(2), attack, release), thresholdDb), ratio);
        gainReduction = std::max({gainReduction, -midDb, -highDb});
        const auto& w = parameters.bandGains;  // finite: a non-finite factor is stored as 1
        const double g[3] = {static_cast<double>(w[0]) * decibelsToGain(gainDb),
                             static_cast<double>(w[1]) * decibelsToGain(midDb),
                             static_cast<double>(w[2]) * decibelsToGain(highDb)};
        // The band factors have no range: the sum runs in double and stops at the
        // slot's limit, so a huge factor plays loud instead of overflowing to silence.
        float* out[2] = {&left, &right};
        for (std::size_t c = 0; c < 2; ++c) {
            const double y = (bands[0][c] * g[0] + bands[1][c] * g[1] + bands[2][c] * g[2]) * makeup;
            *out[c] = static_cast<float>(
                std::clamp(y, -static_cast<double>(fx_signal::kLimit), static_cast<double>(fx_signal::kLimit)));
        }
        return;
    }

    const float g = gainDb == 0.0f ? 1.0f : decibelsToGain(gainDb);
    if (mode == kDynamicEq) {
        left = (bands[0][0] + bands[1][0] * g + bands[2][0]) * makeup;
        right = (bands[0][1] + bands[1][1] * g + bands[2][1]) * makeup;
    } else {
        left *= g * makeup;
        right *= g * makeup;
    }
}

void ExpandedFx::compressor(float& left, float& right) noexcept
{
    ExpandedFxDynamics& s = dynamicsState;
    const float thresholdDb = controls[0];
    const float ratio = controls[1];
    const float kneeDb = controls[4];
    const float makeupDb = controls[5];
    const float highPassHz = controls[6];
    const int mode = parameters.mode;
    const bool rms = mode == 1 || mode == 3;
    const bool autoRelease = mode >= 2;

    // The detector hears the input above DETECTOR HP.
    const float hl = left - lowpass(left, highPassHz, channelFilters[0][0]);
    const float hr = right - lowpass(right, highPassHz, channelFilters[1][0]);
    const float detectorInput = rms ? 0.5f * (hl * hl + hr * hr) : std::max(std::fabs(hl), std::fabs(hr));

    // Programme-dependent release: 0.5 x RELEASE in silence up to 2.5 x at an input
    // envelope of 2/3 and above.
    double releaseMs = controls[3];
    if (autoRelease)
        releaseMs *= 0.5 + std::clamp(3.0 * static_cast<double>(inputEnvelope), 0.0, 2.0);
    const float state = follow(s.detectorStates[0], detectorInput, s.attack.forTime(controls[2], sampleRate),
                               s.release.forTime(releaseMs, sampleRate));

    const float level = rms ? std::sqrt(std::max(state, 0.0f)) : state;
    const float overDb = overThresholdDb(level, thresholdDb);
    const float slope = 1.0f - 1.0f / ratio;
    float reductionDb = 0.0f;
    if (kneeDb > 0.0f && -0.5f * kneeDb < overDb && overDb < 0.5f * kneeDb) {
        const float into = overDb + 0.5f * kneeDb;
        reductionDb = slope * into * into / (2.0f * kneeDb);
    } else if (overDb > 0.0f) {
        reductionDb = slope * overDb;
    }
    gainReduction = reductionDb;
    const float g = decibelsToGain(makeupDb - reductionDb);
    left *= g;
    right *= g;
}

}  // namespace orvane
