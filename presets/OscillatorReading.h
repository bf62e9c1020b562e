#pragma once
// How the earlier edition's oscillator controls read: the octave, note, fine
// tune and shape of oscillators 1-4 ("OCT OSC n", "NOTE OSC n", "FINE OSC n",
// "SHAPE OSC n"). The panel prints these values with it and the instrument host
// plays them with it, so what the panel shows is what sounds.
//
// Each reading works on the control's position 0..1 as the panel computes it,
// in single precision, so both sides land on the same whole number even for
// values that sit a hair off a step ("NOTE OSC" 5 is 0.5 x 11 = 5.5, while
// "OCT OSC" 7 is 0.7f x 5 = 3.4999999).

#include "presets/ControlTable.h"

#include <cstdint>

namespace ov25 {

struct OscillatorReading
{
    // The waveforms in the order the shape positions and the oscillators
    // number them.
    enum Wave : std::int32_t
    {
        Sine = 0,
        Saw = 1,
        Pulse = 2,
        Triangle = 3
    };

    // (value - minimum) / (maximum - minimum) in single precision, limited to
    // 0..1; 0 for a value that is not a number or a control without a range.
    static float position(const ControlSpec& spec, float value) noexcept;

    // Octaves from the oscillator's base: round(p x 5) - 2, so -2..3, two
    // units of the control per octave and 0 at the control's middle step (4).
    static int octaves(float position) noexcept;
    // Semitones up: round(p x 11), 0..11.
    static int semitones(float position) noexcept;
    // Shape index round(p x 3), 0..3, which is also the Wave; the panel shows
    // it as "index + 1 / 4".
    static int shape(float position) noexcept;
    // Cents of a fine-tune control: the earlier edition's FINE OSC controls run
    // 1200 cents a unit, the oscillator bank's (ANALOG OSC n FINE) are in cents
    // already.
    static double fineCents(int id, float value) noexcept;
};

}  // namespace ov25
