#pragma once

#include <array>

#include "dsp/primitives/OversamplingLowpass.h"
#include "modules/fx/expanded/CharacteristicDrive.h"

namespace orvane {

// Make-up gain in dB of the shaper's resonant filter at a Q (limited to 0.5..15) for
// 1..3 sections and a response class (0 low-pass and high-pass, 1 band-pass): the
// louder the resonance, the more it is pulled down.
[[nodiscard]] double spectrumShaperFilterGainDb(double q, int sections, int responseClass) noexcept;

// A stereo waveshaper with a resonant filter beside it: eight curves (the
// characteristic drive circuits, a cubic drive and a sine or triangle phase folder),
// optionally four times oversampled, and a trapezoidal state-variable filter of one
// to three sections before or after the curve, followed by an optional dark low-pass.
//
// Nothing here allocates; prepare designs the oversampling and dark filters.
class SpectrumShaper
{
public:
    static constexpr int kControls = 32;
    using Controls = std::array<float, kControls>;

    enum Response : int
    {
        LowPass = 0,
        AllPass,
        HighPass,
        BandPass,
        Notch
    };

    // Rate (non-finite: 48000; limited to 8000..384000), the oversampling low-passes
    // for factor 4, the dark low-pass at min(0.49 x rate, 6000) Hz; clears.
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // Mode 0..7 ("Exponential" .. "Phase Fold"); controls 0 DRIVE (dB), 1 AUTO GAIN
    // (TRIANGLE in mode 7), 2 OUTPUT (dB), 3 FILTER ENABLE, 4 FREQUENCY (Hz), 5 Q,
    // 6 response, 7 SLOPE (sections), 8 POST FILTER, 9 DARK; `oversample` the slot's
    // cubic-read flag.
    void set(int mode, const Controls& controls, bool oversample) noexcept;

    void process(float& left, float& right) noexcept;
    // The resonant filter alone, with its make-up gain.
    void processFilter(float& left, float& right) noexcept;

    // ---- observers -------------------------------------------------------------
    [[nodiscard]] double outputGain() const noexcept { return gain; }
    [[nodiscard]] double filterCompensation() const noexcept { return compensation; }

private:
    struct Section
    {
        double ic1 = 0.0;
        double ic2 = 0.0;
    };

    [[nodiscard]] double shape(double x) const noexcept;
    [[nodiscard]] double filter(int channel, double x) noexcept;

    // settings
    double rate = 48000.0;
    int mode = 0;
    double drive = 0.0;
    bool flag = false;  // auto gain (modes 0..6), triangle (mode 7)
    bool oversampling = false;
    double gain = 1.0;
    CharacteristicDrive curve;
    double foldGain = 1.0;    // mode 7: G^1.25 x pi / 20
    double foldLevel = 10.0;  // mode 7: 10 G^-0.25
    double cubicGain = 0.1;   // mode 2: 0.1 G

    bool filterOn = false;
    bool post = false;
    bool dark = false;
    int response = LowPass;
    int sections = 1;
    double a1 = 1.0, a2 = 0.0, a3 = 0.0, k = 1.0;
    double compensation = 1.0;
    double darkA1 = 1.0, darkA2 = 0.0, darkA3 = 0.0;

    // state
    std::array<OversamplingLowpass, 2> oversamplers{};
    std::array<double, 2> previous{};
    std::array<std::array<Section, 3>, 2> sectionStates{};
    std::array<Section, 2> darkStates{};
};

}  // namespace orvane
