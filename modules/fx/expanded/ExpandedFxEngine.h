#pragma once

#include <array>
#include <cstdint>

#include "dsp/filters/TappedCascadeFilter.h"
#include "dsp/filters/VectorDiscreteFilter.h"
#include "dsp/filters/VectorFormants.h"
#include "dsp/filters/VectorMorph24.h"
#include "dsp/filters/VectorRing.h"
#include "dsp/filters/VectorShelf.h"
#include "dsp/primitives/CoreFxSpec.h"
#include "modules/fx/expanded/GainDynamics.h"
#include "modules/fx/expanded/ResonantPhaseFilter.h"
#include "modules/fx/expanded/SpectrumChorus.h"
#include "modules/fx/expanded/SpectrumEffectSet.h"
#include "modules/fx/expanded/SpectrumPitchEcho.h"
#include "modules/fx/expanded/SpectrumShaper.h"
#include "modules/fx/expanded/VectorDynamics.h"
#include "modules/fx/expanded/VectorEffectSet.h"
#include "modules/fx/expanded/VectorEcho.h"
#include "modules/fx/expanded/VectorEnsemble.h"
#include "modules/fx/expanded/VectorEqualizer.h"
#include "modules/fx/expanded/VectorOutputStage.h"
#include "modules/fx/expanded/VectorPeakFilter.h"
#include "modules/fx/expanded/VectorPhase.h"
#include "modules/fx/expanded/VectorShift.h"
#include "modules/fx/expanded/VectorStereoSpread.h"
#include "modules/fx/expanded/VectorTone.h"

namespace orvane {

// The engine path of the expanded slot (types 34..55): the spec of the running type
// and mode, the control refresh every 16 frames that maps the normalized controls to
// physical values, the model filters of the filter types (a left and a right
// instance each) and the stereo processors of the other types.
struct ExpandedFxEngine
{
    static constexpr int kRefreshFrames = 16;

    CoreFxSpec coreSpec;
    std::int32_t engineControlCountdown = 0;                // frames to the next refresh
    std::array<double, CoreFxSpec::kMaxControls> values{};  // mapped controls

    // Filter types: 39, 41, 42, 47, 48, 49, 50, 51, 52, 54 and 55.
    std::array<TappedCascadeFilter, 2> tappedCascades{};
    std::array<VectorRing, 2> vectorRings{};
    std::array<VectorFormants, 2> vectorFormants{};
    std::array<VectorMorph24, 2> vectorMorphs{};
    std::array<VectorShelf, 2> vectorShelves{};
    std::array<VectorDiscreteFilter, 2> discreteFilters{};
    VectorPhase vectorPhase;
    std::array<ResonantPhaseFilter, 2> resonantPhases{};
    VectorEqualizer vectorEqualizer;
    std::array<VectorPeakFilter, 2> peakFilters{};
    // Type 47: ladder, state, circuit, comb and vowel filters, a pair of each.
    VectorTone vectorTone;

    // Type 34.
    VectorEffectSet vectorSet;

    // Type 35.
    SpectrumEffectSet spectrumSet;

    // Type 37; mode 1 turns both outputs over.
    SpectrumChorus spectrumChorus;
    bool inverseChorus = false;

    // Type 38, set by the slot, which passes its cubic-read switch for oversampling.
    SpectrumShaper spectrumShaper;

    // Type 41's key per channel: configured, response, cutoff, resonance.
    struct TapKey
    {
        bool configured = false;
        FilterMode response = FilterMode::LowPass;
        double cutoff = 0.0;
        double resonance = 0.0;
    };
    std::array<TapKey, 2> tapKeys{};
    // Type 36 (mode 0: the spread, otherwise the output stage) and 53.
    VectorStereoSpread stereoSpread;
    VectorOutputStage outputStage;
    bool outputStageMode = false;  // type 36 in a mode other than 0
    VectorEnsemble vectorEnsemble;
    // Type 40 (mode 1: level detection) and 43.
    VectorDynamics vectorDynamics;
    GainDynamics gainDynamics;
    // Type 44, running in the slot's history.
    SpectrumPitchEcho pitchEcho;

    float tapDriveGain = 1.0f;
    float drive = 1.0f;  // drive argument of types 49, 51, 52, 55
    float morph = 0.0f;  // morph argument of types 51, 52, 55
    double rate = 48000.0;

    // Types 45 and 46, whose delay memory is the slot's history. The slot prepares
    // the echo on its history rows once they are sized.
    VectorEcho vectorEcho;
    VectorShift vectorShift;

    // Sizes the lines of the spread, the ensemble, the Spectrum set and chorus, the tone set's
    // combs and the vector effect set's delay, and the vector effect set's character
    // filters: allocates (may throw std::bad_alloc).
    void prepare(double sampleRate);
    void reset() noexcept;

    // Settings of the type's processor from `values` (the refresh step of the type).
    void setFilters(std::int32_t type, std::int32_t mode) noexcept;
    // Settings of types 45 and 46 from `values`: the echo's, and the shifter's with its
    // feedback delay (TIME in ms, or in quarter notes of the tempo in mode 1) in
    // frames of a history of `historyLength`.
    void setDelays(std::int32_t type, std::int32_t mode, double tempoBpm, std::int32_t historyLength) noexcept;
    // One frame of the type's processor; false when the type has none here.
    bool processFilters(std::int32_t type, float& left, float& right) noexcept;
    // `values` in single precision, as the stereo processors' set reads them.
    [[nodiscard]] std::array<float, CoreFxSpec::kMaxControls> floatValues() const noexcept;
};

}  // namespace orvane
