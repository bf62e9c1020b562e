#pragma once
// The signal path of the Micro Filters: per channel a resonant four-pole
// low-pass (two identical state-variable sections), a resonant two-pole
// low-pass and a resonant two-pole high-pass in series, then an anti-aliased
// tanh saturator, all at twice the host rate and brought back with the
// twofold decimator (11.5 host samples of group delay, reported as 12).
//
// The cutoffs (SE pitch volts) and resonance amounts arrive per sample and are
// smoothed with a 4 ms one-pole; the coefficients follow only when a smoothed
// value moves, so static settled controls cost nothing per sample. A voice
// whose two inputs have been identical so far computes one channel.

#include "modules/voice/Decimator.h"
#include "modules/shared/TanhAdaa.h"

#include <array>

namespace ov25 {
class AnalogMicroCore
{
public:
    static constexpr int kFilters = 3;

    // Stores the rate, attaches both decimators to the shared twofold table and
    // clears every state. The module passes alwaysStereo false.
    void prepare(double sampleRate, bool alwaysStereo) noexcept;

    // A voice start: integrators, saturators, decimator histories, previous
    // inputs cleared; the smoothers jump to their targets on the next sample
    // and the voice is mono again.
    void clearVoice() noexcept;

    // One stretch of host samples. isStatic tells that none of the six control
    // inputs changes within the stretch.
    void processBlockKernel(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                            const float* cutoff1, const float* cutoff2, const float* cutoff3, const float* amount1,
                            const float* amount2, const float* amount3, int count, bool isStatic) noexcept;

    // True when one more smoothing step would leave all three smoothed cutoffs
    // and all three smoothed amounts exactly where they are.
    bool settled(float amount1, float amount2, float amount3) const noexcept;

    // Cutoff in Hz made from an SE-volt input: 440 x 2^(10 v - 5), the octaves
    // limited to +-16 (0 for a non-finite input), the result to [10 Hz, 0.43 fs].
    static double cutoffHz(float volts, double sampleRate) noexcept;
    // Q of filter 1 (0.7071 + 4 A^2) or of filters 2 and 3 (0.7071 + 7 A^2).
    static double resonanceQ(int filter, double amount) noexcept;

private:
    // Trapezoidal state-variable filter coefficients (Zavalishin's TPT form).
    struct Coefficients
    {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 0.0;
        double frequencyHz = -1.0, q = -1.0, rate = -1.0;  // what they were made for
    };
    struct Integrators
    {
        double ic1 = 0.0, ic2 = 0.0;
    };
    struct Channel
    {
        std::array<Integrators, 4> filter{};  // filter 1, its copy, filter 2, filter 3
        Decimator<2, 47> decimator;
        TanhAdaa saturator;
        double previousInput = 0.0;
    };

    static void design(Coefficients& c, double frequencyHz, double q, double rate) noexcept;
    void updateControls(float cut1, float cut2, float cut3, float amt1, float amt2, float amt3) noexcept;
    // One host sample through each of Count channels.
    template <int Count>
    void processChannels(Channel* const* channels, const double* inputs, const CurveTable& logCoshTable,
                         const CurveTable& tanhTable) noexcept;

    // Rate and smoothing.
    double fs_ = 48000.0;
    double smoothing_ = 0.0;  // 1 - exp(-1 / (0.004 fs))

    // Derived coefficients: filter 1, the copy of filter 1, filter 2, filter 3.
    std::array<Coefficients, 4> coefficients_{};

    // Controls: last cutoff input and the frequency made from it, smoothed values.
    std::array<float, kFilters> lastCutoffInput_{};
    std::array<double, kFilters> targetHz_{};
    std::array<double, kFilters> smoothedHz_{};
    std::array<double, kFilters> smoothedAmount_{};

    // Running state.
    std::array<Channel, 2> channels_{};
    bool firstSample_ = true;
    bool mono_ = true;
    bool alwaysStereo_ = false;
};

}  // namespace ov25
