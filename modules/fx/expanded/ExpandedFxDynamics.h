#pragma once

#include <array>

#include "dsp/primitives/OnePole.h"

namespace orvane {

// A one-pole coefficient worked out again only when the value it comes from moves
// (the controls ramp for 30 ms after a change and then hold, so exp runs only while
// a time or a cutoff moves). -1 after a reset: no time or cutoff takes that value.
struct CachedCoefficient
{
    double from = -1.0;
    float coefficient = 0.0f;

    // The envelope step 1 - e^(-1 / (rate x T x 0.001)) of a time T in ms.
    float forTime(double ms, double sampleRate) noexcept
    {
        if (ms != from) {
            from = ms;
            coefficient = static_cast<float>(onePoleTimeConstant(ms * 0.001, sampleRate));
        }
        return coefficient;
    }

    // The low-pass step 1 - e^(-2 pi fc / rate), single precision as the slot's
    // lowpass computes it, for a cutoff already limited to [5, 0.45 x rate]. The
    // band splits keep their own: the slot's shared eight-entry cache files round
    // cutoffs such as 250 Hz and 4 kHz (the splits' defaults) under one entry, where
    // they would cost two exps a frame.
    float forCutoff(float hz, double sampleRate) noexcept
    {
        if (static_cast<double>(hz) != from) {
            from = hz;
            coefficient = onePoleLowpassSingle(hz, static_cast<float>(sampleRate));
        }
        return coefficient;
    }
};

// State of the slot's two level detectors that follow an envelope per frame: the
// Dynamics algorithm (type 27: gate, expander, three-band compressor, dynamic EQ,
// transient shaper) and CompV2 (type 28, the peak or RMS compressor); their
// processing is ExpandedFx::dynamics and ExpandedFx::compressor in
// ExpandedFxDynamics.cpp. Only one of them runs at a time. Their band splits and
// the compressor's detector high-pass are one-pole low-passes on the slot's
// channel filters (entries 0 and 1), with the arithmetic of the slot's lowpass.
struct ExpandedFxDynamics
{
    // The modes of Dynamics (type 27).
    enum Mode
    {
        kGate = 0,
        kExpander,
        kMultiband,
        kDynamicEq,
        kTransientShaper
    };

    // Dynamics: low (or full) band, mid, high; CompV2: entry 0.
    std::array<float, 3> detectorStates{};
    CachedCoefficient attack;
    CachedCoefficient release;
    CachedCoefficient lowSplit;  // Dynamics band splits
    CachedCoefficient highSplit;
    float makeupDb = 1e9f;  // Dynamics MAKEUP of the last frame and its gain
    float makeup = 1.0f;

    // Detectors cleared; the coefficients are worked out anew on the next frame, at
    // the rate of the last prepare.
    void reset() noexcept
    {
        detectorStates = {};
        attack = {};
        release = {};
        lowSplit = {};
        highSplit = {};
        makeupDb = 1e9f;  // outside the control's range: worked out on the next frame
    }
};

}  // namespace orvane
