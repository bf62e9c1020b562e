#pragma once

namespace orvane {

// State of the slot's Stereo (type 17); its processing is ExpandedFx::stereo in
// ExpandedFxStereo.cpp. The mono bass filter is the slot's channel filter [0][0];
// the doubler drives the Pitch shifter's voices 0 and 1. What is kept here are the
// rotation and output gain factors, recomputed only when their controls move.
struct ExpandedFxStereo
{
    // Its controls, in the slot's controls[].
    enum Control : int
    {
        kWidth = 0,
        kDelay,
        kBalance,
        kBass,
        kDetune,
        kRotation,
        kOutput
    };

    float rotationDegrees = 0.0f;
    float rotationCos = 1.0f;
    float rotationSin = 0.0f;
    float outputDb = 0.0f;
    float outputGain = 1.0f;

    // Back to no rotation at 0 dB.
    void reset() noexcept { *this = ExpandedFxStereo{}; }
};

}  // namespace orvane
