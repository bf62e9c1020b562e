#pragma once

#include "dsp/filters/TrapezoidalSection.h"
#include "dsp/primitives/FilterMode.h"

namespace orvane {

// Steep split engine: a low-pass and a high-pass cascade of ten identical
// Butterworth sections each (240 dB per octave, -30.1 dB at the cutoff), combined
// per response: band-pass runs both in series with the edges spread apart, notch
// adds them with the edges crossed.
class SteepSplitFilter
{
public:
    class Cascade
    {
    public:
        void design(double g) noexcept;
        void clear() noexcept;
        [[nodiscard]] double process(double x, bool highPass) noexcept;
        [[nodiscard]] bool finite() const noexcept;

    private:
        TrapezoidalSection sections[10];
    };

    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void set(FilterMode response, double cutoffHz, double splitAmount) noexcept;
    [[nodiscard]] float process(float x) noexcept;

    // The cascades' corner frequencies after the set step (Hz).
    [[nodiscard]] double lowCornerHz() const noexcept { return lowHz; }
    [[nodiscard]] double highCornerHz() const noexcept { return highHz; }

private:
    double rate = 48000.0;
    FilterMode response = FilterMode::LowPass;
    bool keyValid = false;
    FilterMode keyResponse = FilterMode::LowPass;
    double keyCutoff = -1.0;
    double keyAmount = -1.0;
    double lowHz = 1000.0;
    double highHz = 1000.0;
    Cascade low;
    Cascade high;
};

}  // namespace orvane
