#pragma once

namespace orvane {

// Pure analog ladder: four saturating stages and a saturating input node in a
// resonance loop, y_j' = wc (P(in_j) - P(y_j)), node v = P(0.7 x - fb y4), solved
// implicitly (trapezoidal, one or two Newton passes) at twice the rate. Feedback,
// input gain, bias and make-up gain follow measured curves of cutoff, resonance and
// drive; P is the rational saturator. Above feedback 4 it self-oscillates.
class PureAnalogFilter
{
public:
    // Rate at least 1 Hz (48 kHz when not finite); clears the state and caches.
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void setParameters(float cutoffHz, float resonance) noexcept;
    [[nodiscard]] float process(float x, float drive) noexcept;

    // The loop feedback for a cutoff and resonance (measured curves).
    [[nodiscard]] static double feedbackFor(float cutoffHz, float resonance) noexcept;
    // One step at twice the rate; returns the fourth stage.
    double step(double x) noexcept;

    [[nodiscard]] double feedback() const noexcept { return fb; }
    [[nodiscard]] double inputGain() const noexcept { return gainIn; }
    [[nodiscard]] double bias() const noexcept { return biasValue; }
    [[nodiscard]] double makeUpGain() const noexcept { return makeUp; }
    [[nodiscard]] double stageG() const noexcept { return g; }
    // Read-only for tests: Newton passes of the last step.
    [[nodiscard]] int lastNewtonPasses() const noexcept { return newtonPasses; }

private:
    void updateDriveCurves(float drive) noexcept;

    // settings and caches
    double rate = 48000.0;
    float cutoffKey = -1.0f;
    float resonanceKey = -1.0f;
    float driveKey = -1.0f;
    double effectiveCutoff = -1.0;
    bool recompute = true;
    // derived
    double g = 0.0;
    double fb = 0.0;
    double makeUp = 0.6568947391680241;
    double gainIn = 2.20105764;
    double highAmount = 0.0;
    double lowCutoffAmount = 0.0;
    double lowFeedbackAmount = 0.0;
    double biasValue = 0.0;
    double biasSaturated = 0.0;
    double dcCoefficient = 0.0;
    // running state
    double dcState = 0.0;
    double previousInput = 0.0;
    double node = 0.0;
    double nodeBefore = 0.0;
    double s[4] = {};
    double last[4] = {};
    double beforeLast[4] = {};
    int newtonPasses = 0;
};

}  // namespace orvane
