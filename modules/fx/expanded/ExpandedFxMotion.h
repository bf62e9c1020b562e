#pragma once

#include <array>

namespace orvane {

// State of the slot's Motion (type 18): the rotor's smoothed speed and the Hilbert
// transformer of the frequency shifter. The processing is ExpandedFx::motion in
// ExpandedFxMotion.cpp; the filter states are the slot's channelFilters.
struct ExpandedFxMotion
{
    // Its controls, in the slot's controls[], and its modes.
    enum Control
    {
        kRate = 0,
        kDepth,
        kFrequency,
        kFeedback,
        kShape,
        kStereo,
        kDriveShift
    };
    enum Mode
    {
        kTremolo = 0,
        kHarmonicTremolo,
        kAutoPan,
        kVibrato,
        kRotary,
        kAutoWah,
        kRingMod,
        kFrequencyShifter,
    };

    static constexpr int kHilbertTaps = 63;
    static constexpr int kHilbertCentre = 31;

    // One tap of the Hilbert transformer: the ideal response 2 / (pi m) at odd
    // offsets m from the centre under a Hamming window; even offsets are 0.
    struct HilbertTap
    {
        float coefficient = 0.0f;
        float window = 0.0f;
    };

    // ---- set by prepare ----
    float rotarySmoothing = 0.0f;  // the rotor follows RATE with a 0.65 s time constant
    std::array<HilbertTap, kHilbertTaps> hilbertKernel{};
    std::array<float, kHilbertTaps> hilbertTaps{};  // coefficient x window

    // ---- running state ----
    double rotarySpeed = 0.0;  // Hz
    // The last 63 input frames of each channel, stored twice over (at n and n + 63)
    // so that the convolution reads one contiguous run.
    std::array<std::array<float, 2 * kHilbertTaps>, 2> hilbertRing{};

    // The rotor's smoothing for the rate and the Hilbert kernel.
    void prepare(double sampleRate) noexcept;
    // The rotor at rest and the rings silent.
    void reset() noexcept
    {
        rotarySpeed = 0.0;
        hilbertRing = {};
    }
};

}  // namespace orvane
