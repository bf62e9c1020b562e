#pragma once

#include "dsp/filters/FilterMath.h"

namespace orvane {

// The set step's front shared by the vector models: the cutoff limited to
// 1 Hz..0.44 x rate (1000 Hz when not finite), the resonance to 0..top (0 when not
// finite), and a key of the last limited values with a selector (variant, response),
// so that an unchanged call returns at once.
class VectorSetKey
{
public:
    void invalidate() noexcept { valid = false; }

    // Limits cutoffHz and resonance in place; true (and the key stored) when they or
    // the selector differ from the key.
    bool update(double rate, int selector, float& cutoffHz, float& resonance, double topResonance) noexcept
    {
        cutoffHz = static_cast<float>(filtermath::limit(filtermath::finiteOr(cutoffHz, 1000.0), 1.0, 0.44 * rate));
        resonance = static_cast<float>(filtermath::limit(filtermath::finiteOr(resonance, 0.0), 0.0, topResonance));
        if (valid && selector == keySelector && cutoffHz == keyCutoff && resonance == keyResonance)
            return false;
        valid = true;
        keySelector = selector;
        keyCutoff = cutoffHz;
        keyResonance = resonance;
        return true;
    }

private:
    bool valid = false;
    int keySelector = 0;
    float keyCutoff = 0.0f;
    float keyResonance = 0.0f;
};

}  // namespace orvane
