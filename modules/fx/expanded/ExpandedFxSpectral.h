#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace orvane {

// State of the Spectral type (22): a 1024-point short-time transform per channel at
// a hop of 256 frames. The processing is ExpandedFx::spectral, ExpandedFx::spectralFrame
// and ExpandedFx::fft in ExpandedFxSpectral.cpp.
struct ExpandedFxSpectral
{
    static constexpr int kSize = 1024;
    static constexpr int kHop = 256;
    static constexpr int kBins = kSize / 2 + 1;  // 0 .. Nyquist

    // The analysis state of one channel.
    struct Spectrum
    {
        std::array<float, kSize> input{};   // ring of the last 1024 input samples
        std::array<float, kSize> output{};  // overlap-add ring, read 1024 frames late
        std::array<std::complex<float>, kSize> frame{};
        std::array<float, kBins> heldMagnitude{};
        std::array<float, kBins> heldEnvelope{};
        // Phases in radians. A held spectrum advances its phases every hop for as long
        // as the freeze lasts, so they are kept in double.
        std::array<double, kBins> previousPhase{};
        std::array<double, kBins> synthesisPhase{};
        std::array<double, kBins> phaseAdvance{};
        bool frozen = false;
        // -1 while waiting for signal, else frames since the signal started (at most 2048).
        std::int32_t activity = -1;

        void clear() noexcept
        {
            input.fill(0.0f);
            output.fill(0.0f);
            frame.fill({});
            heldMagnitude.fill(0.0f);
            heldEnvelope.fill(0.0f);
            previousPhase.fill(0.0);
            synthesisPhase.fill(0.0);
            phaseAdvance.fill(0.0);
            frozen = false;
            activity = -1;
        }
    };

    std::vector<Spectrum> spectra;      // left and right, from prepare
    std::int32_t spectralPosition = 0;  // 0..1023 in the input and output rings

    // Per-frame working values of the bin loop (one frame is analysed at a time).
    std::array<float, kBins> magnitudes{};
    std::array<double, kBins> phases{};
    std::array<float, kBins> envelope{};
    std::array<double, kBins + 1> magnitudeSums{};  // prefix sums for the envelope

    // Allocates the two spectra (about 60 kB) and builds the window table: the only
    // allocation.
    void prepare();

    void reset() noexcept
    {
        for (Spectrum& s : spectra)
            s.clear();
        spectralPosition = 0;
    }
};

}  // namespace orvane
