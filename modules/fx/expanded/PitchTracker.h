#pragma once

#include <array>
#include <cstdint>

namespace orvane {

// Follows the pitch of a monophonic input by autocorrelation, as a MIDI note number.
//
// The input is decimated by plain sample skipping to about 6 kHz (the ring keeps
// every `pitchDecimation`-th sample; the harmonies it steers need the fundamental,
// not the timbre). Once 256 decimated samples are in, and then after every 64 more,
// the newest 100 samples are correlated with the samples each lag L further back,
// L = 2 .. min(trunc(m / 40), 150) at the decimated rate m, normalised by the two
// windows' energies. The period is the first lag that is a local maximum above 0.85:
// about 40 Hz to 2 kHz. Without one the note stays where it was.
//
// No allocation; reset clears it. The first frame after reset is taken, then every
// `pitchDecimation`-th.
class PitchTracker
{
public:
    static constexpr int kRingLength = 256;
    static constexpr int kWindow = 100;  // products per correlation
    static constexpr int kHop = 64;      // decimated samples between analyses
    static constexpr int kMaximumLag = 150;
    static constexpr float kRestingNote = 57.0f;  // A3, 220 Hz

    // Decimation max(1, trunc(rate / 6000)) for a rate the owner has already limited.
    void prepare(double sampleRate) noexcept;
    // Ring and counters cleared, the note back at A3.
    void reset() noexcept;
    // One input sample (a non-finite one counts as 0).
    void push(float x) noexcept;

    [[nodiscard]] float trackedNote() const noexcept { return note; }
    [[nodiscard]] std::int32_t decimation() const noexcept { return pitchDecimation; }

private:
    void analyse() noexcept;
    // Normalised correlation of the newest window with the window `lag` samples older.
    [[nodiscard]] double correlation(int lag) const noexcept;

    std::array<float, kRingLength> pitchBuffer{};
    std::int32_t pitchWriteIndex = 0;
    // Decimated samples since reset, stepped back by one hop after each analysis from
    // the second on, so it stays within [0, 320] while keeping the cadence.
    std::int32_t pitchCount = 0;
    std::int32_t pitchDecimation = 8;
    std::int32_t skipCount = 0;     // input samples to skip before the next is kept
    float decimatedRate = 6000.0f;  // m = rate / decimation
    float note = kRestingNote;
};

}  // namespace orvane
