#pragma once

#include "modules/fx/expanded/FxDelayLine.h"

#include <array>

namespace orvane {

// Mono-in, stereo-out plate reverb after Dattorro's figure-eight tank ("Effect
// Design, Part 1", JAES 1997): pre-delay, low cut and one-pole high cut, four input
// all-passes, then two cross-coupled halves, each a modulated all-pass, a delay, a
// damping low-pass, a second all-pass and a second delay, read out through fourteen
// fixed taps. Lengths are given in samples at 29761 Hz and scaled by the running
// rate and the size parameter; lines are sized for the largest size, motion offset
// and motion depth.
//
// Owners (the expanded slot's tank front end, the spectrum effect set) call set
// every 16 frames with smoothed values. The fields are public so that owners and
// tests can inspect the tank; only prepare allocates.
class DiffusionTank
{
public:
    // The tank's settings in the tank's own units; set replaces a non-finite field
    // by its default and clamps it to its range.
    struct Parameters
    {
        float predelayMs = 20.0f;                 // 0..200
        float decay = 0.46f;                      // gain per half-loop, 0..0.925
        float damping = 0.6f;                     // one-pole coefficient, 0..0.9995
        float highCutHz = 15000.0f;               // 100..20000
        float lowCutHz = 200.0f;                  // 0..10000; 0 switches it off
        float size = 1.0f;                        // 0.1..1.9
        float width = 1.0f;                       // 0..1
        float motionDepth = 0.00027f;             // seconds, 0..0.002
        float motionRate = 1.0f;                  // Hz, 0..5
        float motionOffset = 0.0f;                // samples at 29761 Hz, -32..32
        float motionPhase = 0.0f;                 // radians, 0..2 pi
        float stereoPhase = 1.5707963705062866f;  // radians, 0..2 pi
        float rightRate = 1.0f;                   // 0.5..2
    };

    // The lines, in order: input all-passes 1 to 4; left and right modulated
    // all-pass; left and right delay 1; left and right all-pass 2; left and right
    // delay 2; pre-delay.
    enum Line : int
    {
        inputAllpass1 = 0,
        inputAllpass2,
        inputAllpass3,
        inputAllpass4,
        leftModulated,
        rightModulated,
        leftDelay1,
        rightDelay1,
        leftAllpass2,
        rightAllpass2,
        leftDelay2,
        rightDelay2,
        predelay,
        lineCount
    };

    // Runs at 48000 Hz with the default parameters until prepared (with no lines,
    // every read is 0).
    DiffusionTank() noexcept;

    // Limits the rate (non-finite: 48000; then 8000..384000), sizes the 13 lines
    // (the only allocation), re-applies the parameters and clears the tank.
    void prepare(double sampleRate);

    // Silences the tank: rewinds the lines (their memory is not touched) and clears
    // the phases and filter states. The parameters stay. Both owners' resets call it.
    void reset() noexcept;

    // Limits and stores p, then derives the scale and the cut coefficients.
    void set(Parameters p) noexcept;

    static constexpr std::size_t kTableControls = 13;

    // The record from the thirteen tank controls in their table units, in the order of
    // the tank front end's table: PREDELAY ms, DECAY %, DAMPING %, HIGH CUT Hz, LOW CUT
    // Hz, SIZE, WIDTH %, MOTION DEPTH ms, MOTION RATE Hz, MOTION PHASE deg, STEREO
    // PHASE deg, MOTION OFFSET ms at the tank's 29761 Hz, RIGHT RATE.
    [[nodiscard]] static Parameters fromTableUnits(const std::array<float, kTableControls>& values) noexcept;

    // One frame: the mean of left and right in, the tank's stereo output out.
    void process(float& left, float& right) noexcept;

    // Schroeder all-pass on a line: d = the line at `delay`, v = x - g d is written
    // (limited), g v + d is returned (with v unlimited).
    static float allpass(FxDelayLine& line, float x, double delay, float g) noexcept;

    double sampleRate = 48000.0;
    double scale = 1.0;              // samples per tank sample: fs / 29761 x size
    std::array<double, 2> phases{};  // left, right modulation phase (radians)
    Parameters parameters;
    std::array<FxDelayLine, lineCount> lines;
    std::array<float, 2> dampingStates{};
    float highCutState = 0.0f;
    float lowCutState = 0.0f;
    float lowCutCoefficient = 0.0f;
    float highCutCoefficient = 0.0f;
};

}  // namespace orvane
