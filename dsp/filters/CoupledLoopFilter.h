#pragma once

namespace orvane {

// Coupled loop: a trapezoidal four-pole low-pass whose resonance feedback passes a
// tanh, solved per sample by five Newton steps on the output. Resonance 0..1 sets
// the loop feedback q = 1..4; the drive sets the tanh's gain (and with a saturating
// output the output tanh's as well).
class CoupledLoopFilter
{
public:
    // Rate at least 1 Hz (48 kHz when not finite); cutoff 1000 Hz, feedback 1.
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void setParameters(float cutoffHz, float resonance) noexcept;
    [[nodiscard]] float process(float x, float drive, bool saturateOutput) noexcept;

    [[nodiscard]] double loopFeedback() const noexcept { return q; }
    [[nodiscard]] double driveNormaliser() const noexcept { return n; }
    [[nodiscard]] double stageG() const noexcept { return G; }

private:
    double rate = 48000.0;
    float cutoffKey = 1000.0f;
    double G = 0.0;
    double G4 = 0.0;
    double q = 1.0;
    double n = 1.1547005383792517;
    double y = 0.0;
    double s[4] = {};
};

}  // namespace orvane
