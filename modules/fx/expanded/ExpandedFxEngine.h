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

namespace orvane {

// The engine path of the expanded slot (types 34..55): the spec of the running type
// and mode, the control refresh every 16 frames that maps the normalized controls to
// physical values, and the model filters of the filter types (a left and a right
// instance each).
struct ExpandedFxEngine
{
    static constexpr int kRefreshFrames = 16;

    CoreFxSpec coreSpec;
    std::int32_t engineControlCountdown = 0;  // frames to the next refresh
    std::array<double, CoreFxSpec::kMaxControls> values{};  // mapped controls

    // Filter types: 41, 49, 50, 51, 52 and 55.
    std::array<TappedCascadeFilter, 2> tappedCascades{};
    std::array<VectorRing, 2> vectorRings{};
    std::array<VectorFormants, 2> vectorFormants{};
    std::array<VectorMorph24, 2> vectorMorphs{};
    std::array<VectorShelf, 2> vectorShelves{};
    std::array<VectorDiscreteFilter, 2> discreteFilters{};

    // Type 41's key per channel: configured, response, cutoff, resonance.
    struct TapKey
    {
        bool configured = false;
        FilterMode response = FilterMode::LowPass;
        double cutoff = 0.0;
        double resonance = 0.0;
    };
    std::array<TapKey, 2> tapKeys{};
    float tapDriveGain = 1.0f;
    float drive = 1.0f;  // drive argument of types 49, 51, 52, 55
    float morph = 0.0f;  // morph argument of types 51, 52, 55
    double rate = 48000.0;

    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // Settings of the filter types from `values` (the refresh step of the type).
    void setFilters(std::int32_t type, std::int32_t mode) noexcept;
    // One frame of a filter type; false when the type is none of them.
    bool processFilters(std::int32_t type, float& left, float& right) noexcept;
};

}  // namespace orvane
