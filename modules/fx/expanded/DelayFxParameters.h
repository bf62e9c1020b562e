#pragma once

namespace orvane {

// The delay settings of a stereo delay effect, as ReferenceDelay reads them.
struct DelayFxParameters
{
    float leftTimeMs = 250.0f;
    float rightTimeMs = 375.0f;
    float feedback = 0.0f;  // 0..1 (the delay holds it at 0.94)
    bool pingPong = false;
    bool tempoSync = false;
    double tempoBpm = 120.0;  // read with tempo sync: times are at 120 BPM
};

}  // namespace orvane
