#pragma once

#include <array>

#include "dsp/filters/SpectrumVowel.h"
#include "dsp/primitives/OversamplingLowpass.h"
#include "modules/fx/expanded/BucketChorus.h"
#include "modules/fx/expanded/CharacteristicDrive.h"
#include "modules/fx/expanded/ContourEqualizer.h"
#include "modules/fx/expanded/DiffusionTank.h"
#include "modules/fx/expanded/PeakDynamics.h"
#include "modules/fx/expanded/UpDownDynamics.h"

namespace orvane {

// Nine independent stereo effects of which the mode runs one: 0 "Characteristic
// Drive", 1 "Five-Band Equalizer", 2 "Diffusion Tank", 3 "Up/Down Bands", 4 "Peak
// Dynamics", 5 "Vowel Network", 6 "Contour Mixer", 7 "Cycle Folder", 8 "Bucket
// Chorus". The expanded slot runs it as its engine type 35, handing it the mapped
// controls every 16 frames.
//
// Every mode keeps its own state, so a mode change takes effect at the next frame
// without clearing anything. Only prepare allocates.
class SpectrumEffectSet
{
public:
    static constexpr int kControlCount = 32;
    static constexpr int kModeCount = 9;
    using Controls = std::array<float, kControlCount>;

    // Stores the rate and prepares every mode's block for it (the up/down block redesigns
    // its crossovers for the new rate), then resets.
    void prepare(double sampleRate);

    // Clears every state of every mode; the settings stay.
    void reset() noexcept;

    // Selects the mode (limited to 0..8) and sets it from its controls in their
    // physical units (the order of the mode's control spec). amountScale scales the
    // up/down amount (an effect rack's slot mix); oversample runs the drive and folder
    // shapes at four times the rate; directBands is the up/down block's option. Only
    // the selected mode is set; a non-finite control takes its default.
    void set(int mode, const Controls& controls, float amountScale, bool oversample, bool directBands) noexcept;

    // One stereo frame in place.
    void process(float& left, float& right) noexcept;

    [[nodiscard]] int mode() const noexcept { return currentMode; }
    // Gain reduction of the last frame in dB (>= 0) in modes 3 and 4, otherwise 0.
    [[nodiscard]] float gainReductionDb() const noexcept;
    // Linear gain after the shape (modes 0 and 7) or on the frame (mode 6).
    [[nodiscard]] float outputGain() const noexcept { return gain; }

private:
    // The drive or folder shape of one sample (modes 0 and 7).
    [[nodiscard]] float shape(float v) const noexcept;

    // ---- settings ----
    double rate = 48000.0;
    int currentMode = 0;
    CharacteristicDrive drive{0.0f, 3};  // mode 0
    double folderScale = 0.1;            // mode 7: sin(folderScale v) ...
    double folderGain = 10.0;            // ... times folderGain
    bool triangle = false;               // mode 7: arcsine of the sine
    float gain = 1.0f;
    bool oversampling = false;
    // The last set, re-applied by prepare at the new rate.
    bool configured = false;
    Controls lastControls{};
    float lastAmountScale = 1.0f;
    bool lastDirectBands = false;

    // ---- blocks, one per mode ----
    std::array<OversamplingLowpass, 2> oversamplers{};
    std::array<float, 2> previousInputs{};
    ContourEqualizer equalizer;
    DiffusionTank tank;
    UpDownDynamics upDown;
    PeakDynamics peak;
    std::array<SpectrumVowel, 2> vowels{};
    BucketChorus chorus;
};

}  // namespace orvane
