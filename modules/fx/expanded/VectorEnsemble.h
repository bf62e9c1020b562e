#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "modules/fx/expanded/ParametricSection.h"
#include "modules/fx/expanded/VectorStereoSpread.h"

namespace orvane {

// An ensemble of up to eight voices per channel: the high-passed input runs through
// a short line per channel read at up to seven triangle-modulated delays, each voice
// on its own clock and start phase, summed with the dry signal; the wet pair then
// passes a quadrature stereo spread (the dimension stage) that turns at 0.454875 Hz.
//
// Controls, in the order set reads them: VOICES [0] (1, 2, 3, 4, 6 or 8: 5 runs six
// voices, 7 and more eight, below 2 one), RATE 0..100 % [1], DETUNE 0..100 % [2] (0.1
// to 10.1 ms of sweep), ENSEMBLE MIX % [3], DIMENSION SIZE % [4], DIMENSION MIX % [5];
// non-finite: 4 voices, 50 %, 50 %, 0, 50 %, 0.
//
// The voice phases stand still until the first non-zero input after prepare or a
// clear, so a silent start always begins at the same place in the sweep.
class VectorEnsemble
{
public:
    static constexpr int kMaxVoices = 8;
    static constexpr int kDelayedVoices = kMaxVoices - 1;

    // Clock multipliers and start phases (cycles) of the delayed voices: the left
    // channel's seven, then the right's.
    static constexpr std::array<double, 2 * kDelayedVoices> clocks_{
        0.98047633813782, 1.06216530692896, 0.88997673807671, 1.29683985019968, 0.70710678207728,
        1.54221142683967, 0.59460354016584, 1.01991239073748, 0.93711546224249, 1.10745232905972,
        1.41421259002237, 0.77378253192343, 1.6817923990502,  0.64841980260262};
    static constexpr std::array<double, 2 * kDelayedVoices> initialPhases_{
        0.5509638062033,  0.19708676787755, 0.61400645851305, 0.56344350317379, 0.8561158918845,
        0.03100715253582, 0.69858673693883, 0.79318766137301, 0.02777097989664, 0.73441510402388,
        0.08088024965546, 0.98990415190978, 0.81409405628808, 0.6883444460137};

    // Rate not finite: 48000; then limited to 8000..384000. Sizes and zeroes both
    // lines (ceil(0.024 x rate) + 8 samples) and the dimension stage, designs the
    // input high-pass and starts every phase. The only operation that allocates.
    void prepare(double sampleRate);

    // Back to the state prepare leaves, the settings kept: what a non-finite input
    // clears, and the dimension phase at 0.
    void clear() noexcept;

    void set(const std::array<float, 32>& controls) noexcept;

    // One frame in place. A non-finite input sample silences the frame and clears
    // the lines, the dimension line, the filter states and the voice phases.
    void process(float& left, float& right) noexcept;

    [[nodiscard]] int voices() const noexcept { return voiceCount; }
    [[nodiscard]] const VectorStereoSpread& dimension() const noexcept { return dimensionStage; }
    // Phase of delayed voice `voice` (0..6) on channel 0 (left) or 1 (right), cycles.
    [[nodiscard]] double voicePhase(int channel, int voice) const noexcept
    {
        return phases[static_cast<std::size_t>(kDelayedVoices * channel + voice)];
    }

private:
    // The non-finite input path: lines, dimension line and filter states cleared,
    // phases restarted, write position 0, no signal seen.
    void clearSignal() noexcept;

    // ---- settings ----
    double rate = 48000.0;
    int voiceCount = 4;
    double rateIncrement = 0.25 / 48000.0;  // cycles per sample before the clocks
    double detuneSeconds = 0.0051;
    float ensembleMix = 0.5f;
    float dimensionMix = 0.0f;

    // ---- running state ----
    std::array<std::vector<float>, 2> lines{};
    std::int32_t writeIndex = 0;
    ParametricSection inputHighPass;  // both channels
    std::array<double, 2 * kDelayedVoices> phases = initialPhases_;
    bool signalSeen = false;
    VectorStereoSpread dimensionStage;
};

}  // namespace orvane
