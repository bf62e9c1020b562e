#pragma once

#include <array>

namespace orvane {

// The scales of the Pitch algorithm's "Diatonic Harmony" and the interval from a
// tracked note to the note a number of scale degrees above it.
class HarmonyScale
{
public:
    static constexpr int kScaleCount = 6;
    // Semitones above the root; scale 5 has five degrees, the others seven.
    static constexpr std::array<std::array<int, 7>, kScaleCount> kDegrees = {{
        {0, 2, 4, 5, 7, 9, 11},
        {0, 2, 3, 5, 7, 8, 10},
        {0, 2, 3, 5, 7, 8, 11},
        {0, 2, 3, 5, 7, 9, 10},
        {0, 2, 4, 5, 7, 9, 10},
        {0, 2, 4, 7, 9, 0},
    }};

    [[nodiscard]] static constexpr int degreeCount(int scale) noexcept { return scale == 5 ? 5 : 7; }

    // Interval in semitones from the in-scale note nearest to `trackedNote` (the lower
    // of two equally near) to the note `steps` x (voice + 1) degrees above it. SCALE,
    // ROOT and STEPS are clamped to their ranges (0..5, 0..11, -24..24) and rounded,
    // halves away from zero; the note is rounded. Non-finite values count as 0 (the
    // note as A3).
    [[nodiscard]] static float interval(float trackedNote, float steps, float root, float scale, int voice) noexcept;
};

}  // namespace orvane
