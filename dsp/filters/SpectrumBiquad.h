#pragma once

namespace orvane {

// Spectrum biquad: a one-pole (types 0 and 4) or a cascade of one to three
// trapezoidal state-variable stages (low-pass 1..3, high-pass 5..7, band-pass 8..10,
// notch 11..13, all-pass 14..16) on an exponential resonance-to-Q curve (Q 0.5..15),
// with a level compensation per order and family that holds the loudness as the
// resonance rises.
class SpectrumBiquad
{
public:
    // Rate within 8..384 kHz (48 kHz when not finite).
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    void set(int type, double cutoffHz, double resonance) noexcept;
    [[nodiscard]] float process(float x) noexcept;

    [[nodiscard]] double compensationGain() const noexcept { return gain; }
    [[nodiscard]] double damping() const noexcept { return k; }

    // The compensation curve in dB for an order (1..3) at resonance r (0..1).
    [[nodiscard]] static double compensationDb(int order, bool bandPass, double resonance) noexcept;

private:
    enum class Kind
    {
        LowPass,
        AllPass,
        HighPass,
        BandPass,
        Notch,
    };

    // parameters and set key
    double rate = 48000.0;
    int keyType = -1;
    double keyCutoff = -1.0;
    double keyResonance = -1.0;
    // derived
    int type = 1;
    Kind kind = Kind::LowPass;
    int order = 1;
    bool onePole = false;
    double g = 0.0;
    double k = 2.0;
    double a1 = 1.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double gain = 1.0;
    // running state
    double onePoleState = 0.0;
    double ic1[3] = {};
    double ic2[3] = {};
};

}  // namespace orvane
