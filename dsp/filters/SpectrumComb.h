#pragma once

#include <cstddef>
#include <vector>

namespace orvane {

// Spectrum comb: a tuned delay line read with four-point Lagrange interpolation.
// Variants: 0 feedback comb; 1 feed-forward comb (the line holds the dry input);
// 2 feedback comb with a tone low-pass in the loop, its phase delay taken out of
// the line so the comb stays in tune; 3 the band between two tone low-passes in
// the loop; 4 the part above the tone low-pass. Variants 2..4 remove DC in the loop
// and can add a dispersion all-pass (stiff-string stretching), also compensated in
// the line length at the comb frequency.
class SpectrumComb
{
public:
    // Rate at least 1 kHz (48 kHz when not finite). Allocates the line: 0.11 s and
    // eight samples, at most the 384 kHz size (a higher rate clamps the delay).
    void prepare(double sampleRate);
    void reset() noexcept;

    void set(int variant, double frequencyHz, double feedback, double toneHz, double dispersion) noexcept;
    [[nodiscard]] float process(float x) noexcept;

    // The line read at the current delay: y(n) is the sample written n samples ago.
    [[nodiscard]] double read() const noexcept;
    [[nodiscard]] double delaySamples() const noexcept { return delay; }

    // Corner frequency (Hz) of the dispersion all-pass for a pitch and an amount 0..1.
    [[nodiscard]] static double dispersionFrequency(double pitchHz, double amount) noexcept;

    static constexpr std::size_t kMaxLength = 42248;  // ceil(0.11 x 384000) + 8

private:
    void clearLoop() noexcept;

    // parameters and set key
    double rate = 48000.0;
    bool initialised = false;
    int keyVariant = -1;
    double keyFrequency = 0.0;
    double keyFeedback = 0.0;
    double keyTone = 0.0;
    double keyDispersion = 0.0;
    // derived
    int variant = 0;
    double delay = 2.0;
    double feedbackGain = 0.0;
    double outputGain = 1.0;
    double dcG = 0.0;
    double toneG = 0.0;
    bool dispersive = false;
    double allPassC = 0.0;
    // running state
    std::vector<double> line;
    std::size_t writeIndex = 0;
    double dcState = 0.0;
    double toneState = 0.0;
    double toneState2 = 0.0;
    double allPassState = 0.0;
};

}  // namespace orvane
