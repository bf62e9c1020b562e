#pragma once

namespace orvane {

// Spectrum ladder: an oversampled four-stage nonlinear ladder solved as ordinary
// differential equations, ds_j/dt = wc (T_j(in_j) - T_j(s_j)) with in_0 = x - k s_3,
// where T is the stage nonlinearity (shapes 0..10). Methods: 0 trapezoidal with
// Newton iteration, 1 fourth-order Runge-Kutta, 2 midpoint, 3 exponential Euler,
// 4 sequential exponential stages. Optional anti-alias sections (profiles 1, 2) run
// at the oversampled rate. Two channels of state (0 and 1).
class SpectrumLadderFilter
{
public:
    struct Section
    {
        double b0 = 1.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
    };

    // Rate within 8..384 kHz (48 kHz when not finite), oversampling 1..4; clears
    // every channel.
    void prepare(double sampleRate, int oversampling) noexcept;
    void reset() noexcept;

    void setBandLimitedProfile(int profile) noexcept;
    void setMethod(int method) noexcept { solver = method; }
    void setShape(int shape) noexcept { shapeNumber = shape; }
    // At least 0 (a negative amount would let shape 9 divide by zero); not finite 0.
    void setShapeAmount(double amount) noexcept;

    void set(double cutoffHz, double resonance, double drive, double outputGain) noexcept;
    void setMatched(double cutoffHz, double resonance, double driveAmount) noexcept;

    // One sample of channel 0 or 1 (other indexes use the nearer one).
    [[nodiscard]] float processChannel(float x, int channel) noexcept;

    // Monotone piecewise-cubic curve through n knots (weighted harmonic tangents);
    // with limitEnds the end tangents are three-point estimates held within 0..3
    // times the end slope; outside the knots the curve continues linearly.
    [[nodiscard]] static double interpolate(const double* knots, const double* values, int count, double point,
                                            bool limitEnds) noexcept;

    // Read-only solver statistics of the last processChannel call, for tests: the
    // most Newton steps one stage took, and the feedback passes (method 0).
    [[nodiscard]] int lastNewtonSteps() const noexcept { return newtonSteps; }
    [[nodiscard]] int lastFeedbackPasses() const noexcept { return feedbackPasses; }
    // The last sub-step's ladder output in double precision, before the band-limit
    // sections and the output gain.
    [[nodiscard]] double lastLadderOutput() const noexcept { return ladderOutput; }
    [[nodiscard]] double feedback() const noexcept { return k; }
    [[nodiscard]] double drive() const noexcept { return b; }
    [[nodiscard]] double stageG() const noexcept { return g; }

private:
    struct Channel
    {
        double s[4] = {};
        double previousInput = 0.0;
        double estimate = 0.0;
        double z[2][2] = {};
        double delayed = 0.0;
    };

    struct Transfer
    {
        double value;
        double slope;
    };

    [[nodiscard]] Transfer transfer(int stage, double x) const noexcept;
    void derivative(const double* s, double x, double* d) const noexcept;
    double processSequential(Channel& c, double x) noexcept;
    double processInternal(Channel& c, double x) noexcept;
    double processOde(Channel& c, double a, double z) noexcept;
    void updateSections() noexcept;

    // settings
    double rate = 48000.0;
    int oversample = 2;
    int solver = 0;
    int shapeNumber = 0;
    double shapeAmount = 0.5;
    int profile = 0;
    bool bandLimited = false;
    // set key (cleared by prepare and a profile change)
    bool keyValid = false;
    double keyArguments[4] = {};
    // derived
    double g = 0.05;
    double w = 0.1;
    double eulerStep = 1.0 - 0.9048374180359595;  // 1 - exp(-w)
    double k = 0.0;
    double b = 1.0;
    double gain = 1.0;
    Section sections[2];
    // running state
    Channel channels[2];
    int newtonSteps = 0;
    int feedbackPasses = 0;
    double ladderOutput = 0.0;
};

}  // namespace orvane
