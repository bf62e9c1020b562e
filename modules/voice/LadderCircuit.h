#pragma once

namespace ov25 {

// Four-stage transistor ladder with tanh nonlinearities, discretised with
// trapezoidal integrators and solved implicitly per sample by Newton iterations:
//   y_i = s_i + g (T(in_i) - T(y_i)),  in_1 = u,  in_i = y_(i-1),
//   u   = e x - k y4,
// with T = tanh, g = tan(pi fc / rate), k the resonance feedback and e the
// drive-dependent input gain.
class LadderCircuit
{
public:
    // Clears the integrator memories, the stage outputs and the input node;
    // gains and coefficient caches stay.
    void clearState() noexcept;

    // One oversampled sample with at most maxIterations Newton steps, started
    // from the line through the last two solutions (2 y[n-1] - y[n-2] for u
    // and each y). Returns y4 (1 + 0.35 k); a solution that is not finite or
    // leaves |y| < 8 clears the state and returns 0.
    double tick(double x, int maxIterations) noexcept;

    // Most ladders tickLanes solves together (LadderLanes::maxLanes).
    static constexpr int maxLanes = 8;

    // One to maxLanes independent ladders one sample each, with the same
    // results as a call of `tick` on each; their Newton steps run side by side.
    static void tickLanes(LadderCircuit* const* ladders, const double* inputs, int count, int maxIterations,
                          double* outputs) noexcept;

    double memories[4] = {0.0, 0.0, 0.0, 0.0};       // trapezoidal integrator memories s1..s4
    double stages[4] = {0.0, 0.0, 0.0, 0.0};         // stage outputs y1..y4 of the last sample
    double inputNode = 0.0;                          // u = e x - k y4
    double integratorGain = 0.0;                     // g
    double feedback = 0.0;                           // k, 0..4.35
    double inputGain = 1.0;                          // e, 0.1..16
    double cachedCutoff = -1.0;                      // cutoff integratorGain was computed for
    double cachedRate = -1.0;                        // oversampled rate integratorGain was computed for
    double earlierStages[4] = {0.0, 0.0, 0.0, 0.0};  // y1..y4 of the sample before the last
    double earlierInputNode = 0.0;                   // u of the sample before the last
};

}  // namespace ov25
