#pragma once
// The local pin indices of the naive oscillator the Legacy Carrier builds on: the one
// place its pins are numbered, read by the module's registration and by every
// host patch that wires it. A pin of several channels names its first.

namespace ov25 {
struct OscillatorNaivePins
{
    static constexpr int pitch = 0;       // audio in: SE volts, 0.5 = 440 Hz
    static constexpr int pulseWidth = 1;  // audio in: 0..1
    static constexpr int waveform = 2;    // int in: 0 sine, 1 saw, 2 pulse, 3 triangle
    static constexpr int sync = 3;        // audio in: restart when rising above 0
    static constexpr int phaseMod = 4;    // audio in: phase modulation
    static constexpr int output = 5;      // audio out: -0.5..0.5
};

}  // namespace ov25
