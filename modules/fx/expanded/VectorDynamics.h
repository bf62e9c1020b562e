#pragma once

#include <array>

#include "modules/fx/expanded/ParametricSection.h"

namespace orvane {

// Linked three-band upward and downward dynamics. Two Butterworth crossovers (each
// side of a split is the same section twice: a Linkwitz-Riley pair, without all-pass
// compensation) give low, mid and high bands; each band's detector follows the
// stereo power or level with its own attack and release, and its gain moves towards
// the target (upward below BELOW, downward above ABOVE, limited by MAX BOOST and
// MAX CUT) with the shared gain attack when it falls and the band's recovery time
// when it rises. The band sum passes a 12 Hz DC blocker and the output gain.
//
// Controls, in the order set reads them: per band (low 0..4, mid 5..9, high 10..14)
// BELOW, ABOVE (-100..40 dB), UP (0..100 %), RATIO (1..1000), GAIN (-48..48 dB);
// AMOUNT % [15]; LOW CROSSOVER [16] (20 Hz .. 0.1 x rate); HIGH CROSSOVER [17]
// (1.2 x low .. 0.4 x rate); per band DET ATTACK, DET RELEASE and RECOVERY in ms
// [18..26]; GAIN ATTACK ms [27]; INPUT and OUTPUT dB [28, 29]; MAX BOOST and MAX CUT
// dB [30, 31]. Non-finite controls take their defaults.
class VectorDynamics
{
public:
    // Stores max(rate, 8000) (not finite: 48000), sets the DC blocker, forgets the
    // crossover design (the next set designs the sections for this rate) and clears
    // every state, as reset does.
    void prepare(double sampleRate) noexcept;

    // Clears the sections, the detectors, the DC blocker and the meter. The smoothed
    // gains start at +40 dB, or at the maximum boost of the next set when that is
    // lower, and fall to their targets with the gain attack.
    void reset() noexcept;

    void set(const std::array<float, 32>& controls) noexcept;

    // Power detection (false, mode 0) or level detection (true, mode 1).
    void setLevelMode(bool on) noexcept { levelMode = on; }

    // One frame in place; a non-finite input sample counts as 0.
    void process(float& left, float& right) noexcept;

    // The largest cut over the three bands in the last frame, dB (>= 0).
    [[nodiscard]] float reductionDb() const noexcept { return reduction; }
    // Smoothed gain of band 0 (low), 1 (mid) or 2 (high) before AMOUNT, dB.
    [[nodiscard]] double smoothedGainDb(int band) const noexcept
    {
        return bands[static_cast<std::size_t>(band)].smoothedGainDb;
    }

private:
    struct Band
    {
        // ---- settings ----
        double belowDb = -24.0;
        double aboveDb = -6.0;
        double up = 0.0;            // 0..1
        double ratioFactor = 0.0;   // 1 - 1 / ratio
        double staticGainDb = 0.0;  // the band's GAIN
        double detectAttack = 0.0;
        double detectRelease = 0.0;
        double recovery = 0.0;
        // ---- running state ----
        double envelope = 0.0;
        double smoothedGainDb = 0.0;  // dynamic gain
    };

    // ---- sections: low crossover LP, LP, HP, HP; high crossover LP, LP, HP, HP ----
    std::array<ParametricSection, 8> sections{};

    // ---- settings ----
    double rate = 48000.0;
    double lowCrossoverHz = -1.0;  // of the current design; negative: none yet
    double highCrossoverHz = -1.0;
    std::array<Band, 3> bands{};
    double gainAttack = 0.0;
    double amount = 1.0;
    double inputGain = 1.0;
    double outputGain = 1.0;
    double maxBoostDb = 40.0;
    double maxCutDb = 40.0;
    bool levelMode = false;
    bool gainsStarted = false;  // the first set after a reset has placed the gains

    // ---- DC blocker: y = (sum - previous sum) x blockerIn + previous output x blockerFeedback ----
    double blockerIn = 1.0;
    double blockerFeedback = 1.0;
    std::array<double, 2> previousSum{};
    std::array<double, 2> previousOutput{};

    float reduction = 0.0f;
};

}  // namespace orvane
