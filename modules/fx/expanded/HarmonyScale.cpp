/*
 * Maps a tracked note to a harmony interval in semitones. The note snaps to the nearest degree of
 * the chosen scale over the root, and the voice's share of steps is added in scale degrees. The
 * result is the note of that degree less the snapped note.
 */
#include "modules/fx/expanded/HarmonyScale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvane {

namespace {

int roundedWithin(float value, float lowest, float highest, float fallback) noexcept
{
    const float v = std::isfinite(value) ? value : fallback;
    return static_cast<int>(std::round(std::clamp(v, lowest, highest)));
}

// Floor division, for degrees below the root's lowest octave.
int floorDivide(int a, int b) noexcept
{
    const int q = a / b;
    // For -1 / 7, C++ truncates to 0 with remainder -1, so the quotient is lowered to -1.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

float HarmonyScale::interval(float trackedNote, float steps, float root, float scale, int voice) noexcept
{
    const int s = roundedWithin(scale, 0.0f, 5.0f, 0.0f);
    const int n = degreeCount(s);
    const auto& degrees = kDegrees[static_cast<std::size_t>(s)];
    const int r = roundedWithin(root, 0.0f, 11.0f, 0.0f);
    const int t = roundedWithin(trackedNote, -1000.0f, 1000.0f, 57.0f);
    const int stepCount = roundedWithin(steps, -24.0f, 24.0f, 0.0f);

    // Nearest candidate root + 12 k + degree j, octave by octave from k = -2, degrees
    // ascending; the first of equally near candidates (the lower) stays.
    int bestDegree = 0;
    int bestNote = 0;
    int bestDistance = -1;
    for (int k = -2; k <= 11; ++k) {
        for (int j = 0; j < n; ++j) {
            const int candidate = r + 12 * k + degrees[static_cast<std::size_t>(j)];
            const int distance = std::abs(candidate - t);
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                bestDegree = n * k + j;
                bestNote = candidate;
            }
        }
    }

    // Voice v moves steps * (v + 1) degrees: with steps 2, voice 0 goes up two degrees and voice 1
    // goes up four.
    const int target = bestDegree + stepCount * (voice + 1);
    const int octave = floorDivide(target, n);
    // With floor division, target - n * octave lies in 0..n - 1 and indexes the scale's degrees.
    return static_cast<float>(r + degrees[static_cast<std::size_t>(target - n * octave)] + 12 * octave - bestNote);
}

}  // namespace orvane
