#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "modules/fx/expanded/DarknessShimmer.h"
#include "modules/fx/expanded/DispersiveSpring.h"
#include "modules/fx/expanded/ExpandedFxSignal.h"
#include "modules/fx/expanded/SpatialReverb.h"

namespace orvane {

// State of the slot's Space (type 14); its processing is ExpandedFx::space and, for
// mode 6, ExpandedFx::shimmerMode in ExpandedFxSpace.cpp.
struct ExpandedFxSpace
{
    static constexpr int kEarlyTapCount = 12;

    struct EarlyTap
    {
        fx_signal::DelayPosition p0, p1, p2, p3;  // p0 and p3 read row 0, p1 and p2 row 1
        float gain = 0.0f;
    };
    struct EarlyTapKey
    {
        float predelay = 0.0f;
        float scale = 0.0f;
        float rise = 0.0f;
        std::int32_t mode = -1;
    };

    std::array<float, 2> bandCoefficients{};           // low, high crossover
    std::array<float, 3> bandGains{1.0f, 1.0f, 1.0f};  // low, mid, high
    std::array<float, 4> bandStates{};                 // low crossover L, R; high crossover L, R
    float earlyToneCoefficient = 0.0f;
    std::array<float, 2> earlyToneStates{};
    std::array<EarlyTap, kEarlyTapCount> earlyTaps{};
    EarlyTapKey earlyTapKey;  // arguments the taps were computed for
    float gateLevel = 0.0f;
    std::int32_t gateHoldCount = 0;
    std::array<float, 3> highCutCoefficients{};  // a1, a2, a3
    std::array<float, 4> highCutStates{};        // ic1, ic2 left; ic1, ic2 right
    std::int32_t highCutCountdown = 0;
    // The early / late balance's angle and its cosine (late) and sine (early), kept
    // until the angle moves.
    std::uint32_t balanceAngleBits = 0;
    bool balanceSet = false;
    float lateGain = 1.0f;
    float earlyGain = 0.0f;
    std::array<SpatialReverb, 2> reverbs{};  // [0] every mode but 3 and 6, [1] the second of "Dual"
    DispersiveSpring spring;                 // late network of mode 3 "Spring"
    // Mode 6 "Shimmer": exactly one network once prepared, none before, so that an
    // unprepared slot holds no buffers.
    std::vector<DarknessShimmer> shimmer;

    // Sizes the late networks for the rate.
    void prepare(double sampleRate);
    // Clears the filters, the gate and the late networks; the early taps are
    // recomputed on the next frame.
    void reset() noexcept;
};

}  // namespace orvane
