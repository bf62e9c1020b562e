#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace orvane {

// Stereo delay-line (granular) pitch shifter of the shimmer network. The input is
// written to a 175 ms history; two read heads (four in high quality) sweep through
// it at a speed set by the pitch ratio, each faded in and out by a sin^2 window so
// that the heads always sum to unity gain. When a head wraps to the far end of its
// sweep it is realigned by cross-correlation with the next head, so the crossfade
// joins signals in phase. Upward shifts store the input through a four-pole
// low-pass at 0.43 fs / ratio against aliasing. The wet share fades out within
// 0.05 semitones of no shift, so 0 semitones is an exact bypass.
//
// Only prepare allocates.
class ShimmerPitchShifter
{
public:
    // Limits the rate (non-finite: 48000; then 8000..384000), sizes both histories
    // to ceil(fs x 0.175) + 16 samples and clears the shifter.
    void prepare(double sampleRate);

    // Clears the shifter; the histories keep their memory but count as empty.
    void reset() noexcept;

    // One frame in place. semitones is limited to [-12, 12] and mix to [0, 1]
    // (non-finite: 0). highQuality selects four heads with Catmull-Rom reads and a
    // 0.1 fs window instead of two linear heads and 0.08 fs.
    void processSample(float& left, float& right, float semitones, float mix, bool highQuality) noexcept;

    // History sample `delay` frames back from the one just stored (delay 0), linear
    // or, with cubic set and history enough around it, Catmull-Rom. 0 when the
    // history does not reach delay + 2.
    [[nodiscard]] float read(int channel, double delay, bool cubic) const noexcept;

    // Offset (a whole number of samples) that best aligns a head at delay
    // `candidate` with the 24 frames at delay `reference`, by normalised
    // cross-correlation over both channels: a coarse search in steps of 4 over
    // +-25 ms, then a fine one around the winner. 0 when the reference is silent.
    [[nodiscard]] double alignHead(double candidate, double reference) const noexcept;

    static constexpr int maxHeads = 4;

    std::array<std::vector<float>, 2> buffers;
    int32_t writeIndex = 0;
    int32_t filledCount = 0;
    int32_t updateCountdown = 0;
    double sampleRate = 48000.0;
    double phase = 0.0;
    double ratio = 1.0;
    float lastSemitones = 99.0f;
    float prefilterCoefficient = 1.0f;
    std::array<float, 8> prefilterStates{};  // four stages left, then four right
    std::array<double, maxHeads> headOffsets{};
    std::array<double, maxHeads> headPhases{};
};

}  // namespace orvane
